#!/usr/bin/env bash
# The macOS build check: cross-builds both programs (with the platform library's macOS halves), ToolCommon and the example tool for arm64 and
# x86_64 (presets macos-arm64, macos-x86_64), makes the universal binaries and the archives
# (scripts/package.sh), compiles every test and test-support source for arm64 (objects only: nothing
# of the tests is linked or run), then checks the Mach-O files themselves. One line per check, then
# "N passed, M failed". The Linux archive's programs come from build/package-linux, or from the
# release build that TOOLS_LINUX_BUILD names (.ci/run names its release check's).
# Usage: scripts/macos-build-check.sh [--no-setup]
#
# How the files show that no program calls what macOS 12 lacks: the link resolves every symbol
# against the link stubs (.tbd files) of macOS's libSystem and fails on any it cannot find
# (-Wl,-undefined,error, cmake/toolchains/macos.cmake), so a Linux-only call such as pipe2 stops the
# build at "error: undefined symbol: _pipe2". The check then reads each executable: the linker set
# MH_NOUNDEFS (no symbol left unresolved) and every imported symbol is bound, by two-level namespace,
# to libSystem (llvm-nm -m prints "(from libSystem)"). The stubs are those of a newer SDK than 12.0;
# what was added after macOS 12 is refused at compile time instead, by the SDK headers' availability
# marks and -Werror=unguarded-availability against the deployment target 12.0. Two one-line probes
# built with the same compiler and flags show on every run that both guards still bite.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

objdump=/usr/bin/llvm-objdump-14
nm=/usr/bin/llvm-nm-14
readobj=/usr/bin/llvm-readobj-14
lipo=/usr/bin/llvm-lipo-14
executables=(tools/corvelle/corvelle tools/brassard/brassard tools/lib/ToolCommon/example/paramsfile-example)
programs=(corvelle brassard)
libraries=(tools/lib/ToolCommon/src/libToolCommon.a tools/lib/Platform/libPlatform.a)

passed=0 failed=0
# check DESCRIPTION COMMAND...: runs the command silently and prints one line for it.
check() {
  local description=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
    echo "ok    $description"
  else
    failed=$((failed + 1))
    echo "FAIL  $description"
  fi
}
finish() {
  echo "macos: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

if [ "${1:-}" != --no-setup ]; then
  scripts/setup.sh --macos || { failed=1; echo "FAIL  scripts/setup.sh --macos"; finish; }
fi
echo "macos: $(python3 -m ziglang c++ --version | head -n 1), ziglang $(python3 -m ziglang version)"

mkdir -p build/ci
log=build/ci/macos-package.log
build_log=build/ci/macos-build.log
# The release files need an issue address; a test value unless one is given.
export TOOLS_ISSUE_URL=${TOOLS_ISSUE_URL:-https://issues.example.org/xcode-bazel-tools/new}
placeholder=$(sed -n 's/^set(TOOLCOMMON_ISSUE_TRACKER_URL "\([^"]*\)".*/\1/p' cmake/Options.cmake)
if scripts/package.sh >"$log" 2>&1; then
  check "built and linked macos-arm64 and macos-x86_64 (warnings as errors, undefined symbols fail), universal binaries and archives" true
else
  check "built and linked macos-arm64 and macos-x86_64 (warnings as errors, undefined symbols fail); $log:" false
  grep -E -B2 -A8 'error|FAILED' "$log" | head -n 60
  finish
fi
# The library and the example tool of both CPUs, beside the programs the archives hold: the two
# builds at once, since what is left of each is mostly the example's one source.
build_both() {
  local arm64=0 x86_64=0
  cmake --build --preset macos-arm64 >"$build_log.arm64" 2>&1 &
  local first=$!
  cmake --build --preset macos-x86_64 >"$build_log.x86_64" 2>&1 || x86_64=$?
  wait "$first" || arm64=$?
  cat "$build_log.arm64" "$build_log.x86_64" >"$build_log"
  [ "$arm64" -eq 0 ] && [ "$x86_64" -eq 0 ]
}
if build_both; then
  check "built ToolCommon, the platform library and the example tool for macos-arm64 and macos-x86_64" true
else
  check "built ToolCommon, the platform library and the example tool for macos-arm64 and macos-x86_64; $build_log:" false
  grep -E -B2 -A8 'error|FAILED' "$build_log" | head -n 60
fi
# The tests cannot run here; that every source of theirs compiles against the macOS headers is what
# is checked: each object of the arm64 build, linking nothing (a cross build adds no program as a
# test's dependency, cmake/Options.cmake), so no unoptimised libc++ is built for the tests' links.
tests_log=build/ci/macos-tests.log
# A build folder configured before the preset built the tests takes the preset's settings again.
: >"$tests_log"
grep -q '^TOOLS_BUILD_TESTS:BOOL=ON$' build/macos-arm64/CMakeCache.txt || cmake --preset macos-arm64 >>"$tests_log" 2>&1
all_objects() { ninja -C build/macos-arm64 -t inputs all | grep '\.o$'; }
# shellcheck disable=SC2046 # one word per object
if ninja -C build/macos-arm64 -j "$(scripts/cores.sh)" $(all_objects) >>"$tests_log" 2>&1; then
  check "compiled every test and test-support source for macos-arm64 (tests at -O0, warnings as errors)" true
else
  check "compiled every test and test-support source for macos-arm64; $tests_log:" false
  grep -E -B2 -A8 'error|FAILED' "$tests_log" | head -n 60
fi

cpu_of() { case $1 in arm64) echo ARM64 ;; x86_64) echo X86_64 ;; esac; }
format_of() { case $1 in arm64) echo "Mach-O arm64" ;; x86_64) echo "Mach-O 64-bit x86-64" ;; esac; }
# The architectures of a (universal) file, sorted, one space after each.
archs_of() { "$lipo" -archs "$1" | tr ' ' '\n' | grep . | sort | tr '\n' ' '; }

