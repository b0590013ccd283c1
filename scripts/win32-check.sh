#!/usr/bin/env bash
# Compiles (no link) every source of the system's folders with the MinGW-w64 compiler
# against that toolchain's own Win32 headers instead of ours: the system must stay
# plain Win32 code.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
gen=$(mktemp -d); trap 'rm -rf "$gen"' EXIT
# Generated headers of the build (the resource ids) come from the normal build tree.
incs=(-I. -Ibuild/generated)
files=()
for d in common archive module folder transfer commands; do
  [ -d "$d" ] || continue
  while IFS= read -r f; do files+=("$f"); done < <(find "$d" -name '*.cpp' | sort)
done
[ ${#files[@]} -gt 0 ] || { echo "win32 check: no sources yet"; exit 0; }
fail=0
printf '%s\n' "${files[@]}" | xargs -P "${BS_JOBS:-$(nproc)}" -I{} sh -c \
  "$cxx -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601 ${incs[*]} {} || exit 255" || fail=1
[ $fail -eq 0 ] || { echo "win32 check: FAILED"; exit 1; }
echo "win32 check: ${#files[@]} sources compile against the MinGW-w64 Win32 headers"
