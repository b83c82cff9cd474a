#!/usr/bin/env bash
# Installs what the build needs and is missing: a C++20 compiler, CMake, Ninja, Boost.JSON,
# CLI11 and GoogleTest, and on Debian the tools of the CI checks (apt-get on Debian and Ubuntu,
# Homebrew on macOS). Safe to run again. With --macos, also the macOS cross build's tools.
set -euo pipefail

# --macos: also the tools of the macOS cross build (scripts/macos-build-check.sh).
if [ "${1:-}" = --macos ]; then
  "$0" && exec "$(dirname "$0")/setup-macos-cross.sh"
fi

missing=()
have() { command -v "$1" >/dev/null 2>&1; }

if [ "$(uname -s)" = Darwin ]; then
  have brew || { echo "setup: Homebrew is needed on macOS (https://brew.sh)" >&2; exit 1; }
  for formula in cmake ninja boost cli11 googletest; do
    brew list --formula "$formula" >/dev/null 2>&1 || missing+=("$formula")
  done
  [ ${#missing[@]} -eq 0 ] || brew install "${missing[@]}"
  exit 0
fi

# Debian: the packages, and a file each one installs, so nothing is installed twice.
packages=(
  "g++:/usr/bin/g++"
  "cmake:/usr/bin/cmake"
  "ninja-build:/usr/bin/ninja"
  "libboost-json1.81-dev:/usr/include/boost/json.hpp"
  "libcli11-dev:/usr/include/CLI/CLI.hpp"
  "libgtest-dev:/usr/include/gtest/gtest.h"
  "libgmock-dev:/usr/include/gmock/gmock.h"
  # The checks of .ci/run: Clang 14 with libc++ (portability), its sanitizer and libFuzzer
  # runtimes (fuzz targets), and jq to read the compile commands.
  "clang-14:/usr/bin/clang++-14"
  "libc++-14-dev:/usr/lib/llvm-14/include/c++/v1/version"
  "libc++abi-14-dev:/usr/lib/llvm-14/lib/libc++abi.so"
  "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
  "jq:/usr/bin/jq"
)
for entry in "${packages[@]}"; do
  [ -e "${entry#*:}" ] || missing+=("${entry%%:*}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
