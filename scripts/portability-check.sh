#!/usr/bin/env bash
# Portability check: no source of the programs, the library, the tests or the fuzz targets may use a
# Linux-only call outside the Linux half of a platform pair. (Compiling every source with Clang 14
# against libc++, the C++ library of macOS, is the linux-libcxx preset's build, which .ci/run runs;
# the macOS cross build compiles them against the macOS SDK.) Prints what it checked; exits non-zero
# when it finds one. Usage: scripts/portability-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The C++ sources under the folders given, found in the tree itself, so that sources received as
# an archive, without git, are checked as well.
sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort; }

# Linux-only interfaces (code lines only; comments may name them).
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
