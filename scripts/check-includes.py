#!/usr/bin/env python3
"""Checks that includes run one way only: each system folder includes its own headers and
those of the folders below it, never one above; the system never includes the platform's
own extensions (bsplatform/); the engine and the platform never include the system.

Layers, bottom up (folders on one line share a layer and may include each other):
  resources, engine
  common
  archive
  commands transfer
  folder
  module
Exit status 1 with one line per include that runs back up."""
import os
import re
import sys

LAYERS = [("resources", "engine"), ("common",), ("archive",), ("commands", "transfer"), ("folder",), ("module",)]
RANK = {folder: rank for rank, names in enumerate(LAYERS) for folder in names}
SYSTEM = {"common", "archive", "commands", "transfer", "folder", "module"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def violations(root):
    for top in sorted(RANK.keys() | {"platform"}):
        for base, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c", ".rc")):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1).split("/")[0]
                        if top in SYSTEM and target == "bsplatform":
                            yield f"{rel}:{number}: the system includes the platform's own {m.group(1)}"
                        elif top in ("engine", "platform") and target in SYSTEM:
                            yield f"{rel}:{number}: {top}/ includes the system's {m.group(1)}"
                        elif top in SYSTEM and target in RANK and RANK[target] > RANK[top]:
                            yield f"{rel}:{number}: {top}/ includes {m.group(1)} from a layer above it"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = list(violations(os.path.abspath(root)))
    for line in found:
        print(line)
    if found:
        print(f"check-includes: {len(found)} include(s) run back up", file=sys.stderr)
        return 1
    print("check-includes: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
