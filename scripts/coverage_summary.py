#!/usr/bin/env python3
"""Prints line and branch coverage per folder of src/ from a gcovr JSON summary, one screen."""
import collections
import json
import sys


def main(path):
    with open(path) as f:
        summary = json.load(f)
    folders = collections.defaultdict(lambda: [0, 0, 0, 0])
    for entry in summary["files"]:
        parts = entry["filename"].split("/")
        folder = parts[1] if len(parts) > 2 and parts[0] == "src" else parts[0]
        totals = folders[folder]
        totals[0] += entry["line_covered"]
        totals[1] += entry["line_total"]
        totals[2] += entry["branch_covered"]
        totals[3] += entry["branch_total"]
    folders["(all of src)"] = [sum(t[i] for t in folders.values()) for i in range(4)]

    def percent(covered, total):
        return f"{100.0 * covered / total:5.1f} %" if total else "    -  "

    print(f"{'folder':16} {'lines':>20} {'branches':>20}")
    for folder, (lc, lt, bc, bt) in sorted(folders.items()):
        print(f"{folder:16} {percent(lc, lt)} {lc:6}/{lt:<6} {percent(bc, bt)} {bc:6}/{bt:<6}")


if __name__ == "__main__":
    main(sys.argv[1])
