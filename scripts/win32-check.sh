#!/usr/bin/env bash
# Compiles (no link) every source of the system's folders with the MinGW-w64 compilers,
# 64-bit and 32-bit, against that toolchain's own Win32 headers instead of ours: the system
# must stay plain Win32 code, and the 32-bit build checks every documented record layout
# (the assertions made under sizeof(void *) == 4).
set -euo pipefail
cd "$(dirname "$0")/.."
gen=$(mktemp -d); trap 'rm -rf "$gen"' EXIT
# Generated headers of the build (the resource ids) come from the normal build tree.
incs=(-I. -Ibuild/generated)
files=()
for d in common archive module folder transfer commands; do
  [ -d "$d" ] || continue
  while IFS= read -r f; do files+=("$f"); done < <(find "$d" -name '*.cpp' | sort)
done
# The engine's public header, whose records carry 32-bit offsets too.
printf '#include "engine/dynazip.h"\n' > "$gen/dynazip_layout.cpp"
files+=("$gen/dynazip_layout.cpp")
[ ${#files[@]} -gt 1 ] || { echo "win32 check: no sources yet"; exit 0; }
for target in x86_64 i686; do
  cxx=$target-w64-mingw32-g++-posix
  command -v "$cxx" >/dev/null || cxx=$target-w64-mingw32-g++
  command -v "$cxx" >/dev/null || { echo "win32 check: $target-w64-mingw32-g++ is not installed"; exit 1; }
  fail=0
  printf '%s\n' "${files[@]}" | xargs -P "${BS_JOBS:-$(nproc)}" -I{} sh -c \
    "$cxx -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601 ${incs[*]} {} || exit 255" || fail=1
  [ $fail -eq 0 ] || { echo "win32 check ($target): FAILED"; exit 1; }
  echo "win32 check ($target): ${#files[@]} sources compile against the MinGW-w64 Win32 headers"
done
