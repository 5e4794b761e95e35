#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: quiet
# when everything is already there. Runs apt as root (through sudo otherwise).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang lld llvm
  gcc-powerpc-linux-gnu libc6-dev-powerpc-cross binutils-powerpc-linux-gnu
  qemu-user
  wit
  libzstd-dev libbz2-dev liblzma-dev zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
