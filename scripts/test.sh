#!/usr/bin/env bash
# Builds everything (warnings as errors) and runs the whole test suite, with as many test jobs as
# cores: the Release build, or another preset that has a build and a test preset of its name.
#   scripts/test.sh [--no-setup] [PRESET]   (default release; e.g. linux-libcxx, Clang with libc++)
set -euo pipefail
cd "$(dirname "$0")/.."

setup=1
[ "${1:-}" = --no-setup ] && { setup=0; shift; }
preset=${1:-release}
[ "$setup" = 0 ] || scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(scripts/cores.sh)"
