// Recognising a version query and finding the developer directory on PATH.
#include "VersionQuery.hpp"

#include <gtest/gtest.h>

using Brassard::developerDirFromBinPath;
using Brassard::firstNonEmptyPiece;
using Brassard::isVersionQuery;

namespace {

// The option counts only as the second of exactly two elements, so {"--version", "b"} is refused
// although it holds the same texts. Letter case, a missing dash and a trailing space each refuse
// it too.
TEST(IsVersionQuery, ExactlyTwoArgumentsWithExactOption) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"b", "--version"}, true}, {{"b", "-v"}, true},          {{"b", "--VERSION"}, false},
        {{"b", "-V"}, false},       {{"b", "--version", "x"}, false}, {{"b", "-v", "-v"}, false},
        {{"b"}, false},             {{}, false},                 {{"b", "-version"}, false},
        {{"b", "--version "}, false}, {{"--version", "b"}, false},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(isVersionQuery(args), expected) << args.size();
}

TEST(FirstNonEmptyPiece, SkipsEmptyPieces) {
    // Empty pieces are passed over from the left: "::/a:/b" has two before "/a", which is the
    // answer, and "/b" is not reached. Text with nothing but colons gives no piece, as the empty
    // text does.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/a:/b", "/a"}, {"::/a:/b", "/a"}, {":/a", "/a"}, {"/a", "/a"}, {"/a:", "/a"},
        {"", std::nullopt}, {":", std::nullopt}, {":::", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        const auto piece = firstNonEmptyPiece(value);
        EXPECT_EQ(piece ? std::optional<std::string>(*piece) : std::nullopt, expected) << value;
    }
}

// The expected folder is the piece without its final "/usr/bin", and only when
// "/Contents/Developer" stands right before that. The match is on exact text: a trailing "/" or
// lower-case letters refuse it, while nothing need precede "/Contents".
TEST(DeveloperDirFromBinPath, RequiresXcodeBinSuffix) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/Applications/Xcode.app/Contents/Developer/usr/bin", "/Applications/Xcode.app/Contents/Developer"},
        {"/Contents/Developer/usr/bin", "/Contents/Developer"},
        {"/Applications/Xcode.app/Contents/Developer/usr/bin/", std::nullopt},
        {"/usr/bin", std::nullopt},
        {"/Applications/Xcode.app/Contents/Developer", std::nullopt},
        {"/A/contents/developer/usr/bin", std::nullopt},
    };
    for (const auto& [piece, expected] : cases) {
        const auto dir = developerDirFromBinPath(piece);
        EXPECT_EQ(dir ? std::optional<std::string>(*dir) : std::nullopt, expected) << piece;
    }
}

} // namespace
