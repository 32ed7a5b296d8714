#!/usr/bin/env python3
"""Checks that the folders under src/ keep the layer order the README states.

The README's paragraph that begins "The folders form layers" names the folders in order, each
one including only those before it. Prints each folder with the folders its non-test files
include, then every include that points at a later layer or at a folder the order leaves out,
and exits with status 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^#include "([a-z_]+)/', re.MULTILINE)
ORDER = re.compile(r"The folders form layers(.*?)\n\n", re.DOTALL)


def folder_graph(src):
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        used = set()
        for name in os.listdir(path):
            if name.endswith("_test.cc") or not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                used.update(INCLUDE.findall(f.read()))
        used.discard(folder)
        graph[folder] = used & set(os.listdir(src))
    return graph


def layer_order(readme):
    with open(readme, encoding="utf-8") as f:
        found = ORDER.search(f.read())
    if not found:
        sys.exit(f"{readme}: no paragraph beginning \"The folders form layers\"")
    # The folder names are the backticked words before the sentence that names the script.
    names = found.group(1).split("scripts/check_layers.py")[0]
    return re.findall(r"`([a-z_]+)`", names)


def violations(graph, order):
    rank = {folder: i for i, folder in enumerate(order)}
    found = [f"folder {folder} is not in the README's layer order"
             for folder in graph if folder not in rank]
    for folder, used in graph.items():
        for other in sorted(used):
            if folder in rank and other in rank and rank[other] >= rank[folder]:
                found.append(f"{folder} includes {other}, a later layer")
    return found


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src")
    readme = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "README.md")
    graph = folder_graph(src)
    order = layer_order(readme)
    for folder in order:
        if folder in graph:
            print(f"{folder}: {' '.join(sorted(graph[folder]))}")
    found = violations(graph, order)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
