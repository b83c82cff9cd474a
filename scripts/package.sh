#!/usr/bin/env bash
# Makes the archives a user downloads, in build/dist/: NAME-VERSION-macos-universal.tar.gz (universal
# binaries built with the macos-arm64 and macos-x86_64 presets, joined by llvm-lipo-14) and
# NAME-VERSION-linux-x86_64.tar.gz (preset release; named after the machine's CPU), each with bin/,
# the manual pages, README and LICENSE.
# The version is the project's, from the top-level CMakeLists.txt. Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

name=xcode-bazel-tools
programs=(corvelle brassard)
lipo=/usr/bin/llvm-lipo-14

configure() { # only when the build folder is new: a configured one regenerates itself as needed
  [ -f "build/$1/CMakeCache.txt" ] || cmake --preset "$1" >/dev/null
}
version_of() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$1/CMakeCache.txt"
}

for preset in macos-arm64 macos-x86_64; do
  configure "$preset"
  cmake --build --preset "$preset"
done
configure release
cmake --build --preset release --target "${programs[@]}"

version=$(version_of release)
[ -n "$version" ] && [ "$version" = "$(version_of macos-arm64)" ] || {
  echo "package: no single project version in build/release and build/macos-arm64" >&2
  exit 1
}

# Universal binaries: one file per program holding both slices.
mkdir -p build/macos-universal
for program in "${programs[@]}"; do
  path=tools/$program/$program
  "$lipo" -create "build/macos-arm64/$path" "build/macos-x86_64/$path" -output "build/macos-universal/$program"
done

# stage BUILD-DIR PLATFORM: installs into a fresh folder, adds README and LICENSE, packs it.
stage() {
  local build=$1 platform=$2
  local base="$name-$version-$platform"
  local root="build/dist/$base"
  rm -rf "$root" "$root.tar.gz"
  cmake --install "$build" --prefix "$root" >/dev/null
  cp packaging/README "$root/README"
  cp LICENSE "$root/LICENSE"
  if [ "$platform" = macos-universal ]; then
    for program in "${programs[@]}"; do cp "build/macos-universal/$program" "$root/bin/$program"; done
  fi
  tar -C build/dist --owner=0 --group=0 --numeric-owner --sort=name -czf "$root.tar.gz" "$base"
  echo "package: $root.tar.gz"
}
mkdir -p build/dist
stage build/macos-arm64 macos-universal
stage build/release "linux-$(uname -m)" # linux-x86_64 on the CI machines
