#!/usr/bin/env bash
# Makes the release files in build/dist/: the archives a user downloads, their SHA256SUMS and the
# Homebrew formula of the macOS archive. Usage: TOOLS_ISSUE_URL=ADDRESS scripts/package.sh
#
# NAME-VERSION-macos-universal.tar.gz holds universal binaries (presets macos-arm64 and macos-x86_64,
# joined by llvm-lipo-14), NAME-VERSION-linux-ARCH.tar.gz those of a Release build of this machine
# (build/package-linux: the release preset's settings without the tests); each holds bin/ (corvelle,
# brassard, corvelle-phase), the manual pages, README and LICENSE. The version is the project's, from
# the top-level CMakeLists.txt.
#
# Settings, from the environment:
#   TOOLS_ISSUE_URL     required: the web address where users report a problem; the shipped corvelle
#                       prints it in every "Internal precondition failure" (TOOLCOMMON_ISSUE_TRACKER_URL)
#   TOOLS_DOWNLOAD_URL  the web folder the release files are published in, which the formula's url
#                       names; without it the formula names the archive in build/dist (file://)
#   TOOLS_HOMEPAGE_URL  the formula's homepage; without it, TOOLS_ISSUE_URL up to "/issues"
#   TOOLS_LINUX_BUILD   a release build folder to take the Linux programs from (its tests stay as
#                       they are) instead of build/package-linux; .ci/run names its release check's
#
# The same commit gives the same bytes: the archives' entries are sorted, owned by 0:0, dated at the
# commit's time, with modes that do not depend on the umask, and compressed with gzip -n; the
# binaries carry no path of the checkout (cmake/Options.cmake, TOOLS_REPRODUCIBLE).
set -euo pipefail
cd "$(dirname "$0")/.."

name=xcode-bazel-tools
programs=(corvelle brassard)
lipo=/usr/bin/llvm-lipo-14
dist=build/dist

fail() {
  echo "package: $*" >&2
  exit 1
}

# The issue address: required, a web address, and not the build's placeholder.
placeholder=$(sed -n 's/^set(TOOLCOMMON_ISSUE_TRACKER_URL "\([^"]*\)".*/\1/p' cmake/Options.cmake)
[ -n "$placeholder" ] || fail "cannot find the placeholder TOOLCOMMON_ISSUE_TRACKER_URL in cmake/Options.cmake"
issue_url=${TOOLS_ISSUE_URL:-}
[ -n "$issue_url" ] ||
  fail "set TOOLS_ISSUE_URL to the web address where users report a problem (for example https://github.com/ORG/REPO/issues/new); the shipped corvelle prints it"
case $issue_url in
  https://* | http://*) ;;
  *) fail "TOOLS_ISSUE_URL is \"$issue_url\", not a web address (https://...)" ;;
