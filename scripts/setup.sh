#!/usr/bin/env bash
# Installs what the build needs and is missing: a C++20 compiler, CMake, Ninja, Boost.JSON,
# CLI11 and GoogleTest, jq and python3 for the checks and benchmarks, shellcheck, groff and ruby for
# the lint tests, and on Debian the Clang toolchain of the CI checks (apt-get on Debian and Ubuntu,
# Homebrew on macOS). Safe to run again.
set -euo pipefail

# --macos: also the tools of the macOS cross build (scripts/macos-build-check.sh).
if [ "${1:-}" = --macos ]; then
  "$0" && exec "$(dirname "$0")/setup-macos-cross.sh"
fi

missing=()
have() { command -v "$1" >/dev/null 2>&1; }

if [ "$(uname -s)" = Darwin ]; then
  have brew || { echo "setup: Homebrew is needed on macOS (https://brew.sh)" >&2; exit 1; }
  for formula in cmake ninja boost cli11 googletest jq shellcheck groff; do
    brew list --formula "$formula" >/dev/null 2>&1 || missing+=("$formula")
  done
  have python3 || missing+=(python3)
  have ruby || missing+=(ruby)
  [ ${#missing[@]} -eq 0 ] || brew install "${missing[@]}"
  exit 0
fi

# Debian: the packages, and a file each one installs, so nothing is installed twice.
packages=(
  "g++:/usr/bin/g++"
  # The Release preset's compiler: Clang by its plain name, as on macOS (Debian's default Clang).
  "clang:/usr/bin/clang++"
  "cmake:/usr/bin/cmake"
  "ninja-build:/usr/bin/ninja"
  "libcli11-dev:/usr/include/CLI/CLI.hpp"
  "libgtest-dev:/usr/include/gtest/gtest.h"
  "libgmock-dev:/usr/include/gmock/gmock.h"
  # GoogleTest's sources, which the libc++ and macOS builds compile with their own C++ library.
  "googletest:/usr/src/googletest/googletest/src/gtest-all.cc"
  # The checks of .ci/run: Clang 14 with libc++ (preset linux-libcxx), its sanitizer and libFuzzer
  # runtimes (fuzz targets, below), and jq to read the compile commands; python3 runs the benchmarks.
  "clang-14:/usr/bin/clang++-14"
  "libc++-14-dev:/usr/lib/llvm-14/include/c++/v1/version"
  "libc++abi-14-dev:/usr/lib/llvm-14/lib/libc++abi.so"
  "jq:/usr/bin/jq"
  "python3:/usr/bin/python3"
  # The lint tests of the shipped files that are not C++: the phase script (shellcheck -s sh), the
  # manual pages (groff -man -ww -z) and the Homebrew formula (ruby -c).
  "shellcheck:/usr/bin/shellcheck"
  "groff-base:/usr/bin/groff"
  "ruby:/usr/bin/ruby"
)
for entry in "${packages[@]}"; do
  [ -e "${entry#*:}" ] || missing+=("${entry%%:*}")
done
# Two names differ between Debian releases and machines, so they are found out, not written down:
# Boost.JSON's development package carries its Boost version (libboost-json1.81-dev), and Clang's
# runtimes lie under its full version and are named after the machine's architecture.
boost_json_wanted=0
[ -e /usr/include/boost/json.hpp ] || boost_json_wanted=1
fuzzer_runtime() { echo "$(clang-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"; }
if ! have clang-14 || [ ! -e "$(fuzzer_runtime)" ]; then missing+=(libclang-rt-14-dev); fi
[ ${#missing[@]} -eq 0 ] && [ "$boost_json_wanted" -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
if [ "$boost_json_wanted" -eq 1 ]; then
  # The newest versioned package the release has, e.g. libboost-json1.81-dev.
  boost_json=$(apt-cache pkgnames libboost-json | grep -E '^libboost-json[0-9.]+-dev$' | sort -V | tail -n 1 || true)
  [ -n "$boost_json" ] || { echo "setup: apt knows no libboost-jsonX.Y-dev package" >&2; exit 1; }
  missing+=("$boost_json")
fi
echo "setup: installing ${missing[*]}" >&2
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
