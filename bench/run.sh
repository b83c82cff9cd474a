#!/usr/bin/env bash
# The benchmark suite in one command: installs what is missing, builds Release in build/bench,
# and runs every scenario against its baseline (bench/bench.py; options are passed on to it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh # the build's tools and libraries, and jq and python3 for the baselines and the runner

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLS_BUILD_TESTS=OFF -DTOOLS_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target brassard corvelle bench-trivial-tool bench-lines-tool bench-launcher bench-mode-walk peak-memory
exec python3 bench/bench.py --bin build/bench "$@"
