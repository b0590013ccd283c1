#!/usr/bin/env python3
"""The engine's decoders of the methods other tools write against 7-Zip's own, side by side
in one run on the same members: one archive per method, each holding one 64 MiB text
member (written by 7zz -mmt1 for Deflate64, bzip2, LZMA and AES-256 over deflate; for
Zstandard the zstd program's frame at level 19 wrapped as a method 93 member here). The
Zstandard member is measured twice: as the engine takes it (decoded whole in memory) and
streamed (BSENGINE_ZSTD=stream, the path of members beyond the whole-member budget).

Both tools test every archive (decode and check, nothing written) and extract it, on one
thread (BSENGINE_THREADS=1, 7zz -mmt1). Every figure is the fastest of at least five rounds
with warm caches, each round running 7-Zip and then the engine; a quick member gets more
rounds (as many as fit about four seconds, at most 25), the same number for both. The ratio is
7-Zip's time over the engine's (>1 means the engine is faster).

    bench/methods_bench.py [--small] [--zipengine PATH] [--keep DIR]

--small uses a 4 MiB member (a quick check that everything works).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
RUNS = 5
MAX_RUNS = 25
BUDGET_S = 4.0  # a quick member's rounds: as many as fit this time, up to MAX_RUNS
PASSWORD = "bench password"


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def make_text(path, size):
    """Compressible text: random words from a vocabulary of 6000."""
    rnd = random.Random(3)
    words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 10)))
             for _ in range(6000)]
    with open(path, "w") as f:
        n = 0
        while n < size:
            line = " ".join(rnd.choices(words, k=rnd.randint(4, 16))) + "\n"
            f.write(line)
            n += len(line)


def zstd_member(work, text, out):
    """A ZIP holding the text as one Zstandard (method 93) member."""
    frame = os.path.join(work, "text.zst")
    subprocess.run(["zstd", "-q", "-19", "-f", text, "-o", frame], check=True)
    data = open(text, "rb").read()
    body = open(frame, "rb").read()
    name = b"text.txt"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, 93, 0, 0x21, crc, len(body), len(data), len(name), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, 93, 0, 0x21, crc, len(body), len(data),
                          len(name), 0, 0, 0, 0, 0, 0)
    cd_at = len(local) + len(name) + len(body)
    cd = central + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), cd_at, 0)
    with open(out, "wb") as f:
        f.write(local + name + body + cd + end)


def timed(cmd, env=None):
    e = dict(os.environ, **(env or {}))
    start = time.perf_counter()
    subprocess.run(cmd, check=True, env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - start
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", action="store_true")
    ap.add_argument("--zipengine", default=os.path.join(ROOT, "build", "bin", "zipengine"))
    ap.add_argument("--keep")
    args = ap.parse_args()
    for tool in ("7zz", "zstd"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    work = args.keep or tempfile.mkdtemp(prefix="bs-methods-")
    os.makedirs(work, exist_ok=True)
    try:
        src = os.path.join(work, "src")
        os.makedirs(src, exist_ok=True)
        text = os.path.join(src, "text.txt")
        size = (4 if args.small else 64) * MIB
        if not os.path.exists(text) or os.path.getsize(text) < size:
            log(f"making {size // MIB} MiB of text")
            make_text(text, size)
        archives = {}
        for label, opts in (("Deflate64", ["-mm=Deflate64"]), ("bzip2", ["-mm=BZip2"]), ("LZMA", ["-mm=LZMA"]),
                            ("AES-256 (deflate)", ["-mem=AES256", "-p" + PASSWORD])):
            path = os.path.join(work, label.split()[0] + ".zip")
            if not os.path.exists(path):
                log(f"writing {label} with 7zz")
                subprocess.run(["7zz", "a", "-tzip", "-mmt1", "-bd", "-y", *opts, path, "text.txt"], cwd=src,
                               check=True, stdout=subprocess.DEVNULL)
            archives[label] = path
        zpath = os.path.join(work, "zstd.zip")
        if not os.path.exists(zpath):
            log("writing the Zstandard member")
            zstd_member(work, text, zpath)
        archives["Zstandard"] = zpath
        # The same member through the engine's streaming Zstandard decoder, which members
        # too large to decode whole in memory take.
        archives["Zstandard streamed"] = zpath

        rows = []
        for label, path in archives.items():
            one = {"BSENGINE_THREADS": "1"}
            if label == "Zstandard streamed":
                one["BSENGINE_ZSTD"] = "stream"
            aes = label.startswith("AES")
            pw7 = ["-p" + PASSWORD] if aes else []
            pwz = ["--password", PASSWORD] if aes else []
            out7, outz = os.path.join(work, "out7"), os.path.join(work, "outz")
            for what in ("test", "extract"):
                t7 = tz = None
                n, spent = 0, 0.0
                # A quick member gets more rounds, the same for both tools: over runs of a
                # tenth of a second, five rounds measure mostly the machine's noise.
                while n < RUNS or (spent < BUDGET_S and n < MAX_RUNS):
                    n += 1
                    shutil.rmtree(out7, ignore_errors=True)
                    shutil.rmtree(outz, ignore_errors=True)
                    if what == "test":
                        a = timed(["7zz", "t", "-mmt1", "-bd", *pw7, path])
                        b = timed([args.zipengine, "extract", path, outz, "--test", *pwz], one)
                    else:
                        a = timed(["7zz", "x", "-mmt1", "-bd", "-y", "-o" + out7, *pw7, path])
                        b = timed([args.zipengine, "extract", path, outz, *pwz], one)
                    spent += a + b
                    t7 = a if t7 is None else min(t7, a)
                    tz = b if tz is None else min(tz, b)
                rows.append((label, what, os.path.getsize(path), t7, tz, n))
                log(f"{label:18} {what:8} 7zz {t7:.3f} s  zipengine {tz:.3f} s  ratio {t7 / tz:.2f}")
        print(f"member: {size // MIB} MiB of text, one thread, fastest of the rounds (each: 7zz, then zipengine)")
        print(f"{'method':18} {'':8} {'archive MiB':>11} {'7zz s':>8} {'zipengine s':>12} {'ratio':>6} {'rounds':>6}")
        for label, what, asize, t7, tz, runs in rows:
            print(f"{label:18} {what:8} {asize / MIB:11.1f} {t7:8.3f} {tz:12.3f} {t7 / tz:6.2f} {runs:6}")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
