#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [normal|asan|win64]
# (win64: bundlescope.dll, bsengine.dll and zipengine.exe with MinGW-w64, in build-win64/)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
jobs=${BS_JOBS:-$(nproc)}
case "$kind" in
  normal) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DBS_SANITIZE=ON) ;;
  win64)  dir=build-win64; flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake) ;;
  *) echo "usage: $0 [normal|asan|win64]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
