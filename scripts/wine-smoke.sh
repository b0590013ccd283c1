#!/usr/bin/env bash
# The Windows build under Wine: builds it (scripts/build.sh win64), lists the bundled sample
# archive with the Linux build for the expected rows, and runs tests/wine/smoke.cpp in a
# private, headless Wine prefix, where Wine's own shell32 binds into the archive through
# the registered module. Needs wine64 and the normal build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "wine smoke: wine64 is not installed"; exit 1; }
scripts/build.sh win64 >/dev/null
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
archive=${1:-tests/fixtures/sample.zip}
member=${2:-docs/guide/chapters/chapter1.txt}
cp "$archive" "$work/sample.zip"
# The expected rows: what Python's zipfile reads in the archive (tests/host/expected_rows.py:
# sizes, encryption, method, ratio, CRC-32), with the date text of the Linux listing; the
# Type column is the shell's own and is looked up under Wine.
BUNDLESCOPE_HOME="$work/home" build/bin/bundlescope list -r --tsv "$work/sample.zip" > "$work/linux.tsv"
python3 tests/host/expected_rows.py "$work/sample.zip" > "$work/python.tsv"
python3 - "$work/linux.tsv" "$work/python.tsv" > "$work/expected.tsv" <<'PY'
import sys
dates = {}
with open(sys.argv[1], encoding="utf-8") as linux:
    header = linux.readline().rstrip("\n")
    for line in linux:
        f = line.rstrip("\n").split("\t")
        dates[f[0]] = f[7]
print(header)
with open(sys.argv[2], encoding="utf-8") as python:
    for line in python:
        path, packed, encrypted, method, size, ratio, crc = line.rstrip("\n").split("\t")
        if path not in dates:
            sys.exit(f"the Linux listing has no row for {path}")
        print("\t".join([path, "-", packed, encrypted, method, size, ratio, dates[path], crc]))
PY
unzip -p "$work/sample.zip" "$member" > "$work/member.bin"
winpath() { echo "Z:$(realpath "$1")" | sed 's|/|\\|g'; }
# No display: windows (the progress dialog of a transfer) live on Wine's null graphics
# driver, chosen before the prefix's desktop process starts again.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
"$wine" "$(winpath build-win64/bin/wine_smoke.exe)" "$(winpath build-win64/bin/bundlescope.dll)" \
  "$(winpath "$work/sample.zip")" "$(winpath "$work/expected.tsv")" "$member" "$(winpath "$work/member.bin")" ||
  failed=1

# The engine's Win32 file-system seam through zipengine.exe: adding a tree, extracting it
# again byte for byte, deleting a member, and refusing a member that climbs out.
ze() { "$wine" "$(winpath build-win64/bin/zipengine.exe)" "$@"; }
mkdir -p "$work/tree/a/b" "$work/tree/empty"
printf 'alpha\n' > "$work/tree/a/one.txt"
head -c 300000 /dev/urandom > "$work/tree/a/b/noise.bin"
: > "$work/tree/zero.txt"
ze add "$(winpath "$work")\\made.zip" "$(winpath "$work/tree")" >/dev/null
unzip -tq "$work/made.zip" >/dev/null || { echo "wine smoke: unzip -t fails on what zipengine.exe wrote"; exit 1; }
ze extract "$(winpath "$work")\\made.zip" "$(winpath "$work/out")" >/dev/null
diff -r "$work/tree/a" "$work/out/a" >/dev/null && [ -f "$work/out/zero.txt" ] ||
  { echo "wine smoke: extracting under Wine did not give the tree back"; exit 1; }
ze delete "$(winpath "$work")\\made.zip" 'a\one.txt' >/dev/null
if unzip -l "$work/made.zip" | grep -q 'one.txt'; then echo "wine smoke: delete left the member"; exit 1; fi
python3 -c "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('../escaped.txt','x'); z.writestr('fine.txt','y'); z.close()" "$work/evil.zip"
mkdir -p "$work/evil"
ze extract "$(winpath "$work")\\evil.zip" "$(winpath "$work/evil")" >/dev/null 2>&1 || true
[ ! -e "$work/escaped.txt" ] && [ -f "$work/evil/fine.txt" ] ||
  { echo "wine smoke: a member climbed out of the destination"; exit 1; }
