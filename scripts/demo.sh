#!/usr/bin/env bash
# Builds the import driver and runs it on examples/workspace with the stand-in index import tool,
# then prints what the tool was asked to import per target, and the run's events from the trace it
# wrote to build/demo-trace.json (CORVELLE_TRACE). Exits with the driver's status.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

scripts/setup.sh
echo "demo: building the release preset (log in build/demo-build.log)" >&2
mkdir -p build
if ! { cmake --preset release && cmake --build --preset release --target corvelle fake-index-import; } \
    >build/demo-build.log 2>&1; then
  cat build/demo-build.log >&2
  exit 1
fi

corvelle="$repo/build/release/tools/corvelle/corvelle"
tool="$repo/build/release/tools/corvelle/tests/fake-index-import"
workspace="$repo/examples/workspace"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What Xcode would set for a simulator build of the example, with every output in $work.
derived="$work/DerivedData/App-bqzvhkgfsmxq"
execution_root=/private/var/tmp/_fenwhistle/7f3a9c21e0_output_base/execroot/_main
mkdir -p "$derived/Build/Intermediates.noindex" "$work/tmp" "$work/records"
settings=(
  OBJROOT="$derived/Build/Intermediates.noindex"
  PROJECT_DIR="$workspace"
  INDEX_DATA_STORE_DIR="$derived/Index.noindex/DataStore"
  PROJECT_TEMP_DIR="$derived/Build/Intermediates.noindex/App.build"
  ACTION=build
  ARCHS="arm64 x86_64"
  DEVELOPER_DIR=/Applications/Xcode-16.3.app/Contents/Developer
  SRCROOT="$workspace"
  XCODE_VERSION_ACTUAL=1630
  INDEX_IMPORT="$tool"
  TMPDIR="$work/tmp"
  FAKE_INDEX_IMPORT_RECORD_DIR="$work/records"
  FAKE_INDEX_IMPORT_PATHS="$workspace/sample-paths.txt"
  CORVELLE_TRACE="$repo/build/demo-trace.json"
)
filelists=("$workspace"/*.indexstore-filelist)
object_file_prefix="$derived/Build/Intermediates.noindex/App.build"  # PROJECT_TEMP_DIR, unchanged for ACTION=build

echo "== corvelle $execution_root ${filelists[*]#"$repo/"}"
status=0
(cd "$work" && env -i "${settings[@]}" "$corvelle" "$execution_root" "${filelists[@]}") || status=$?
echo "== exit status $status"

# One record per run of the tool, shown in the order of their response files.
show_records() {
  for record in "$work"/records/run-*; do
    [ -d "$record" ] || continue
    printf '%s\t%s\n' "$(head -n 1 "$record/response")" "$record"
  done | sort | cut -f 2 | while IFS= read -r record; do
    arguments=()
    while IFS= read -r -d '' argument; do
      arguments+=("$argument")
    done <"$record/arguments"
    # The target directory sits between the object file prefix and "/Objects-normal/" in rule 1.
    target=${arguments[2]#*\\.o\$="$object_file_prefix/"}
    target=${target%/Objects-normal/*}
    echo
    echo "== import of target path override \"${target/#\$1\$2\$3/}\" (rule 1 places objects in $target)"
    echo "-- argument vector:"
    printf '   %s\n' "${arguments[@]}"
    echo "-- response file:"
    sed 's/^/   /' "$record/response"
    echo "-- sample paths after the rules:"
    while IFS= read -r input <&3 && IFS= read -r output <&4; do
      printf '   %s\n     -> %s\n' "$input" "$output"
    done 3<"$workspace/sample-paths.txt" 4<"$record/remapped"
  done
}
show_records || echo "demo: some records of the tool are missing or incomplete" >&2

# The trace's complete events, one a line: when (ms from the run's start), how long, which lane.
echo
echo "== trace build/demo-trace.json (open it in https://ui.perfetto.dev or chrome://tracing)"
if [ -f "$repo/build/demo-trace.json" ]; then
  jq -r '(.traceEvents | map(select(.ph == "M" and .name == "thread_name")) | map({(.tid | tostring): .args.name}) | add) as $lanes
    | .traceEvents | map(select(.ph == "X")) | sort_by(.ts)[]
    | "   \(.ts / 1000 * 100 | round / 100) ms +\(.dur / 1000 * 100 | round / 100) ms  \($lanes[.tid | tostring])  \(.cat): \(.name)  \(.args | tojson)"' \
    "$repo/build/demo-trace.json"
else
  echo "demo: the run wrote no trace" >&2
fi
exit "$status"