# header_is FILE CPU: a 64-bit Mach-O executable for that CPU, its links all resolved.
header_is() {
  "$objdump" --macho --private-header "$1" | awk -v cpu="$2" '
    $1 == "MH_MAGIC_64" && $2 == cpu && $5 == "EXECUTE" && / NOUNDEFS / { found = 1 }
    END { exit !found }'
}
# load_command FILE NAME: prints the lines of each load command NAME.
load_command() {
  "$objdump" --macho --private-headers "$1" | awk -v name="$2" '
    $1 == "cmd" { inside = ($2 == name) }
    inside { print }'
}
minos_is() {
  load_command "$1" LC_BUILD_VERSION | awk -v want="$2" '
    $1 == "platform" && $2 == "macos" { macos = 1 }
    $1 == "minos" && $2 == want { minos = 1 }
    END { exit !(macos && minos) }'
}
signed() { load_command "$1" LC_CODE_SIGNATURE | grep -q 'LC_CODE_SIGNATURE'; }
# Every library the loader would open: LC_LOAD_DYLIB and its weak, re-exported and upward kinds.
system_libraries_only() {
  local names
  names=$("$objdump" --macho --private-headers "$1" | awk '
    $1 == "cmd" { dylib = ($2 ~ /^LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$/) }
    dylib && $1 == "name" { print $2 }')
  [ -n "$names" ] || return 1
  ! grep -v -x -e /usr/lib/libSystem.B.dylib -e /usr/lib/libc++.1.dylib <<<"$names"
}
imports_from_system() {
  local imports
  imports=$("$nm" -m -u "$1") || return 1
  [ -n "$imports" ] || return 1
  ! grep -v -E '\(from (libSystem|libc\+\+)\)$' <<<"$imports"
}
objects_are() {
  local formats
  formats=$("$readobj" --file-headers "$1" | sed -n 's/^Format: //p' | sort -u)
  [ "$formats" = "$2" ]
}

for arch in arm64 x86_64; do
  build=build/macos-$arch
  cpu=$(cpu_of "$arch")
  for path in "${executables[@]}"; do
    file=$build/$path
    program=${path##*/}
    check "$arch $program: Mach-O executable for $cpu" header_is "$file" "$cpu"
    check "$arch $program: LC_BUILD_VERSION macos minos 12.0" minos_is "$file" 12.0
    if [ "$arch" = arm64 ]; then
      check "$arch $program: LC_CODE_SIGNATURE (signed ad hoc by the linker)" signed "$file"
    fi
    check "$arch $program: loads only /usr/lib/libSystem.B.dylib (or /usr/lib/libc++.1.dylib)" \
      system_libraries_only "$file"
    check "$arch $program: every symbol resolved, each import bound to libSystem" imports_from_system "$file"
  done
  for path in "${libraries[@]}"; do
    check "$arch ${path##*/}: Mach-O objects for $arch only" objects_are "$build/$path" "$(format_of "$arch")"
  done
done

# The tests' and test support's sources of the arm64 build: every C++ source under tools/ is
# compiled there but the Linux halves of the platform library's pairs (NAME-linux.cpp, whose
# NAME-macos.cpp is), and each object the compile made outside the programs' is a Mach-O arm64 object.
# The sources compiled: those of the compile commands, and the ones that a unity build's
# translation unit (CMake's Unity/unity_N_cxx.cxx) includes.
compiled_sources() {
  local file
  jq -r '.[].file' "$1/compile_commands.json" | while IFS= read -r file; do
    case $file in
      */Unity/unity_*) sed -n 's/^#include "\(.*\)"$/\1/p' "$file" ;;
      *) echo "$file" ;;
    esac
  done | sort -u
}
every_source_compiled() {
  local build=$1
  compiled_sources "$build" >"$build/compiled-files.txt"
  find "$PWD/tools" -name '*.cpp' ! -path "$PWD/tools/lib/Platform/*-linux.cpp" | sort |
    comm -23 - "$build/compiled-files.txt" | sed 's/^/not compiled: /' | grep . && return 1
  return 0
}
test_objects() { # the objects of the arm64 build's test and test-support targets
  find build/macos-arm64/tools -path '*/CMakeFiles/*.dir/*' -name '*.o' \( -path '*/tests/*' -o -path '*/testsupport/*' \) | sort
}
test_objects_are_arm64() {
  local count=0 file
  while IFS= read -r file; do
    objects_are "$file" "Mach-O arm64" || { echo "not a Mach-O arm64 object: $file"; return 1; }
    count=$((count + 1))
  done < <(test_objects)
  [ "$count" -gt 0 ]
}
check "arm64: every C++ source under tools/, the tests' and test support's included, is part of the build" every_source_compiled build/macos-arm64
check "arm64 tests: $(test_objects | wc -l) objects of the test programs and helpers, each a Mach-O object for arm64" \
  test_objects_are_arm64

