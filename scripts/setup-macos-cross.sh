#!/usr/bin/env bash
# Installs what the macOS cross build needs beside the Linux build's tools (scripts/setup.sh --macos):
# Zig's Clang from the ziglang Python package at a pinned version, and LLVM 14's lipo and object tools.
set -euo pipefail

# Zig 0.14.1: Clang 19, libc++ 19, the macOS 15.1 SDK's headers and link stubs.
ZIGLANG_VERSION=0.14.1

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_install() {
  echo "setup: installing $*" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

missing=()
[ -x /usr/bin/llvm-lipo-14 ] || missing+=(llvm-14)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
python3 -m pip --version >/dev/null 2>&1 || missing+=(python3-pip)
[ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"

installed=$(python3 -m ziglang version 2>/dev/null || true)
if [ "$installed" != "$ZIGLANG_VERSION" ]; then
  echo "setup: installing ziglang $ZIGLANG_VERSION (found: ${installed:-none})" >&2
  # Debian's own Python refuses packages outside its package manager unless told otherwise.
  PIP_BREAK_SYSTEM_PACKAGES=1 python3 -m pip install -q --disable-pip-version-check "ziglang==$ZIGLANG_VERSION"
fi
