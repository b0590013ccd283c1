#!/usr/bin/env python3
"""Listing an archive as a person browses it, against the peer tools side by side in one run.

Three archives, all written by Info-ZIP `zip -r -6` from generated files:

  100k    100,000 small members in 1,000 folders of 100 (the shell's recursive listing)
  wide    10,000 folders side by side, one small member in each
  flat    65,537 members in the archive's root

For each archive: `bundlescope list -r --tsv` (every level through the module's shell
folder and the default view, as the shell shows it), `zipengine list` (the engine's own
listing), `unzip -Z1`, and `7zz l` and `bsdtar -tf` when they are installed; the fastest
of five runs of each, with warm caches. Ratios are peer time / bundlescope time (> 1 means
bundlescope is faster). Then, inside one process (build/bin/bench_level): opening the
archive from the desktop (the first time, and again with the engine's parsed directory
kept) and opening its largest folder level (bound from its parent, the view created,
enumerated, sorted and its rows read).

    bench/listing_bench.py [--build DIR] [--keep DIR] [--small]

--small makes archives of a tenth of the sizes (a quick check that everything works).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = 5

GOAL_RATIO = 2.0  # bundlescope list -r --tsv against unzip -Z1
GOAL_LEVEL_MS = 20.0  # the largest folder level of the 100k archive


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def make_tree(base, folders, per_folder, seed):
    rnd = random.Random(seed)
    exts = ["txt", "c", "h", "py", "json", "xml", "png", "html", "md", "dat"]
    for d in range(folders):
        folder = os.path.join(base, "d%05d" % d) if folders > 1 else base
        os.makedirs(folder, exist_ok=True)
        for i in range(per_folder):
            with open(os.path.join(folder, "f%05d.%s" % (i, exts[i % len(exts)])), "w") as f:
                f.write(("member %d of folder %d\n" % (i, d)) * rnd.randint(1, 30))


def make_archive(work, name, folders, per_folder, seed):
    tree = os.path.join(work, name)
    archive = os.path.join(work, name + ".zip")
    if os.path.exists(archive):
        return archive
    make_tree(tree, folders, per_folder, seed)
    subprocess.run(["zip", "-q", "-r", "-6", archive, "."], cwd=tree, check=True)
    shutil.rmtree(tree)
    return archive


def best_time(argv, env):
    best = None
    for _ in range(RUNS):
        t0 = time.perf_counter()
        r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        t = time.perf_counter() - t0
        if r.returncode != 0:
            raise SystemExit("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.decode(errors="replace")))
        best = t if best is None else min(best, t)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--keep", help="make (or reuse) the archives in this folder")
    ap.add_argument("--small", action="store_true")
    args = ap.parse_args()

    binary = os.path.join(args.build, "bin")
    host = os.path.join(binary, "bundlescope")
    engine = os.path.join(binary, "zipengine")
    level = os.path.join(binary, "bench_level")
    for p in (host, engine, level):
        if not os.path.exists(p):
            raise SystemExit("missing %s: build first (scripts/build.sh normal)" % p)

    work = args.keep or tempfile.mkdtemp(prefix="bs-listing-bench-")
    os.makedirs(work, exist_ok=True)
    state = tempfile.mkdtemp(prefix="bs-listing-state-")
    env = dict(os.environ, BUNDLESCOPE_HOME=state)
    scale = 10 if args.small else 1
    try:
        corpora = [
            ("100k", "100,000 members in 1,000 folders", 1000 // scale, 100, "d00000"),
            ("wide", "10,000 folders side by side", 10000 // scale, 1, ""),
            ("flat", "65,537 members in the root", 1, 65537 // scale, ""),
        ]
        subprocess.run([host, "setup"], env=env, check=True, stdout=subprocess.DEVNULL)
        rows = []
        ratios = {}
        levels = {}
        for key, title, folders, per_folder, sample in corpora:
            log("making the %s archive ..." % key)
            archive = make_archive(work, key, folders, per_folder, len(key) * 7919)
            tools = [("bundlescope list -r --tsv", [host, "list", "-r", "--tsv", archive]),
                     ("zipengine list", [engine, "list", archive]),
                     ("unzip -Z1", ["unzip", "-Z1", archive])]
            if shutil.which("7zz"):
                tools.append(("7zz l", ["7zz", "l", archive]))
            if shutil.which("bsdtar"):
                tools.append(("bsdtar -tf", ["bsdtar", "-tf", archive]))
            times = {}
            for name, argv in tools:
                log("  %s" % name)
                times[name] = best_time(argv, env)
            ours = times["bundlescope list -r --tsv"]
            for name, _ in tools:
                rows.append((key, name, times[name], times[name] / ours))
            ratios[key] = times["unzip -Z1"] / ours
            # The largest level: the root (1,000 or 10,000 folders, or 65,537 members), and
            # one folder of 100 members.
            argv = [level, archive, ""] + ([sample] if sample else [])
            out = subprocess.run(argv, env=env, check=True, stdout=subprocess.PIPE).stdout.decode()
            for line in out.splitlines():
                f = line.split()
                if f[0] == "open-archive-first":
                    levels[(key, "open the archive first (the engine reads its directory)")] = (None, float(f[1]))
                elif f[0] == "open-archive":
                    levels[(key, "open it again (the engine's directory kept)")] = (None, float(f[1]))
                else:
                    levels[(key, "open level %s" % f[1])] = (int(f[2]), float(f[3]))

        print("Machine: %d cores; %s run; fastest of %d runs each" % (os.cpu_count(), "small" if args.small else "full",
                                                                      RUNS))
        print()
        print("| archive | tool | seconds | peer / bundlescope |")
        print("|---|---|---:|---:|")
        for key, name, t, r in rows:
            print("| %s | %s | %.3f | %.2fx |" % (key, name, t, r))
        print()
        print("| archive | in one process | rows | ms |")
        print("|---|---|---:|---:|")
        for (key, what), (n, ms) in levels.items():
            print("| %s | %s | %s | %.2f |" % (key, what, "" if n is None else n, ms))
        print()
        print("Goals:")
        r = ratios["100k"]
        print("  100k: bundlescope list -r --tsv vs unzip -Z1      %6.2fx   %s (goal >= %.0fx)" %
              (r, "met" if r >= GOAL_RATIO else "NOT met", GOAL_RATIO))
        largest = max(ms for (key, what), (n, ms) in levels.items() if key == "100k" and what.startswith("open level"))
        print("  100k: opening its largest folder level         %7.2f ms %s (goal <= %.0f ms)" %
              (largest, "met" if largest <= GOAL_LEVEL_MS else "NOT met", GOAL_LEVEL_MS))
        for key in ("wide", "flat"):
            print("  %s: bundlescope list -r --tsv vs unzip -Z1      %6.2fx" % (key, ratios[key]))
    finally:
        shutil.rmtree(state, ignore_errors=True)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
