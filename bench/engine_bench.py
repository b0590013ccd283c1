#!/usr/bin/env python3
"""Benchmarks of the ZIP engine (build/bin/zipengine) against Info-ZIP zip/unzip, 7-Zip
(7zz), libarchive's bsdtar and Python's zipfile, measured side by side in one run on the
same generated files:

  list     listing an archive of 100,000 members
  extract  extracting about 1 GiB (many small files, a few large ones, text and noise)
  one      extracting one 300 MiB text member (zip -6): the streaming inflater alone
  test     testing the same archive
  add      adding about 500 MiB at level 6 (archive sizes reported too)
  delete   deleting one member from the 1 GiB archive (against a plain copy of it)

Every figure is wall-clock seconds of one run with warm caches (for listing, which takes
tens of milliseconds, the fastest of five runs of each tool), the ratio against the
fastest peer (>1 means the engine is faster), and the peak resident memory of the process
(from /usr/bin/time). The engine flushes every archive it writes to disk before replacing
the old one (the other tools do not), so the delete figure is also set against a copy
flushed the same way. The engine runs with all cores and, where it matters, on one thread
(BSENGINE_THREADS=1); 7-Zip likewise with -mmt1.

    bench/engine_bench.py [--small] [--zipengine PATH] [--keep DIR]

--small runs with about 1/20 of the sizes (a quick check that everything works).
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
MIB = 1 << 20
LIST_REPEAT = 5  # listing runs per tool; the fastest counts


def log(*a):
    print(*a, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- corpora

class TextSource:
    """Compressible text: slices of a block of random words (deflate sees only 32 KiB,
    so repeats farther apart do not make it unrealistically compressible)."""

    def __init__(self, seed):
        rnd = random.Random(seed)
        words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 10)))
                 for _ in range(6000)]
        parts, size = [], 0
        while size < 8 * MIB:
            line = " ".join(rnd.choices(words, k=rnd.randint(4, 16))) + "\n"
            parts.append(line)
            size += len(line)
        self.block = "".join(parts).encode()
        self.rnd = rnd

    def take(self, n):
        out = bytearray()
        while len(out) < n:
            at = self.rnd.randrange(0, len(self.block) - MIB)
            out += self.block[at:at + min(MIB, n - len(out))]
        return bytes(out)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_large(path, size, kind, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        done = 0
        while done < size:
            n = min(4 * MIB, size - done)
            if kind == "text":
                chunk = text.take(n)
            elif kind == "noise":
                chunk = os.urandom(n)
            else:  # mixed: 64 KiB of text, 64 KiB of noise
                parts = []
                for i in range(0, n, 64 * 1024):
                    m = min(64 * 1024, n - i)
                    parts.append(text.take(m) if (i // (64 * 1024)) % 2 == 0 else os.urandom(m))
                chunk = b"".join(parts)
            f.write(chunk)
            done += n


def make_tree(root, total, seed):
    """About `total` bytes: 20% in many small files (text and some noise, spread over
    folders), the rest in a few large files (text, noise, mixed)."""
    text = TextSource(seed)
    rnd = random.Random(seed + 1)
    small_total, n = total // 5, 0
    size = 0
    while size < small_total:
        s = int(rnd.paretovariate(1.2) * 2000) % (256 * 1024) + 1
        noise = rnd.random() < 0.15
        data = os.urandom(s) if noise else text.take(s)
        write_file(os.path.join(root, "small", "d%03d" % (n // 200), "f%05d.%s" % (n, "bin" if noise else "txt")), data)
        size += s
        n += 1
    large = total - size
    write_large(os.path.join(root, "large", "text1.txt"), large * 3 // 8, "text", text)
    write_large(os.path.join(root, "large", "text2.log"), large * 2 // 8, "text", text)
    write_large(os.path.join(root, "large", "noise.bin"), large * 2 // 8, "noise", text)
    write_large(os.path.join(root, "large", "mixed.dat"), large - large * 7 // 8, "mixed", text)
    return n + 4


def make_many_members(path, count):
    import zipfile
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            z.writestr("dir%03d/member%06d.txt" % (i // 1000, i), b"member %d\n" % i)


# ---------------------------------------------------------------- running

def run(cmd, env=None, cwd=None, stdout=subprocess.DEVNULL):
    """Runs cmd under /usr/bin/time; returns (seconds, peak RSS in KiB, exit code)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    timefile = tempfile.NamedTemporaryFile(delete=False)
    timefile.close()
    t = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", timefile.name] + cmd, env=full_env,
                       cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
    secs = time.perf_counter() - t
    try:
        with open(timefile.name) as f:
            rss = int(f.read().strip().splitlines()[-1])
    except (ValueError, IndexError):
        rss = 0
    os.unlink(timefile.name)
    if p.returncode != 0:
        log("  ! %s exited with %d: %s" % (" ".join(cmd[:3]), p.returncode, p.stderr.decode(errors="replace")[-300:]))
    return secs, rss, p.returncode


