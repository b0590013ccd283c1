#!/usr/bin/env bash
# libFuzzer runs of the engine, built with clang-14 straight from the engine sources (not
# the CMake build) into build-fuzz/: fuzz_unzip (directory reader and extractor),
# fuzz_decoders (the Deflate64, bzip2, LZMA and Zstandard decoders and WinZip AES on raw
# streams) and, when the normal build's platform library build/lib/libbsplatform.so exists,
# fuzz_zip (dzip deleting from and adding to an archive of arbitrary bytes).
#   scripts/fuzz.sh short   bounded run of about a minute (22 s + 10 s + 8 s fuzzing after the builds) (part of scripts/test.sh)
#   scripts/fuzz.sh long    ten minutes + five + five
#   scripts/fuzz.sh build   only build the targets
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
out=build-fuzz
cxx=${FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found" >&2; exit 1; }
mkdir -p "$out/corpus" "$out/artifacts"

# The decoders of the other methods and WinZip AES, and the libraries under them.
decoder_srcs=(engine/decoder.cpp engine/deflate64.cpp engine/method_bzip2.cpp engine/method_lzma.cpp
              engine/method_zstd.cpp engine/winzip_aes.cpp)
decoder_libs=(-llzma -lzstd -lcrypto)
srcs=(engine/crc32.cpp engine/zipcrypto.cpp engine/pattern.cpp engine/names.cpp engine/reader.cpp
      engine/inflate.cpp engine/inflate_isal.cpp engine/extract.cpp engine/messages.cpp engine/io_memory.cpp
      engine/member.cpp engine/methods.cpp engine/methods_streaming.cpp engine/destfs.cpp engine/destfs_posix.cpp engine/workers.cpp
      "${decoder_srcs[@]}" tests/fuzz/fuzz_unzip.cpp tests/fuzz/stubs.cpp)
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -DNOMINMAX -DBS_HAVE_ISAL=1 -I. -Iplatform/include)
platform_lib=${FUZZ_PLATFORM_LIB:-$PWD/build/lib}
zip_target=0
if [ -f "$platform_lib/libbsplatform.so" ]; then
  zip_target=1
  # Every engine source but the Win32 halves of the operating-system seam.
  engine_srcs=()
  for f in engine/*.cpp; do [[ "$f" == *_win32.cpp ]] || engine_srcs+=("$f"); done
  "$cxx" "${flags[@]}" "${engine_srcs[@]}" tests/fuzz/fuzz_zip.cpp -L"$platform_lib" -lbsplatform \
    -Wl,-rpath,"$platform_lib" -ldeflate -lisal -lz "${decoder_libs[@]}" -lpthread -o "$out/fuzz_zip" &
  zip_build=$!
else
  echo "fuzz: $platform_lib/libbsplatform.so not built; fuzz_zip is left out" >&2
fi
"$cxx" "${flags[@]}" "${decoder_srcs[@]}" tests/fuzz/fuzz_decoders.cpp "${decoder_libs[@]}" -o "$out/fuzz_decoders" &
dec_build=$!
"$cxx" "${flags[@]}" "${srcs[@]}" -ldeflate -lisal -lz "${decoder_libs[@]}" -lpthread -o "$out/fuzz_unzip"
wait "$dec_build"
[ "$zip_target" = 1 ] && wait "$zip_build"
[ "$mode" = build ] && exit 0

# Seeds: a few small archives of every kind the reader knows, made fresh each run.
seeds=$(mktemp -d); trap 'rm -rf "$seeds" "$PWD/$out/scratch"' EXIT
mkdir -p "$seeds/src/d"; printf 'hello hello hello\n' >"$seeds/src/a.txt"; : >"$seeds/src/empty"
printf 'deeper\n' >"$seeds/src/d/b.txt"
if command -v zip >/dev/null; then
  (cd "$seeds/src" && zip -qr ../infozip.zip . && zip -qr0 ../stored.zip . && zip -qr -P pw ../enc.zip .)
fi
if command -v python3 >/dev/null; then
  python3 - "$seeds" <<'PY'
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + '/py64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('x.txt', 'w', force_zip64=True) as w: w.write(b'zip64 ' * 50)
    z.writestr('dir/', b'')
    z.writestr(zipfile.ZipInfo('caf\u00e9.txt'), b'utf-8 name')
PY
fi
# Members in the other methods and WinZip AES (password "pw", as the target tries).
if command -v 7zz >/dev/null; then
  for m in Deflate64 BZip2 LZMA; do (cd "$seeds/src" && 7zz a -tzip -mm=$m -bd -y ../7zz-$m.zip . >/dev/null); done
  (cd "$seeds/src" && 7zz a -tzip -mem=AES256 -ppw -bd -y ../7zz-aes.zip . >/dev/null)
  (cd "$seeds/src" && 7zz a -tzip -mm=LZMA -mem=AES128 -ppw -bd -y ../7zz-aes-lzma.zip . >/dev/null)
fi
if command -v zstd >/dev/null; then
  printf 'zstandard zstandard zstandard\n' | zstd -q -c >"$seeds/frame.zst"
fi
mkdir -p "$out/decoder-corpus"
if command -v python3 >/dev/null; then
  python3 - "$seeds" "$out/decoder-corpus" <<'PY'
import glob, os, struct, sys, zipfile
d, dec = sys.argv[1], sys.argv[2]
for kind, name in ((zipfile.ZIP_BZIP2, 'py-bzip2.zip'), (zipfile.ZIP_LZMA, 'py-lzma.zip')):
    with zipfile.ZipFile(os.path.join(d, name), 'w', kind) as z:
        z.writestr('x.txt', b'python ' * 40)
# A Zstandard member: the frame stored, then marked as method 93 in both headers.
frame = os.path.join(d, 'frame.zst')
if os.path.exists(frame):
    with zipfile.ZipFile(os.path.join(d, 'zstd.zip'), 'w', zipfile.ZIP_STORED) as z:
        z.writestr('z.txt', open(frame, 'rb').read())
    raw = bytearray(open(os.path.join(d, 'zstd.zip'), 'rb').read())
    for sig, at in ((b'PK\x03\x04', 8), (b'PK\x01\x02', 10)):
        i = raw.find(sig)
        raw[i + at:i + at + 2] = struct.pack('<H', 93)
    open(os.path.join(d, 'zstd.zip'), 'wb').write(raw)
# Raw member streams for fuzz_decoders: selector, recorded size, stream.
pick = {9: 0, 12: 1, 14: 2, 93: 3}
for path in glob.glob(os.path.join(d, '*.zip')):
    data = open(path, 'rb').read()
    for n, i in enumerate(zipfile.ZipFile(path).infolist()):
        h = i.header_offset
        nl, el = struct.unpack('<HH', data[h + 26:h + 30])
        method = struct.unpack('<H', data[h + 8:h + 10])[0]
        body = data[h + 30 + nl + el:h + 30 + nl + el + i.compress_size]
        if method == 99:
            sel = 4 | (2 << 3)
        elif method in pick:
            sel = pick[method] | (8 if i.flag_bits & 2 else 0) | ((n * 37) & 0xF0)
        else:
            continue
        out = bytes([sel]) + struct.pack('<I', i.file_size) + body
        open(os.path.join(dec, '%s-%d' % (os.path.basename(path), n)), 'wb').write(out)
PY
fi
cp "$seeds"/*.zip "$out/corpus/" 2>/dev/null || true
# Inputs that once found a fault run first, every time.
cp tests/fuzz/regressions/* "$out/corpus/" 2>/dev/null || true

case "$mode" in
  short) secs=22 dsecs=10 zsecs=8 ;;
  long) secs=600 dsecs=300 zsecs=300 ;;
  *) echo "usage: $0 [short|long|build]" >&2; exit 2 ;;
esac
export ASAN_OPTIONS=${FUZZ_ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# Real extractions go to a scratch box of the run's own, removed afterwards.
export FUZZ_SCRATCH="$PWD/$out/scratch"
rm -rf "$FUZZ_SCRATCH"; mkdir -p "$FUZZ_SCRATCH"
"$out/fuzz_unzip" "$out/corpus" -seed="${FUZZ_SEED:-1}" -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 2>"$out/last-run.log" || {
  tail -n 40 "$out/last-run.log" >&2
  echo "fuzz: crash found; input in $out/artifacts/" >&2
  exit 1
}
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/last-run.log" || true
echo "fuzz_unzip: no crash in ${secs}s"
"$out/fuzz_decoders" "$out/decoder-corpus" -seed="${FUZZ_SEED:-1}" -max_total_time="$dsecs" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" -print_final_stats=1 2>"$out/last-decoder-run.log" || {
  tail -n 40 "$out/last-decoder-run.log" >&2
  echo "fuzz: crash found; input in $out/artifacts/" >&2
  exit 1
}
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/last-decoder-run.log" || true
echo "fuzz_decoders: no crash in ${dsecs}s"
[ "$zip_target" = 1 ] || exit 0
mkdir -p "$out/zip-corpus"
cp "$out"/corpus/* "$out/zip-corpus/" 2>/dev/null || true
"$out/fuzz_zip" "$out/zip-corpus" -seed="${FUZZ_SEED:-1}" -max_total_time="$zsecs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 2>"$out/last-zip-run.log" || {
  tail -n 40 "$out/last-zip-run.log" >&2
  echo "fuzz: crash found; input in $out/artifacts/" >&2
  exit 1
}
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/last-zip-run.log" || true
echo "fuzz_zip: no crash in ${zsecs}s"
