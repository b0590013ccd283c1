#!/usr/bin/env python3
"""Deleting a selection the way the member menu's Delete does it: one library delete per
selected item (build/bin/zipengine delete, one call each, each call rewriting the archive
beside the old one and flushing it), against deleting one member, in one run on the same
archive of about 500 MiB. Info-ZIP's `zip -d` with all names in one call is shown beside it
as what one rewrite for the whole selection costs.

    bench/delete_selection_bench.py [--small] [--items N] [--zipengine PATH]

--small uses about 1/20 of the archive's size.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20


def timed(cmd_lists):
    start = time.perf_counter()
    for cmd in cmd_lists:
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", action="store_true")
    ap.add_argument("--items", type=int, default=100)
    ap.add_argument("--zipengine", default=os.path.join(ROOT, "build", "bin", "zipengine"))
    args = ap.parse_args()
    total = (25 if args.small else 500) * MIB
    work = tempfile.mkdtemp(prefix="bs-delete-bench-")
    try:
        src = os.path.join(work, "src")
        os.makedirs(os.path.join(src, "big"))
        os.makedirs(os.path.join(src, "small"))
        # Large incompressible members carry the size; the small text files are the selection.
        chunk = 16 * MIB
        for i in range(total // chunk):
            with open(os.path.join(src, "big", "noise%03d.bin" % i), "wb") as f:
                f.write(os.urandom(chunk))
        for i in range(args.items + 50):
            with open(os.path.join(src, "small", "f%04d.txt" % i), "w") as f:
                f.write(("line %d of a small member\n" % i) * 40)
        base = os.path.join(work, "base.zip")
        subprocess.run(["zip", "-q", "-r", "-0", base, "big", "small"], cwd=src, check=True)
        size = os.path.getsize(base) / MIB
        names = ["small/f%04d.txt" % i for i in range(args.items)]

        def fresh():
            path = os.path.join(work, "a.zip")
            shutil.copyfile(base, path)
            subprocess.run(["sync"], check=True)
            return path

        a = fresh()
        one = timed([[args.zipengine, "delete", a, names[0]]])
        a = fresh()
        each = timed([[args.zipengine, "delete", a, n] for n in names])
        a = fresh()
        infozip = timed([["zip", "-q", "-d", a] + names]) if shutil.which("zip") else float("nan")
        print("archive: %.0f MiB, selection: %d files" % (size, args.items))
        print("  %-52s %8.2f s" % ("zipengine: delete one member", one))
        print("  %-52s %8.2f s  (%.1fx one delete)" % ("zipengine: %d deletes, one call per item" % args.items, each,
                                                       each / one))
        print("  %-52s %8.2f s  (%.1fx one delete)" % ("zip -d: the %d names in one call" % args.items, infozip,
                                                       infozip / one))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