# The guards themselves, with the compiler and flags of the arm64 build: a Linux-only call fails
# the link against the stubs, and a call that macOS 12 lacks fails the compile.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/macos-arm64/CMakeCache.txt; }
# The flags corvelle was linked with: with the compile flags, the probe's link then takes the libc++
# that Zig built for the programs instead of building one for flags of its own.
program_link_flags() { sed -n '/^build tools\/corvelle\/corvelle:/,/^$/s/^  LINK_FLAGS = //p' build/macos-arm64/build.ninja; }
probe() { # probe SOURCE EXPECTED-MESSAGE: the build of SOURCE must fail with that message
  local scratch status=0
  scratch=$(mktemp -d)
  printf '%s\n' "$1" >"$scratch/probe.cpp"
  # shellcheck disable=SC2046 # the cached flags are words
  cmake/toolchains/zig-c++ $(cache_value CMAKE_CXX_FLAGS) $(cache_value CMAKE_CXX_FLAGS_RELEASE) "$scratch/probe.cpp" \
    $(program_link_flags) -o "$scratch/probe" >"$scratch/log" 2>&1 && status=1
  grep -q -F "$2" "$scratch/log" || status=1
  rm -rf "$scratch"
  return "$status"
}
check "guard: a call to pipe2, which macOS lacks, fails the link with \"undefined symbol: _pipe2\"" probe \
  'extern "C" int pipe2(int*, int); int main() { int fds[2]; return pipe2(fds, 0); }' 'undefined symbol: _pipe2'
check "guard: a call to mkfifoat, new in macOS 13, fails the compile" probe \
  '#include <sys/stat.h>
int main() { return mkfifoat(0, "fifo", 0600); }' "'mkfifoat' is only available on macOS 13.0 or newer"

# The include path: the project's folders, the staged boost/, CLI/ and gtest/, GoogleTest's own source
# folder (for its sources alone), and Zig's own macOS headers.
staged_headers_only() {
  local build=$1 staged=$2 googletest
  googletest=$(sed -n 's/^TOOLS_GOOGLETEST_SOURCE:[A-Z]*=//p' "$build/CMakeCache.txt")/googletest
  # include_folders SELECT: the -I and -isystem folders of the compile commands whose source SELECT picks.
  include_folders() {
    jq -r --arg googletest "$googletest/" ".[] | select($1) | .command" "$build/compile_commands.json" |
      { grep -o -E '(-I|-isystem )[^ ]+' || true; } | sed -E 's/^(-I|-isystem )//' | sort -u
  }
  ! include_folders '.file | startswith($googletest) | not' | grep -v -E "^($PWD/tools/|$PWD/$build/macos-include$)" ||
    return 1
  ! include_folders '.file | startswith($googletest)' | grep -v -x -E "($googletest|$PWD/$build/macos-include)" || return 1
  [ "$(ls "$build/macos-include" | tr '\n' ' ')" = "$staged" ] || return 1
  ! python3 -m ziglang c++ -target aarch64-macos.12.0 -E -x c++ -v /dev/null -o /dev/null 2>&1 |
    sed -n '/search starts here/,/End of search/p' | grep -E '^ /usr/(local/)?include'
}
one_boost_json_source() {
  local files count
  files=$(jq -r '.[].file' build/macos-arm64/compile_commands.json)
  count=$(xargs grep -l -E '^#include <boost/json/src\.hpp>' <<<"$files" | wc -l)
  [ "$count" -eq 1 ]
}
check "arm64 include path: only the project, the staged boost/, CLI/ and gtest/ and Zig's macOS headers (GoogleTest's sources: also their own folder)" \
  staged_headers_only build/macos-arm64 "CLI boost gtest "
