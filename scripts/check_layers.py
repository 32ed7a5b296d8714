#!/usr/bin/env python3
"""Checks that the folders under src/ include each other without a cycle.

Prints each folder with the folders its non-test files include, then every cycle found, and
exits with status 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^#include "([a-z_]+)/', re.MULTILINE)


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


def cycles(graph):
    found = []
    state = {}  # folder -> "open" while on the path, "done" when finished
    path = []

    def visit(folder):
        state[folder] = "open"
        path.append(folder)
        for used in sorted(graph.get(folder, ())):
            if state.get(used) == "open":
                found.append(path[path.index(used):] + [used])
            elif used not in state:
                visit(used)
        path.pop()
        state[folder] = "done"

    for folder in graph:
        if folder not in state:
            visit(folder)
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    graph = folder_graph(src)
    for folder, used in graph.items():
        print(f"{folder}: {' '.join(sorted(used))}")
    found = cycles(graph)
    for cycle in found:
        print("cycle: " + " -> ".join(cycle))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
