#!/usr/bin/env bash
# Where corvelle's work goes, in repeatable counts: installs valgrind and strace if missing, builds
# Release in build/bench as bench/run.sh does, and runs bench/profile.py (options are passed on to it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh # the build's tools and libraries, and python3 for the runner
missing=()
for entry in valgrind:/usr/bin/valgrind strace:/usr/bin/strace; do
  [ -e "${entry#*:}" ] || missing+=("${entry%%:*}")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(uname -s)" = Darwin ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "profile: ${missing[*]} needed; this script installs them on Debian and Ubuntu only" >&2
    exit 1
  fi
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  echo "profile: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLS_BUILD_TESTS=OFF -DTOOLS_BUILD_BENCH=ON >/dev/null
# Every program bench.py checks for before it makes its inputs, as bench/run.sh builds them.
cmake --build build/bench --target brassard corvelle bench-trivial-tool bench-lines-tool bench-launcher bench-mode-walk peak-memory
exec python3 bench/profile.py --bin build/bench "$@"
