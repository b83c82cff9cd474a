#!/usr/bin/env bash
# Writes on standard output the Homebrew formula of a macOS archive that scripts/package.sh made:
# it installs both programs, the phase script and the manual pages, and its test asks for versions.
# Usage: packaging/homebrew-formula.sh VERSION URL ARCHIVE HOMEPAGE (ARCHIVE: the file URL names)
set -euo pipefail

[ "$#" -eq 4 ] || { echo "usage: $0 VERSION URL ARCHIVE HOMEPAGE" >&2; exit 2; }
version=$1 url=$2 archive=$3 homepage=$4
[ -f "$archive" ] || { echo "homebrew-formula: no archive at $archive" >&2; exit 1; }
# Each value goes between double quotes in Ruby, where a quote, a backslash or "#{" would be code.
for value in "$version" "$url" "$homepage"; do
  case $value in
    *[\"\\]* | *'#{'* | '') echo "homebrew-formula: \"$value\" cannot stand in the formula" >&2; exit 1 ;;
  esac
done
sha256=$(sha256sum -- "$archive" | cut -d ' ' -f 1)

cat <<FORMULA
# Homebrew formula of the Xcode-Bazel helper tools $version, written by scripts/package.sh beside
# the archives. Install with: brew install --formula ./xcode-bazel-tools.rb
class XcodeBazelTools < Formula
  desc "Import Bazel's index stores into Xcode's index, and stand in for swiftc"
  homepage "$homepage"
  url "$url"
  version "$version"
  sha256 "$sha256"
  license "Apache-2.0"

  depends_on macos: :monterey

  def install
    bin.install "bin/corvelle", "bin/brassard", "bin/corvelle-phase"
    man1.install "share/man/man1/corvelle.1", "share/man/man1/brassard.1"
  end

  test do
    assert_equal "corvelle #{version}\n", shell_output("#{bin}/corvelle --version")
    assert_equal "brassard #{version}\n", shell_output("#{bin}/brassard --brassard-version")
  end
end
FORMULA
