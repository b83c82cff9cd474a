#!/usr/bin/env bash
# Builds and runs the whole test suite under the sanitizer presets, "asan" (AddressSanitizer with
# leak checks, and UndefinedBehaviorSanitizer) and "tsan" (ThreadSanitizer), side by side.
#   scripts/ci-sanitizers.sh [PRESET...]   (default: asan tsan)
# Each preset's log is build/PRESET.log; a failing one is printed. Exits non-zero if any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
scripts/setup.sh
mkdir -p build

run_preset() {
  local preset=$1 start=$SECONDS
  if { cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset"; } \
      >"build/$preset.log" 2>&1; then
    echo "sanitizers: $preset: $(grep -E '^[0-9]+% tests passed' "build/$preset.log") ($((SECONDS - start)) s)"
  else
    echo "sanitizers: $preset FAILED ($((SECONDS - start)) s); build/$preset.log:" >&2
    cat "build/$preset.log" >&2
    return 1
  fi
}

pids=()
for preset in "${presets[@]}"; do
  run_preset "$preset" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
