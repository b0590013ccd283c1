#!/usr/bin/env bash
# Runs every test: both build configurations (normal, and AddressSanitizer with
# UndefinedBehaviorSanitizer), the Win32 compile check, the Windows build's smoke test
# under Wine and the short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# What the tests need, installed when missing (quick when everything is there).
scripts/install-deps.sh
echo "== include layers"
scripts/check-includes.py
jobs=${BS_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# Every peer tool of the interoperability tests is installed above: a missing one fails.
export BS_REQUIRE_PEERS=1
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests never touch the real user state folder.
export BUNDLESCOPE_HOME=${BUNDLESCOPE_HOME:-$(mktemp -d)}
for kind in normal asan; do
  echo "== build ($kind)"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "== tests ($kind)"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
done
echo "== Win32 compile check"
scripts/win32-check.sh
echo "== Windows build under Wine"
scripts/wine-smoke.sh
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz (short)"
  scripts/fuzz.sh short
fi
echo "== all tests passed"