esac
[ "$issue_url" != "$placeholder" ] || fail "TOOLS_ISSUE_URL is the build's placeholder \"$placeholder\""
case $issue_url in
  *[[:space:]\"\\]*) fail "TOOLS_ISSUE_URL \"$issue_url\" holds a space, a quote or a backslash" ;;
esac

scripts/setup.sh --macos

# The time every archive entry gets: the commit's, or SOURCE_DATE_EPOCH outside a git checkout.
if commit_time=$(git log -1 --format=%ct 2>/dev/null) && [ -n "$commit_time" ]; then
  if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "package: note: the working tree has changes that commit $(git rev-parse --short HEAD) does not; the archives hold the working tree" >&2
  fi
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  commit_time=$SOURCE_DATE_EPOCH
else
  fail "not a git checkout: set SOURCE_DATE_EPOCH to the time (seconds since 1970) the archive entries get"
fi
export SOURCE_DATE_EPOCH=$commit_time

settings=(-D "TOOLCOMMON_ISSUE_TRACKER_URL=$issue_url" -D TOOLS_REPRODUCIBLE=ON)

# configure PRESET FOLDER [SETTING...]: configures FOLDER with PRESET; a folder that a failed or
# interrupted configure left half-made (no build.ninja, or cmake fails on it) is removed and made
# anew, and so is one that comes out without the issue address: a preset whose compiler changed
# makes CMake empty the folder's cache and configure it afresh, without the settings given.
has_issue_url() { grep -q -x -F "TOOLCOMMON_ISSUE_TRACKER_URL:STRING=$issue_url" "$1/CMakeCache.txt"; }
configure() {
  local preset=$1 folder=$2
  shift 2
  if [ -e "$folder" ] && [ ! -f "$folder/build.ninja" ]; then
    echo "package: $folder is half-configured; starting it over" >&2
    rm -rf "$folder"
  fi
  if ! cmake --preset "$preset" -B "$folder" "${settings[@]}" "$@" >"$folder.configure.log" 2>&1 ||
      ! has_issue_url "$folder"; then
    echo "package: configuring $folder failed or lost its settings; starting it over" >&2
    rm -rf "$folder"
    cmake --preset "$preset" -B "$folder" "${settings[@]}" "$@" >"$folder.configure.log" 2>&1 ||
      { cat "$folder.configure.log" >&2; fail "cannot configure $folder (log: $folder.configure.log)"; }
  fi
}
version_of() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

mkdir -p build
for arch in arm64 x86_64; do
  configure "macos-$arch" "build/macos-$arch"
  cmake --build "build/macos-$arch" --target "${programs[@]}"
done
# The Linux programs: from build/package-linux (the release preset without the tests), or from the
# folder TOOLS_LINUX_BUILD names, configured with the same settings (CI packs its release check's
# build, configured so beforehand, instead of compiling the same sources a second time).
linux_build=${TOOLS_LINUX_BUILD:-build/package-linux}
linux_settings=()
[ -n "${TOOLS_LINUX_BUILD:-}" ] || linux_settings=(-D TOOLS_BUILD_TESTS=OFF)
configure release "$linux_build" "${linux_settings[@]}"
cmake --build "$linux_build" --target "${programs[@]}"

version=$(version_of "$linux_build")
{ [ -n "$version" ] && [ "$version" = "$(version_of build/macos-arm64)" ] &&
  [ "$version" = "$(version_of build/macos-x86_64)" ]; } ||
  fail "no single project version in $linux_build, build/macos-arm64 and build/macos-x86_64"

# Universal binaries: one file per program holding both slices.
mkdir -p build/macos-universal
for program in "${programs[@]}"; do
  path=tools/$program/$program
  "$lipo" -create "build/macos-arm64/$path" "build/macos-x86_64/$path" -output "build/macos-universal/$program"
done

# The shipped corvelle names the issue address, and no shipped program the placeholder.
for file in build/macos-universal/* "$linux_build"/tools/*/corvelle "$linux_build"/tools/*/brassard; do
  ! grep -q -F "$placeholder" "$file" || fail "$file names the placeholder address $placeholder"
done
for file in build/macos-universal/corvelle "$linux_build"/tools/corvelle/corvelle; do
  grep -q -F "$issue_url" "$file" || fail "$file does not name TOOLS_ISSUE_URL ($issue_url)"
done

# stage BUILD-DIR PLATFORM: installs into a fresh folder, adds README and LICENSE, packs it.
stage() {
  local build=$1 platform=$2
  local base="$name-$version-$platform"
  local root="$dist/$base"
  cmake --install "$build" --prefix "$root" >/dev/null
  install -m 0644 packaging/README "$root/README"
  install -m 0644 LICENSE "$root/LICENSE"
  if [ "$platform" = macos-universal ]; then
    for program in "${programs[@]}"; do install -m 0755 "build/macos-universal/$program" "$root/bin/$program"; done
  fi
  # Modes from the files' kinds alone (0755 for folders and programs, 0644 for the rest).
  tar -C "$dist" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$commit_time" \
    --mode='u=rwX,go=rX' -cf - "$base" | gzip -n -9 >"$root.tar.gz"
  rm -rf "$root"
  echo "package: $root.tar.gz"
}
rm -rf "$dist"
mkdir -p "$dist"
macos_archive=$name-$version-macos-universal.tar.gz
stage build/macos-arm64 macos-universal
stage "$linux_build" "linux-$(uname -m)" # linux-x86_64 on the CI machines
(cd "$dist" && sha256sum -- *.tar.gz >SHA256SUMS)
echo "package: $dist/SHA256SUMS"

download_url=${TOOLS_DOWNLOAD_URL:-file://$PWD/$dist}
homepage=${TOOLS_HOMEPAGE_URL:-${issue_url%%/issues*}}
packaging/homebrew-formula.sh "$version" "${download_url%/}/$macos_archive" "$dist/$macos_archive" "$homepage" \
  >"$dist/$name.rb"
echo "package: $dist/$name.rb (url ${download_url%/}/$macos_archive)"
