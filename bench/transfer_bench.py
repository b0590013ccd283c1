#!/usr/bin/env python3
"""Taking members out through the system, side by side with Info-ZIP unzip in one run:

- dragging one folder of 1,000 members out of an archive of 100,000 members
  (`bundlescope copy-out ARCHIVE folder --to DIR`: the folder's data object, the drag loop
  and the file-system folder's drop target, which reads one stream per member) against
  `unzip -q ARCHIVE 'folder/*' -d DIR` for the same members;
- extracting one member of that archive (`bundlescope open-temp ARCHIVE MEMBER`) against
  `unzip -q ARCHIVE MEMBER -d DIR`, and the same from an archive of ten members, where what
  is measured is mostly each program's start;
- the peak memory of dragging out one large member (the stream is read in blocks, never
  whole).

Each figure is the fastest of seven runs, the system and unzip taking turns after one run
of the drag that checks its result (the large member is measured once); the ratio is the
system's time over unzip's. Both sides are whole processes: the system's figures include
loading the module and reading the archive's directory, as unzip's include reading it.

    bench/transfer_bench.py [--small] [--bundlescope PATH]

--small uses 10,000 members (the folder keeps its 1,000) and a 64 MiB large member.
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
MIB = 1 << 20


def run(cmd, env):
    """Seconds of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    _, err = proc.communicate()
    status = proc.returncode
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s\n%s" % (status, " ".join(cmd), err.decode(errors="replace")))
    return elapsed


def peak_kib(cmd, env):
    """Peak resident size of one run of cmd (KiB), as GNU time reports it: a process forked
    from this one would count this interpreter's pages until its exec."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if out.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), out.stderr.decode(errors="replace")))
    return int(out.stderr.decode().strip().splitlines()[-1])


def fastest(cmds, env, fresh, runs):
    """The fastest of `runs` runs of each command, the commands taking turns, so that a
    moment of load on the shared machine falls on both sides alike."""
    best = [None] * len(cmds)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            fresh()
            t = run(cmd, env)
            best[i] = t if best[i] is None else min(best[i], t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", action="store_true")
    ap.add_argument("--bundlescope", default=os.path.join(ROOT, "build", "bin", "bundlescope"))
    args = ap.parse_args()
    members = 10000 if args.small else 100000
    large = (64 if args.small else 512) * MIB
    work = tempfile.mkdtemp(prefix="bs-transfer-bench-")
    env = dict(os.environ)
    env["BUNDLESCOPE_HOME"] = os.path.join(work, "home")
    env["TMPDIR"] = os.path.join(work, "temp")
    os.makedirs(env["BUNDLESCOPE_HOME"])
    os.makedirs(env["TMPDIR"])
    try:
        archive = os.path.join(work, "many.zip")
        rnd = random.Random(1)
        words = ["alpha", "beta", "gamma", "delta", "member", "line", "text", "zip"]
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            for i in range(1000):
                text = " ".join(rnd.choice(words) for _ in range(200 + i % 300)).encode()
                z.writestr("folder/sub%02d/m%04d.txt" % (i % 20, i), text)
            for i in range(members - 1000):
                z.writestr("other/d%03d/f%06d.txt" % (i % 500, i), ("other member %d\n" % i).encode() * 8)
        out = os.path.join(work, "out")

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)

        bs = args.bundlescope
        subprocess.run([bs, "setup"], env=env, check=True, stdout=subprocess.DEVNULL)
        drag_cmd = [bs, "copy-out", archive, "folder", "--to", out, "--desk", "answers"]
        fresh()
        run(drag_cmd, env)
        count = sum(len(f) for _, _, f in os.walk(out))
        if count != 1000:
            sys.exit("copy-out gave %d files" % count)
        drag, unzip = fastest([drag_cmd, ["unzip", "-q", archive, "folder/*", "-d", out]], env, fresh, 7)
        print("drag 1,000 of %d members   bundlescope %.3f s   unzip %.3f s   ratio %.2f" %
              (members, drag, unzip, drag / unzip))

        member = "folder/sub07/m0507.txt"
        one, unzip_one = fastest([[bs, "open-temp", archive, member, "--desk", "answers"],
                                  ["unzip", "-q", archive, member, "-d", out]], env, fresh, 7)
        print("one member of %d          bundlescope %.3f s   unzip %.3f s   ratio %.2f" %
              (members, one, unzip_one, one / unzip_one))

        # The same from an archive of ten members: what is left is mostly each program's start.
        small = os.path.join(work, "small.zip")
        with zipfile.ZipFile(small, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            for i in range(10):
                z.writestr("docs/m%d.txt" % i, ("small member %d\n" % i).encode() * 50)
        one_small, unzip_small = fastest([[bs, "open-temp", small, "docs/m3.txt", "--desk", "answers"],
                                          ["unzip", "-q", small, "docs/m3.txt", "-d", out]], env, fresh, 15)
        print("one member of 10              bundlescope %.4f s   unzip %.4f s   ratio %.2f" %
              (one_small, unzip_small, one_small / unzip_small))

        big = os.path.join(work, "large.zip")
        with zipfile.ZipFile(big, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            with z.open("large.bin", "w", force_zip64=True) as f:
                block = bytes(rnd.getrandbits(8) for _ in range(MIB // 4)) + b"\0" * (3 * MIB // 4)
                for _ in range(large // MIB):
                    f.write(block)
        fresh()
        peak = peak_kib([bs, "copy-out", big, "large.bin", "--to", out, "--desk", "answers"], env)
        if os.path.getsize(os.path.join(out, "large.bin")) != large:
            sys.exit("the large member was not copied whole")
        fresh()
        unzip_peak = peak_kib(["unzip", "-q", big, "-d", out], env)
        print("drag one %d MiB member    bundlescope peak %.1f MiB   unzip peak %.1f MiB   (goal: under 64 MiB)" %
              (large // MIB, peak / 1024.0, unzip_peak / 1024.0))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
