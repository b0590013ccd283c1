#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; quick when all are there.
set -euo pipefail
pkgs=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev libisal-dev
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix clang-14 libclang-rt-14-dev zip unzip 7zip libarchive-tools
      python3 shared-mime-info xdg-utils tmux clamav time
      libncurses-dev libcairo2-dev pkg-config libz-mingw-w64-dev wine64 libbz2-dev liblzma-dev libzstd-dev libssl-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
