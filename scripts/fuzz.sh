#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz"), and runs each, all at once, first on every input of
# its seed corpus and then for a bounded time; fails when a target does not get through its corpus or
# reports a crash, leak, timeout, memory excess or sanitizer error.
#   scripts/fuzz.sh [--seconds N] [--no-build | --build-dir DIR] [TARGET...]   (targets: filelist
#   argument-scan output-file-map semantic-version params-file; default all, 20 s each)
# --build-dir takes the targets from another build made with TOOLS_BUILD_FUZZERS (the "asan"
# preset's, which .ci/run uses) instead of building the "fuzz" preset.
# New inputs found go to build/fuzz/found/TARGET, crashing ones to build/fuzz/artifacts; a longer run
# by hand starts from what earlier ones found. Replay one input: build/fuzz/fuzz/fuzz-TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
build=1
bin=build/fuzz
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --no-build) build=0; shift ;;
    --build-dir) build=0; bin=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("${1#fuzz-}"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(filelist argument-scan output-file-map semantic-version params-file)

if [ "$build" = 1 ]; then
  scripts/setup.sh
  mkdir -p build
  if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >build/fuzz-build.log 2>&1; then
    cat build/fuzz-build.log >&2
    exit 1
  fi
fi

out=build/fuzz
mkdir -p "$out/logs" "$out/artifacts"
# Each target writes its scratch files in a folder of its own; what is left there is removed.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tools-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Leaks are checked when each input is done; a report of any kind stops the target.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
for target in "${targets[@]}"; do
  binary="$bin/fuzz/fuzz-$target"
  [ -x "$binary" ] && [ -d "fuzz/corpus/$target" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  mkdir -p "$out/found/$target" "$scratch/$target"
  # The first corpus folder receives new inputs; the seeds in the repository stay as they are.
  TMPDIR="$scratch/$target" "$binary" "$out/found/$target" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
    >"$out/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$out/logs/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  # libFuzzer prints "#N INITED" once it has run all N inputs of its corpus folders.
  replayed=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED .*/\1/p' "$log" | head -n 1)
  # Some reports (a sanitizer's in a child, UBSan's when it goes on) leave the status alone.
  if [ "$status" -ne 0 ] || [ -z "$replayed" ] ||
      grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: |fuzz target: broken rule)' "$log"; then
    failed=1
    echo "fuzz: $target FAILED (status $status${replayed:+, corpus of $replayed inputs replayed}); the end of $log:" >&2
    tail -n 60 "$log" >&2
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $target: its corpus of $replayed inputs replayed, ${runs:-?} inputs in ${seconds} s, no crash, leak or sanitizer report"
  fi
done
exit "$failed"