check "x86_64 include path: only the project, the staged boost/ and CLI/ and Zig's macOS headers" \
  staged_headers_only build/macos-x86_64 "CLI boost "
check "Boost.JSON compiled from boost/json/src.hpp in exactly one translation unit" one_boost_json_source

# universal PROGRAM: both slices, each the very file the preset built.
universal() {
  local file=build/macos-universal/$1 slice
  [ "$(archs_of "$file")" = "arm64 x86_64 " ] || return 1
  slice=$(mktemp)
  for arch in arm64 x86_64; do
    "$lipo" -thin "$arch" "$file" -output "$slice" && cmp -s "$slice" "build/macos-$arch/tools/$1/$1" ||
      { rm -f "$slice"; return 1; }
  done
  rm -f "$slice"
}
for program in "${programs[@]}"; do
  check "universal $program (build/macos-universal/$program): arm64 and x86_64 slices as built" universal "$program"
done

# The archives: what each holds, and that its programs are of its platform.
archive_holds() {
  local archive=$1 kind=$2 base listing
  base=$(basename "$archive" .tar.gz)
  listing=$(tar -tzf "$archive") || return 1
  for entry in bin/corvelle bin/brassard bin/corvelle-phase share/man/man1/corvelle.1 share/man/man1/brassard.1 \
    README LICENSE; do
    grep -q -x "$base/$entry" <<<"$listing" || return 1
  done
  local scratch
  scratch=$(mktemp -d)
  tar -C "$scratch" -xzf "$archive" || { rm -rf "$scratch"; return 1; }
  for program in "${programs[@]}"; do
    case $kind in
      universal) [ "$(archs_of "$scratch/$base/bin/$program")" = "arm64 x86_64 " ] ;;
      linux) "$readobj" --file-headers "$scratch/$base/bin/$program" | grep -q '^Format: elf64-' ;;
    esac || { rm -rf "$scratch"; return 1; }
    ! grep -q -F "$placeholder" "$scratch/$base/bin/$program" || { rm -rf "$scratch"; return 1; }
  done
  if ! grep -q -F "$TOOLS_ISSUE_URL" "$scratch/$base/bin/corvelle" || [ ! -x "$scratch/$base/bin/corvelle-phase" ] ||
    ! cmp -s "$scratch/$base/bin/corvelle-phase" tools/corvelle/corvelle-phase; then
    rm -rf "$scratch"
    return 1
  fi
  rm -rf "$scratch"
}
for archive in build/dist/*-macos-universal.tar.gz build/dist/*-linux-*.tar.gz; do
  case $archive in *macos-universal*) kind=universal ;; *) kind=linux ;; esac
  check "archive $(basename "$archive"): programs, phase script, manual pages, README, LICENSE; corvelle names TOOLS_ISSUE_URL, no program the placeholder" \
    archive_holds "$archive" "$kind"
  tar -tzvf "$archive" | sed 's/^/      /'
done

# The release files beside the archives: their checksums, the formula, and the same bytes again.
formula=build/dist/xcode-bazel-tools.rb
formula_is_sound() {
  local archive listing path
  archive=$(echo build/dist/*-macos-universal.tar.gz)
  ruby -c "$formula" || return 1
  grep -q -F "sha256 \"$(sha256sum "$archive" | cut -d ' ' -f 1)\"" "$formula" || return 1
  grep -q -F "/$(basename "$archive")\"" "$formula" || return 1
  # Every file it installs is in the archive.
  listing=$(tar -tzf "$archive")
  for path in $(grep -o -E '"(bin|share)/[^"]+"' "$formula" | tr -d '"'); do
    grep -q -x "$(basename "$archive" .tar.gz)/$path" <<<"$listing" || return 1
  done
}
check "SHA256SUMS: the checksum of each archive" sh -c 'cd build/dist && sha256sum --strict -c SHA256SUMS'
check "formula $formula: ruby -c, the macOS archive's sha256 and name, every file it installs in the archive" \
  formula_is_sound
repackaged() {
  cp build/dist/SHA256SUMS build/ci/SHA256SUMS.first
  scripts/package.sh >"$log.again" 2>&1 && cmp -s build/ci/SHA256SUMS.first build/dist/SHA256SUMS
}
check "reproducible: packaging again (fresh staging, new file times) gives the same bytes" repackaged

finish
