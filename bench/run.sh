#!/usr/bin/env bash
# The benchmark suite in one command: installs what is missing, builds Release in build/bench,
# and runs every scenario against its baseline (bench/bench.py; options are passed on to it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The baselines' own tools: jq, python3 for the runner, and on Linux taskset (util-linux), which
# limits the skewed-targets runs to as many cores as the launcher has slots.
have() { command -v "$1" >/dev/null 2>&1; }
missing=()
if [ "$(uname -s)" = Darwin ]; then
  have jq || missing+=(jq)
  have python3 || missing+=(python3)
  [ ${#missing[@]} -eq 0 ] || brew install "${missing[@]}"
else
  have jq || missing+=(jq)
  have python3 || missing+=(python3)
  have taskset || missing+=(util-linux)
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "bench: installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLS_BUILD_TESTS=OFF -DTOOLS_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target brassard corvelle bench-trivial-tool bench-lines-tool bench-launcher bench-peak-memory
exec python3 bench/bench.py --bin build/bench "$@"