def py(code, *args):
    return [sys.executable, "-c", code] + list(args)


PY_LIST = "import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.file_size)"
PY_EXTRACT = "import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"
PY_TEST = "import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"
PY_ADD = ("import os,sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED,compresslevel=6)\n"
          "for d,ds,fs in os.walk(sys.argv[2]):\n"
          "  for n in sorted(ds+fs):\n"
          "    p=os.path.join(d,n); z.write(p, os.path.relpath(p, sys.argv[2]))\nz.close()")


class Bench:
    def __init__(self, engine):
        self.engine = engine
        self.rows = []  # (task, tool, secs, rss_kib, extra, ours)
        self.have = {t: shutil.which(t) is not None for t in ("zip", "unzip", "7zz", "bsdtar")}

    def measure(self, task, tool, cmd, ours=False, env=None, before=None, extra=None, cwd=None, repeat=1):
        """Runs cmd `repeat` times (each after `before`) and keeps the fastest run: tasks of
        a few tens of milliseconds are otherwise mostly the machine's noise."""
        best = None
        for _ in range(repeat):
            if before:
                before()
            secs, rss, rc = run(cmd, env=env, cwd=cwd)
            if best is None or (rc == 0 and (best[2] != 0 or secs < best[0])):
                best = (secs, rss, rc)
        secs, rss, rc = best
        x = extra() if extra else ""
        if rc != 0:
            x = (x + " FAILED(%d)" % rc).strip()
        self.rows.append((task, tool, secs, rss, x, ours, rc == 0))
        log("  %-8s %-22s %8.3f s %8.1f MiB %s" % (task, tool, secs, rss / 1024, x))

    def table(self):
        out = []
        tasks = []
        for r in self.rows:
            if r[0] not in tasks:
                tasks.append(r[0])
        out.append("| task | tool | seconds | vs fastest peer | peak memory | notes |")
        out.append("|---|---|---:|---:|---:|---|")
        for task in tasks:
            rows = [r for r in self.rows if r[0] == task]
            peers = [r[2] for r in rows if not r[5] and r[6] and not r[1].startswith("plain copy")]
            best = min(peers) if peers else None
            for r in rows:
                ratio = "%.2fx" % (best / r[2]) if best and r[2] > 0 else "-"
                out.append("| %s | %s | %.3f | %s | %.1f MiB | %s |" % (task, r[1], r[2], ratio, r[3] / 1024, r[4]))
        return "\n".join(out)

    def fig(self, task, tool):
        for r in self.rows:
            if r[0] == task and r[1] == tool:
                return r
        return None


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--small", action="store_true", help="about 1/20 of the sizes")
    ap.add_argument("--zipengine", default=os.path.join(ROOT, "build", "bin", "zipengine"))
    ap.add_argument("--keep", help="work in this directory and keep it")
    args = ap.parse_args()
    scale = 20 if args.small else 1
    engine = os.path.abspath(args.zipengine)
    if not os.access(engine, os.X_OK):
        sys.exit("zipengine not found at %s (build first, or give --zipengine)" % engine)
    work = args.keep or tempfile.mkdtemp(prefix="bs-bench-")
    os.makedirs(work, exist_ok=True)
    b = Bench(engine)
    cores = os.cpu_count() or 1
    try:
        members = 100000 // scale
        add_size = 500 * MIB // scale
        big_size = 1024 * MIB // scale
        log("generating corpora in %s (%d members; %d MiB to add; %d MiB to extract)"
            % (work, members, add_size // MIB, big_size // MIB))
        many = os.path.join(work, "many.zip")
        make_many_members(many, members)
        part1, part2 = os.path.join(work, "corpus", "part1"), os.path.join(work, "corpus", "part2")
        n1 = make_tree(part1, add_size, 1)
        n2 = make_tree(part2, big_size - add_size, 2)
        big = os.path.join(work, "big.zip")
        # The 1 GiB archive is written by Info-ZIP zip when present (a neutral source).
        corpus = os.path.join(work, "corpus")
        if b.have["zip"]:
            subprocess.run(["zip", "-qr", "-6", big, "."], cwd=corpus, check=True)
        else:
            subprocess.run([engine, "add", big, corpus, "--level", "6"], check=True)
        log("corpus: %d + %d files, archive %.1f MiB" % (n1, n2, size_of(big) / MIB))

        # ---- listing
        log("list (%d members)" % members)
        b.measure("list", "zipengine", [engine, "list", many], ours=True, repeat=LIST_REPEAT)
        if b.have["unzip"]:
            b.measure("list", "unzip -l", ["unzip", "-l", many], repeat=LIST_REPEAT)
            b.measure("list", "unzip -Z1", ["unzip", "-Z1", many], repeat=LIST_REPEAT)
        if b.have["7zz"]:
            b.measure("list", "7zz l", ["7zz", "l", many], repeat=LIST_REPEAT)
        if b.have["bsdtar"]:
            b.measure("list", "bsdtar -t", ["bsdtar", "-tf", many], repeat=LIST_REPEAT)
        b.measure("list", "python zipfile", py(PY_LIST, many), repeat=LIST_REPEAT)

        # ---- extracting and testing
        dest = os.path.join(work, "out")

        def clean():
            shutil.rmtree(dest, ignore_errors=True)
            os.makedirs(dest)

        log("extract (%.0f MiB)" % (big_size / MIB))
        b.measure("extract", "zipengine", [engine, "extract", big, dest, "--overwrite"], ours=True, before=clean)
        b.measure("extract", "zipengine 1 thread", [engine, "extract", big, dest, "--overwrite"], ours=True,
                  env={"BSENGINE_THREADS": "1"}, before=clean)
        if b.have["unzip"]:
            b.measure("extract", "unzip", ["unzip", "-qo", big, "-d", dest], before=clean)
        if b.have["7zz"]:
            b.measure("extract", "7zz x", ["7zz", "x", "-y", "-o" + dest, big], before=clean)
            b.measure("extract", "7zz x -mmt1", ["7zz", "x", "-y", "-mmt1", "-o" + dest, big], before=clean)
        if b.have["bsdtar"]:
            b.measure("extract", "bsdtar -x", ["bsdtar", "-xf", big, "-C", dest], before=clean)
        b.measure("extract", "python zipfile", py(PY_EXTRACT, big, dest), before=clean)
        shutil.rmtree(dest, ignore_errors=True)

        # ---- one large member
        one_size = 300 * MIB // scale
        one_dir = os.path.join(work, "one")
        write_large(os.path.join(one_dir, "one.txt"), one_size, "text", TextSource(9))
        one = os.path.join(work, "one.zip")
        if b.have["zip"]:
            subprocess.run(["zip", "-q", "-6", one, "one.txt"], cwd=one_dir, check=True)
        else:
            subprocess.run([engine, "add", one, one_dir, "--level", "6"], check=True)
        shutil.rmtree(one_dir, ignore_errors=True)
        log("one member (%.0f MiB)" % (one_size / MIB))
        b.measure("one", "zipengine", [engine, "extract", one, dest, "--overwrite"], ours=True, before=clean)
        b.measure("one", "zipengine 1 thread", [engine, "extract", one, dest, "--overwrite"], ours=True,
                  env={"BSENGINE_THREADS": "1"}, before=clean)
        b.measure("one", "zipengine with zlib", [engine, "extract", one, dest, "--overwrite"], ours=True,
                  env={"BSENGINE_INFLATER": "zlib"}, before=clean)
        if b.have["unzip"]:
            b.measure("one", "unzip", ["unzip", "-qo", one, "-d", dest], before=clean)
        if b.have["7zz"]:
            b.measure("one", "7zz x", ["7zz", "x", "-y", "-o" + dest, one], before=clean)
        if b.have["bsdtar"]:
            b.measure("one", "bsdtar -x", ["bsdtar", "-xf", one, "-C", dest], before=clean)
        shutil.rmtree(dest, ignore_errors=True)
        os.unlink(one)

        log("test")
        b.measure("test", "zipengine", [engine, "extract", big, dest, "--test"], ours=True)
        b.measure("test", "zipengine 1 thread", [engine, "extract", big, dest, "--test"], ours=True,
                  env={"BSENGINE_THREADS": "1"})
        if b.have["unzip"]:
            b.measure("test", "unzip -t", ["unzip", "-tq", big])
        if b.have["7zz"]:
            b.measure("test", "7zz t", ["7zz", "t", big])
            b.measure("test", "7zz t -mmt1", ["7zz", "t", "-mmt1", big])
        if b.have["bsdtar"]:
            b.measure("test", "bsdtar -xO", ["bsdtar", "-xOf", big])
        b.measure("test", "python zipfile", py(PY_TEST, big))

        # ---- adding at level 6
        log("add (%.0f MiB at level 6)" % (add_size / MIB))
        out = os.path.join(work, "add.zip")

        def rm_out():
            if os.path.exists(out):
                os.unlink(out)

        def out_size():
            return "%.1f MiB" % (size_of(out) / MIB)

        b.measure("add", "zipengine", [engine, "add", out, part1, "--level", "6"], ours=True, before=rm_out, extra=out_size)
        b.measure("add", "zipengine 1 thread", [engine, "add", out, part1, "--level", "6"], ours=True,
                  env={"BSENGINE_THREADS": "1"}, before=rm_out, extra=out_size)
        if b.have["zip"]:
            b.measure("add", "zip -6", ["zip", "-qr", "-6", out, "."], cwd=part1, before=rm_out, extra=out_size)
        if b.have["7zz"]:
            b.measure("add", "7zz a -tzip -mx=6", ["7zz", "a", "-tzip", "-mx=6", out, "."], cwd=part1,
                      before=rm_out, extra=out_size)
        if b.have["bsdtar"]:
            b.measure("add", "bsdtar zip level 6", ["bsdtar", "--format", "zip", "--options",
                                                    "zip:compression-level=6", "-cf", out, "."],
                      cwd=part1, before=rm_out, extra=out_size)
        b.measure("add", "python zipfile", py(PY_ADD, out, part1), before=rm_out, extra=out_size)
        rm_out()

        # ---- deleting one member
        log("delete (one member of %.0f MiB)" % (size_of(big) / MIB))
        victim = "part1/large/text2.log"
        copy = os.path.join(work, "copy.zip")

        def fresh():
            shutil.copyfile(big, copy)

        plain = os.path.join(work, "plain.zip")
        b.measure("delete", "plain copy (cp)", ["cp", big, plain])
        os.unlink(plain)
        # The engine flushes the new archive to disk before it replaces the old one; the
        # same copy flushed is the fair baseline for that.
        b.measure("delete", "plain copy + fsync (dd)", ["dd", "if=" + big, "of=" + plain, "bs=4M",
                                                        "conv=fsync", "status=none"])
        os.unlink(plain)
        b.measure("delete", "zipengine", [engine, "delete", copy, victim], ours=True, before=fresh)
        if b.have["zip"]:
            b.measure("delete", "zip -d", ["zip", "-q", "-d", copy, victim], before=fresh)
        if b.have["7zz"]:
            b.measure("delete", "7zz d", ["7zz", "d", copy, victim], before=fresh)
        os.unlink(copy)

        print()
        print("Machine: %d cores; %s" % (cores, "small run (1/20 sizes)" if args.small else "full run"))
        print()
        print(b.table())
        print()
        goals(b)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def goals(b):
    def t(task, tool):
        r = b.fig(task, tool)
        return r[2] if r and r[6] else None

    def best_peer(task, one_thread=False):
        rows = [r for r in b.rows if r[0] == task and not r[5] and r[6] and not r[1].startswith("plain")]
        if one_thread:
            rows = [r for r in rows if "7zz" not in r[1] or "mmt1" in r[1]]
        return min((r[2] for r in rows), default=None)

    lines = ["Goals (ratio = peer time / engine time):"]

    def goal(name, value, want, ok):
        lines.append("  %-58s %-10s %s" % (name, value, "met" if ok else "NOT met (goal %s)" % want))

    lp, le = best_peer("list"), t("list", "zipengine")
    if lp and le:
        goal("listing vs fastest peer", "%.2fx" % (lp / le), ">= 5x", lp / le >= 5)
    for task in ("extract", "test"):
        p1, pn = best_peer(task, True), best_peer(task)
        e1, en = t(task, "zipengine 1 thread"), t(task, "zipengine")
        if p1 and e1:
            goal("%s, one thread, vs fastest one-thread peer" % task, "%.2fx" % (p1 / e1), ">= 1.5x", p1 / e1 >= 1.5)
        if pn and en:
            goal("%s, all cores, vs fastest peer" % task, "%.2fx" % (pn / en), ">= 3x", pn / en >= 3)
    bt, e1 = t("one", "bsdtar -x"), t("one", "zipengine")
    if bt and e1:
        goal("one 300 MiB member vs bsdtar", "%.2fx" % (bt / e1), ">= 2x", bt / e1 >= 2)
    z = b.fig("add", "zip -6")
    for tool, want in (("zipengine 1 thread", 2), ("zipengine", 10)):
        e = b.fig("add", tool)
        if z and e and z[6] and e[6]:
            r = z[2] / e[2]
            goal("add level 6 (%s) vs Info-ZIP zip" % tool.replace("zipengine", "engine").strip(),
                 "%.2fx" % r, ">= %dx" % want, r >= want)
            lines.append("  %-58s %s vs %s" % ("  archive size (engine vs zip)", e[4], z[4]))
    c, cf, d = t("delete", "plain copy (cp)"), t("delete", "plain copy + fsync (dd)"), t("delete", "zipengine")
    if cf and d:
        goal("delete one member vs a plain copy flushed to disk", "%.2fx" % (d / cf), "<= 1.3x", d / cf <= 1.3)
    if c and d:
        lines.append("  %-58s %.2fx (the engine also flushes to disk)" % ("delete one member vs cp (no flush)", d / c))
    peak = max((r[3] for r in b.rows if r[5]), default=0)
    goal("peak memory of the engine", "%.1f MiB" % (peak / 1024), "< 64 MiB", peak < 64 * 1024)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
