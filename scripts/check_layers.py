#!/usr/bin/env python3
"""Checks that the folders under src/ keep the layer order doc/design.md states.

The design document's paragraph that begins "The folders form layers" names the folders in order, each
one including only those before it; its tests are held to the same order. Some headers are
never to be included by some folders at all (NEVER). Prints each folder with the folders its
files include, then every include that points at a later layer, at a folder the order leaves
out, or at a header the folder must never include, and exits with status 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^#include "([a-z_]+)/', re.MULTILINE)
HEADER = re.compile(r'^#include "([a-z_]+/[a-z_]+\.h)"', re.MULTILINE)

# Folder -> (header, files allowed to include it). The manager and the handlers reach files only
# through the environment (env/env.h), so that no forgotten include can go around it; the task
# lock is the one part of a handler that must be the kernel's own.
NEVER = {
    "legacy": ("common/files.h", set()),
    "handler": ("common/files.h", {"task_lock.cc", "task_lock_test.cc"}),
}
ORDER = re.compile(r"The folders form layers(.*?)\n\n", re.DOTALL)


def sources(src, folder):
    """(name, text) of each header, source and test of the folder."""
    path = os.path.join(src, folder)
    for name in sorted(os.listdir(path)):
        if name.endswith((".h", ".cc")):
            with open(os.path.join(path, name), encoding="utf-8") as f:
                yield name, f.read()


def folder_graph(src):
    graph = {}
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        used = set()
        for _, text in sources(src, folder):
            used.update(INCLUDE.findall(text))
        used.discard(folder)
        graph[folder] = used & set(os.listdir(src))
    return graph


def forbidden_includes(src):
    found = []
    for folder, (header, allowed) in NEVER.items():
        for name, text in sources(src, folder):
            if name not in allowed and header in HEADER.findall(text):
                found.append(f"{folder}/{name} includes {header}, which {folder} never includes")
    return found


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
    found = [f"folder {folder} is not in the layer order of doc/design.md"
             for folder in graph if folder not in rank]
    for folder, used in graph.items():
        for other in sorted(used):
            if folder in rank and other in rank and rank[other] >= rank[folder]:
                found.append(f"{folder} includes {other}, a later layer")
    return found


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src")
    readme = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "doc", "design.md")
    graph = folder_graph(src)
    order = layer_order(readme)
    for folder in order:
        if folder in graph:
            print(f"{folder}: {' '.join(sorted(graph[folder]))}")
    found = violations(graph, order) + forbidden_includes(src)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
