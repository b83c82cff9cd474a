#!/usr/bin/env bash
# Builds and runs the whole test suite under the sanitizer presets, "asan" (AddressSanitizer with
# leak checks, and UndefinedBehaviorSanitizer) and "tsan" (ThreadSanitizer), one after another, each
# with as many jobs as cores.
#   scripts/ci-sanitizers.sh [--no-setup] [PRESET...]   (default: asan tsan)
# Each preset's log is build/PRESET.log; a failing one is printed. Exits non-zero if any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

setup=1
[ "${1:-}" = --no-setup ] && { setup=0; shift; }
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
[ "$setup" = 0 ] || scripts/setup.sh
mkdir -p build
jobs=$(scripts/cores.sh)

run_preset() {
  local preset=$1 start=$SECONDS
  if { cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset" -j "$jobs"; } \
      >"build/$preset.log" 2>&1; then
    echo "sanitizers: $preset: $(grep -E '^[0-9]+% tests passed' "build/$preset.log") ($((SECONDS - start)) s)"
  else
    echo "sanitizers: $preset FAILED ($((SECONDS - start)) s); build/$preset.log:" >&2
    cat "build/$preset.log" >&2
    return 1
  fi
}

failed=0
for preset in "${presets[@]}"; do run_preset "$preset" || failed=1; done
exit "$failed"
