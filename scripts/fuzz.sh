#!/usr/bin/env bash
# libFuzzer runs of the engine, built with clang-14 straight from the engine sources (not
# the CMake build) into build-fuzz/: fuzz_unzip (directory reader and extractor) and, when
# the normal build's platform library build/lib/libbsplatform.so exists, fuzz_zip (dzip
# deleting from and adding to an archive of arbitrary bytes).
#   scripts/fuzz.sh short   bounded run of about a minute (22 s + 8 s fuzzing after the builds) (part of scripts/test.sh)
#   scripts/fuzz.sh long    ten minutes + five
#   scripts/fuzz.sh build   only build the targets
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
out=build-fuzz
cxx=${FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found" >&2; exit 1; }
mkdir -p "$out/corpus" "$out/artifacts"

srcs=(engine/crc32.cpp engine/zipcrypto.cpp engine/pattern.cpp engine/names.cpp engine/reader.cpp
      engine/inflate.cpp engine/extract.cpp engine/messages.cpp engine/io_memory.cpp
      tests/fuzz/fuzz_unzip.cpp tests/fuzz/stubs.cpp)
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -DNOMINMAX -I. -Iplatform/include)
platform_lib=${FUZZ_PLATFORM_LIB:-$PWD/build/lib}
zip_target=0
if [ -f "$platform_lib/libbsplatform.so" ]; then
  zip_target=1
  "$cxx" "${flags[@]}" engine/*.cpp tests/fuzz/fuzz_zip.cpp -L"$platform_lib" -lbsplatform \
    -Wl,-rpath,"$platform_lib" -ldeflate -lz -lpthread -o "$out/fuzz_zip" &
  zip_build=$!
else
  echo "fuzz: $platform_lib/libbsplatform.so not built; fuzz_zip is left out" >&2
fi
"$cxx" "${flags[@]}" "${srcs[@]}" -ldeflate -lz -lpthread -o "$out/fuzz_unzip"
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
cp "$seeds"/*.zip "$out/corpus/" 2>/dev/null || true
# Inputs that once found a fault run first, every time.
cp tests/fuzz/regressions/* "$out/corpus/" 2>/dev/null || true

case "$mode" in
  short) secs=22 zsecs=8 ;;
  long) secs=600 zsecs=300 ;;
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
