#!/usr/bin/env python3
"""Benchmarks of taking files in and archives apart from outside, through the host program
(build/bin/bundlescope) as a person would use it, against the peer tool for the same
request, side by side in one run:

  drop     dropping a folder of 10,000 small files (about 100 MiB) onto an archive's window
           (`bundlescope drop DIR --on A.zip:`: the staging copy, then the engine) against
           Info-ZIP `zip -r -6` adding the same folder to an archive of the same kind
  extract  the extract dialog extracting an archive of 100,000 members
           (`bundlescope extract A.zip --desk answers --set 1020=DEST --ok`) against
           `zipengine extract A.zip DEST`

Each figure is wall-clock seconds with warm caches, the fastest of --repeat runs of each
tool; the ratio is ours over the peer's (the goals: drop at most 1.0, extract at most 1.2).

    bench/drop_bench.py [--small] [--repeat N] [--bindir build/bin] [--keep DIR]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def make_small_files(root, count, total):
    """`count` files of about total/count bytes each, text with some noise, 100 per folder."""
    rnd = random.Random(12)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
    each = total // count
    for i in range(count):
        d = os.path.join(root, "d%03d" % (i // 100))
        os.makedirs(d, exist_ok=True)
        if i % 8 == 0:
            data = os.urandom(each)
        else:
            parts, size = [], 0
            while size < each:
                w = rnd.choice(words)
                parts.append(w)
                size += len(w) + 1
            data = b" ".join(parts)[:each]
        with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
            f.write(data)


def make_many_members(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            z.writestr("dir%03d/member%06d.txt" % (i // 1000, i), b"member %d\n" % i)


def timed(cmd, env, cwd=None, prepare=None):
    if prepare:
        prepare()
    t = time.perf_counter()
    p = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    secs = time.perf_counter() - t
    if p.returncode != 0:
        log("failed (%d): %s\n%s" % (p.returncode, " ".join(cmd), p.stderr.decode(errors="replace")))
        sys.exit(1)
    return secs


def best(n, cmd, env, cwd=None, prepare=None):
    return min(timed(cmd, env, cwd, prepare) for _ in range(n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", action="store_true", help="a tenth of the sizes")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--bindir", default=os.path.join(ROOT, "build", "bin"))
    ap.add_argument("--keep", help="work in this folder and keep it")
    args = ap.parse_args()
    files, total, members = (1000, 10 << 20, 10000) if args.small else (10000, 100 << 20, 100000)
    host = os.path.join(args.bindir, "bundlescope")
    engine = os.path.join(args.bindir, "zipengine")
    work = args.keep or tempfile.mkdtemp(prefix="bs-drop-bench-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, BUNDLESCOPE_HOME=os.path.join(work, "home"), TMPDIR=os.path.join(work, "tmp"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    subprocess.run([host, "setup"], env=env, check=True, stdout=subprocess.DEVNULL)

    log("making %d files (%d MiB) and an archive of %d members in %s" % (files, total >> 20, members, work))
    src = os.path.join(work, "files")
    if not os.path.isdir(src):
        make_small_files(src, files, total)
    many = os.path.join(work, "many.zip")
    if not os.path.exists(many):
        make_many_members(many, members)

    ours_zip = os.path.join(work, "dropped.zip")
    peer_zip = os.path.join(work, "zipped.zip")

    def fresh(path):
        def prepare():
            if os.path.exists(path):
                os.remove(path)
            open(path, "wb").close()  # an empty file is an empty archive to both
        return prepare

    def fresh_peer():
        if os.path.exists(peer_zip):
            os.remove(peer_zip)

    drop = best(args.repeat, [host, "drop", src, "--on", ours_zip + ":", "--desk", "answers"], env,
                prepare=fresh(ours_zip))
    zipr = best(args.repeat, ["zip", "-q", "-r", "-6", peer_zip, "files"], env, cwd=work, prepare=fresh_peer)
    dest_ours = os.path.join(work, "out-dialog")
    dest_peer = os.path.join(work, "out-engine")

    def clean(path):
        def prepare():
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
        return prepare

    dialog = best(args.repeat, [host, "extract", many, "--desk", "answers", "--set", "1020=" + dest_ours, "--ok"],
                  env, prepare=clean(dest_ours))
    direct = best(args.repeat, [engine, "extract", many, dest_peer], env, prepare=clean(dest_peer))

    print("%-58s %9s %9s %7s" % ("request", "ours s", "peer s", "ratio"))
    print("%-58s %9.3f %9.3f %7.2f" % ("drop %d files (%d MiB) vs zip -r -6" % (files, total >> 20), drop, zipr,
                                        drop / zipr))
    print("%-58s %9.3f %9.3f %7.2f" % ("extract dialog, %d members vs zipengine extract" % members, dialog, direct,
                                        dialog / direct))
    sizes = (os.path.getsize(ours_zip), os.path.getsize(peer_zip))
    print("archive sizes: dropped %.1f MiB, zip -6 %.1f MiB" % (sizes[0] / (1 << 20), sizes[1] / (1 << 20)))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
