#!/usr/bin/env bash
# Portability check, standing in for older Apple toolchains: every source of the programs, the
# libraries and the example (the code that is built for macOS; the tests are not) is parsed by Clang 14
# against libc++ (-stdlib=libc++, syntax only, since the packaged Boost.JSON library is
# built for libstdc++) with the build's own flags and warnings as errors; and no source may use a
# Linux-only call outside the Linux half of a platform pair. Prints what it checked; exits non-zero
# on the first kind of failure it finds.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${1:-}" = --no-setup ] || scripts/setup.sh
dir=build/portability
mkdir -p build
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

# The C++ sources under the folders given, found in the tree itself, so that sources received as
# an archive, without git, are checked as well.
sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort; }

# 1. Linux-only interfaces (code lines only; comments may name them).
linux_only='/proc/|\b(pipe2|closefrom|close_range|sched_getaffinity|epoll_[a-z_]+|inotify_[a-z_]+|memfd_create|accept4|dup3|gettid|prctl|sysinfo|get_nprocs|sendfile|syscall)[[:space:]]*\(|\.st_[amc]tim\b|\bO_PATH\b|program_invocation_(short_)?name|#[[:space:]]*include[[:space:]]*<(linux/|sys/(epoll|inotify|prctl|sysinfo|sendfile|syscall)\.h)'
# Linux's half of a platform pair is not searched (its other half is): a NAME-linux.cpp of the
# platform library, whose NAME-macos.cpp must stand beside it, and the lines of an
# "#if defined(__linux__)" or "#ifdef __linux__" branch, up to its #else, #elif or #endif.
platform=tools/lib/Platform
linux_halves() { find "$platform" -maxdepth 1 -type f -name '*-linux.cpp' | sort; }
for half in $(linux_halves); do
  if [ ! -f "${half%-linux.cpp}-macos.cpp" ]; then
    echo "portability: $half has no macOS twin ${half%-linux.cpp}-macos.cpp" >&2
    exit 1
  fi
done
outside_linux_branches='
  FNR == 1 { depth = 0; linux = 0 }
  /^[[:space:]]*#[[:space:]]*if/ {
    depth++
    if (!linux && $0 ~ /^[[:space:]]*#[[:space:]]*(if[[:space:]]+defined[[:space:]]*[(]?[[:space:]]*|ifdef[[:space:]]+)__linux__/) {
      linux = depth; next
    }
  }
  /^[[:space:]]*#[[:space:]]*(else|elif)/ && linux == depth { linux = 0; next }
  /^[[:space:]]*#[[:space:]]*endif/ { if (linux == depth) linux = 0; depth--; next }
  !linux { print FILENAME ":" FNR ":" $0 }'
if hits=$(sources tools fuzz | grep -vxF -f <(linux_halves) | xargs awk "$outside_linux_branches" |
          grep -E "^[^:]+:[0-9]+:.*($linux_only)" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//'); then
  echo "portability: Linux-only interfaces in use (use the POSIX call, or put the call in a NAME-linux.cpp" \
    "of $platform beside its NAME-macos.cpp twin, behind NAME.hpp):" >&2
  echo "$hits" >&2
  exit 1
fi
echo "portability: no Linux-only interfaces in tools/ and fuzz/ outside the $(linux_halves | wc -l) Linux halves of $platform"

# 2. The build's compile commands, configured for Clang 14 and libc++ but not built; a source that
# several targets compile is parsed once.
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOOLS_WARNINGS_AS_ERRORS=ON \
     -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
     -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ >"$dir.log" 2>&1; then
  cat "$dir.log" >&2
  exit 1
fi
# Sources that must not compile, each with the text its error must hold (as its own test has it).
must_fail=("tools/lib/ToolCommon/tests/SemanticVersionBadConstant.cpp:invalidSemanticVersionConstant")
must_fail_files=$(printf '%s\n' "${must_fail[@]%%:*}" | sed "s|^|$PWD/|" | jq -R . | jq -s .)

syntax_commands() { # FILTER on .file: the commands whose source it selects, rewritten to parse only
  jq -r --argjson failing "$must_fail_files" "unique_by(.file) | .[] | select($1) |
       \"cd \\(.directory | @sh) && \\(.command | sub(\" -o [^ ]+ -c \"; \" -fsyntax-only \"))\"" \
    "$dir/compile_commands.json"
}
commands="$dir/syntax-commands.txt"
syntax_commands '(.file | test("/tools/")) and (.file | test("/(tests|testsupport)/") | not) and (.file | IN($failing[]) | not)' >"$commands"
for entry in "${must_fail[@]}"; do
  file=${entry%%:*} text=${entry#*:}
  command=$(syntax_commands ".file == \"$PWD/$file\"")
  [ -n "$command" ] || { echo "portability: $file is not in the build" >&2; exit 1; }
  if output=$(sh -c "$command" 2>&1) || ! grep -qF "$text" <<<"$output"; then
    echo "portability: $file must fail to compile with an error naming $text; it gave:" >&2
    echo "$output" >&2
    exit 1
  fi
done
count=$(wc -l <"$commands")
[ "$count" -gt 0 ] || { echo "portability: no compile commands in $dir" >&2; exit 1; }

# A source that the build does not compile would escape the check: name it. The macOS halves of the
# platform pairs are built by the macOS cross build alone (scripts/macos-build-check.sh).
jq -r '.[].file' "$dir/compile_commands.json" | sort >"$dir/compiled-files.txt"
sources tools | grep '\.cpp$' | grep -vE "^$platform/[^/]+-macos\.cpp$" | sed "s|^|$PWD/|" | sort |
  comm -23 - "$dir/compiled-files.txt" |
  sed 's/^/portability: not part of the build, so not checked: /' >&2

if ! tr '\n' '\0' <"$commands" | xargs -0 -n 1 -P "$jobs" sh -c; then
  echo "portability: some sources do not compile with clang++-14 -stdlib=libc++ (messages above)" >&2
  exit 1
fi
echo "portability: $count sources compile (and ${#must_fail[@]} fail as they must) with clang++-14 -stdlib=libc++ -std=c++20 -Wall -Wextra -Wshadow -Wconversion -Werror"
