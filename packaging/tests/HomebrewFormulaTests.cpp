// The Homebrew formula that packaging/homebrew-formula.sh writes: valid Ruby (ruby -c) naming the
// archive's address and checksum, installing what the archives hold, its test asking for versions.
#include "ChildRun.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kScript = FORMULA_SCRIPT;
const std::string kRuby = RUBY; // empty when CMake found none

// Runs `program` with `arguments` in `folder`, with the system's PATH (sha256sum, cut).
TestSupport::RunResult run(const fs::path& program, const std::vector<std::string>& arguments,
                           const TestSupport::TemporaryFolder& folder) {
    // The script and Ruby are started by the paths the build supplied, so this PATH only has to
    // find the tools that the script and the shell command call by name.
    return TestSupport::runToEnd({program, arguments}, {{"PATH=/usr/bin:/bin"}, folder.path()});
}

// Runs the script on a small text file, which is enough because the checksum depends only on the
// bytes. The formula is taken from standard output, then checked once as Ruby and once as text.
TEST(HomebrewFormula, IsRubyThatNamesTheArchiveItsChecksumAndEveryFileItInstalls) {
    ASSERT_FALSE(kRuby.empty()) << "no ruby found when the build was configured: scripts/setup.sh installs it";
    const TestSupport::TemporaryFolder folder;
    const fs::path archive = TestSupport::writeFile(folder / "xcode-bazel-tools-1.2.3-macos-universal.tar.gz", "not really an archive");
    const std::string url = "https://example.org/releases/v1.2.3/" + archive.filename().string();
    const TestSupport::RunResult written = run(kScript, {"1.2.3", url, archive.string(), "https://example.org/tools"}, folder);
    // Stops the test here on failure, since every later check reads the formula this run printed.
    ASSERT_EQ(written.exitStatus, 0) << written.standardError;
    const std::string& formula = written.standardOutput;
    TestSupport::writeFile(folder / "xcode-bazel-tools.rb", formula);

    // With -c Ruby only parses the file and never runs it, so the Formula class need not exist
    // here.
    const TestSupport::RunResult check = run(kRuby, {"-c", (folder / "xcode-bazel-tools.rb").string()}, folder);
    EXPECT_EQ(check.exitStatus, 0) << check.standardError;
    EXPECT_EQ(check.standardOutput, "Syntax OK\n");

    // sha256 of "not really an archive", as sha256sum computes it.
    const TestSupport::RunResult sum = run("/bin/sh", {"-c", "sha256sum -- \"$0\" | cut -d ' ' -f 1", archive.string()}, folder);
    // Each entry ends with its line feed, so nothing may follow it on its line. The checksum is
    // cut to 64 characters, the length of a SHA-256 in hexadecimal, which drops the line feed
    // after it. In the last entry "\\n" and #{version} must reach the formula literally, for Ruby
    // to interpret.
    const std::vector<std::string> lines = {
             "class XcodeBazelTools < Formula\n",
             "  homepage \"https://example.org/tools\"\n",
             "  url \"" + url + "\"\n",
             "  version \"1.2.3\"\n",
             "  sha256 \"" + sum.standardOutput.substr(0, 64) + "\"\n",
             "  depends_on macos: :monterey\n",
             "    bin.install \"bin/corvelle\", \"bin/brassard\", \"bin/corvelle-phase\"\n",
             "    man1.install \"share/man/man1/corvelle.1\", \"share/man/man1/brassard.1\"\n",
             "    assert_equal \"corvelle #{version}\\n\", shell_output(\"#{bin}/corvelle --version\")\n",
    };
    // Each line is searched for on its own, so their order in the formula is not checked.
    for (const auto& line : lines) {
        EXPECT_NE(formula.find(line), std::string::npos) << "the formula lacks: " << line << formula;
    }
}

// The values land inside double-quoted Ruby strings, where a quote ends the string, #{...} runs
// code and a final backslash escapes the closing quote. There is one case for each, then one for a
// missing archive.
TEST(HomebrewFormula, RefusesValuesThatWouldBeRubyCodeAndAMissingArchive) {
    const TestSupport::TemporaryFolder folder;
    // This archive exists, so the first three cases can be refused only for their text.
    const fs::path archive = TestSupport::writeFile(folder / "a.tar.gz", "x");
    // The arguments stand in the script's order: version, archive address, archive path, homepage.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"1.0", "https://e.org/a\".tar.gz", archive.string(), "https://e.org"},
         "homebrew-formula: \"https://e.org/a\".tar.gz\" cannot stand in the formula\n"},
        {{"1.0", "https://e.org/a.tar.gz", archive.string(), "https://e.org/#{system}"},
         "homebrew-formula: \"https://e.org/#{system}\" cannot stand in the formula\n"},
        {{"1.0\\", "https://e.org/a.tar.gz", archive.string(), "https://e.org"},
         "homebrew-formula: \"1.0\\\" cannot stand in the formula\n"},
        {{"1.0", "https://e.org/a.tar.gz", (folder / "missing.tar.gz").string(), "https://e.org"},
         "homebrew-formula: no archive at " + (folder / "missing.tar.gz").string() + "\n"},
    };
    for (const auto& c : cases) {
        // Names the failing case; the checks below are EXPECTs, so the remaining cases still run.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const TestSupport::RunResult written = run(kScript, c.arguments, folder);
        EXPECT_EQ(written.exitStatus, 1);
        // The formula goes to standard output, so a refusal must leave that empty and explain
        // itself on standard error alone.
        EXPECT_EQ(written.standardOutput, "");
        EXPECT_EQ(written.standardError, c.message);
    }
}

} // namespace