# Names outside the ANSI code page (Wine's is 1252): one it holds goes in as UTF-8, one it
# lacks is skipped saying so (exit 1), never stored as a look-alike in place of another file.
mkdir -p "$work/names"
printf 'plain\n' > "$work/names/Ab.txt"
printf 'macron\n' > "$work/names/$(printf '\xc4\x80')b.txt"
printf 'accent\n' > "$work/names/caf$(printf '\xc3\xa9').txt"
rc=0
ze add "$(winpath "$work")\\names.zip" "$(winpath "$work/names")" > "$work/names.out" 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -q "code page" "$work/names.out" ||
  { echo "wine smoke: a name outside the code page was not skipped with a word (exit $rc)"; exit 1; }
[ "$(unzip -Z1 "$work/names.zip" | sort | tr '\n' '|')" = "Ab.txt|caf$(printf '\xc3\xa9').txt|" ] &&
  [ "$(unzip -p "$work/names.zip" Ab.txt)" = plain ] ||
  { echo "wine smoke: names outside the ASCII range went in wrong"; unzip -l "$work/names.zip"; exit 1; }
# A member an older writer stored in the ANSI code page (no UTF-8 flag) is the file of that
# name: an update replaces it rather than add a second member.
python3 -c "
import sys, zipfile
class Raw(zipfile.ZipInfo):
    def _encodeFilenameFlags(self): return b'caf\\xe9.txt', self.flag_bits
z = zipfile.ZipFile(sys.argv[1], 'w'); z.writestr(Raw('x'), 'old'); z.close()" "$work/ansi.zip"
mkdir -p "$work/ansi"
printf 'new\n' > "$work/ansi/caf$(printf '\xc3\xa9').txt"
ze update "$(winpath "$work")\\ansi.zip" "$(winpath "$work/ansi")" >/dev/null
[ "$(unzip -Z1 "$work/ansi.zip" | wc -l)" = 1 ] ||
  { echo "wine smoke: an update added a second member for a name stored in the code page"; unzip -l "$work/ansi.zip"; exit 1; }
# Members whose paths differ in case alone land on one file here: the later one is skipped
# as a collision, never written at the same time by two workers.
python3 -c "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); [(z.writestr('f%02d.txt'%i,'lower'*2000), z.writestr('F%02d.TXT'%i,'UPPER'*2000)) for i in range(40)]; z.close()" "$work/case.zip"
rc=0
ze extract "$(winpath "$work")\\case.zip" "$(winpath "$work/case")" > "$work/case.out" 2>&1 || rc=$?
[ "$rc" = 1 ] && [ "$(grep -c 'lands on the same path' "$work/case.out")" = 40 ] &&
  [ "$(ls "$work/case" | wc -l)" = 40 ] && ! grep -q UPPER "$work/case"/* ||
  { echo "wine smoke: members differing in case alone were not taken as one path (exit $rc)"; exit 1; }
# A destination in the "\\?\" form long paths need is made below its root like any other.
mkdir -p "$work/long"
ze extract "$(winpath "$work")\\made.zip" "\\\\?\\$(winpath "$work/long")\\deep" >/dev/null ||
  { echo "wine smoke: a \\\\?\\ destination was refused"; exit 1; }
[ -f "$work/long/deep/zero.txt" ] || { echo "wine smoke: nothing arrived in the \\\\?\\ destination"; exit 1; }
# Names Windows cannot take as they are (a device, another stream of a file, a trailing dot
# that Windows drops) are refused, each saying why, and the rest come out.
python3 -c "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); [z.writestr(n, n) for n in ['CON', 'nul.txt', 'x.txt:stream', 'dot./y.txt', 'fine.txt']]; z.close()" "$work/win.zip"
rc=0
ze extract "$(winpath "$work")\\win.zip" "$(winpath "$work/win")" > "$work/win.out" 2>&1 || rc=$?
[ "$rc" != 0 ] && [ "$(grep -c 'refused' "$work/win.out")" = 4 ] && [ "$(ls "$work/win")" = fine.txt ] ||
  { echo "wine smoke: names Windows cannot take were not refused (exit $rc)"; cat "$work/win.out"; exit 1; }
echo "wine smoke: zipengine.exe added, extracted, deleted, refused an escape and kept names apart"
[ -z "${failed:-}" ] || { echo "wine smoke: FAILED"; exit 1; }
echo "wine smoke: passed"
