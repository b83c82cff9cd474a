// The developer directory found in an SDK path, as the leftmost lazy search would find it.
#include "PreviewThunk.hpp"

#include <gtest/gtest.h>

using Brassard::developerDirFromSdkPath;

namespace {

// Each row gives an SDK path and the prefix expected from it, or nullopt where there is no match.
// The marker is case-sensitive and needs a slash after it, so a path that ends in "Developer" and
// one with "Developers" both find nothing. With two markers in a path the first one wins.
TEST(DeveloperDirFromSdkPath, ShortestPrefixEndingInContentsDeveloperFollowedBySlash) {
    // In the row where a line feed follows the first "Developer", that marker lacks its slash; the
    // search goes on to the second, and the result starts after the line feed:
    // "/B/Contents/Developer". A line feed inside the marker itself breaks the match.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/Applications/Xcode.app/Contents/Developer/Platforms/iPhoneSimulator.platform/Developer/SDKs/"
         "iPhoneSimulator.sdk",
         "/Applications/Xcode.app/Contents/Developer"},
        {"/A/Xcode.app/Contents/Developer/B/Other.app/Contents/Developer/SDKs/x.sdk", "/A/Xcode.app/Contents/Developer"},
        {"/A/Contents/Developer/Contents/Developer/x", "/A/Contents/Developer"},
        {"/A/Xcode.app/Contents/Developer/", "/A/Xcode.app/Contents/Developer"},
        {"/A/Xcode.app/Contents/Developer", std::nullopt},
        {"/Library/Developer/CommandLineTools/SDKs/MacOSX.sdk", std::nullopt},
        {"/A/contents/developer/x", std::nullopt},
        {"/A/Contents/Developers/x", std::nullopt},
        {"", std::nullopt},
        {"/Contents/Developer/", "/Contents/Developer"},
        {"relative/Contents/Developer/x", "relative/Contents/Developer"},
        // The dot stops at line terminators: the match begins where the marker's line begins.
        {"/x\n/A/Contents/Developer/y", "/A/Contents/Developer"},
        {"/x\r\n/A/Contents/Developer/y", "/A/Contents/Developer"},
        {"/x\r/A/Contents/Developer/y", "/A/Contents/Developer"},
        {"/x\v/A\f/B/Contents/Developer/y", "/B/Contents/Developer"},
        {"/x\xC2\x85/A/Contents/Developer/y", "/A/Contents/Developer"},
        {"/x\xE2\x80\xA8/A/Contents/Developer/y", "/A/Contents/Developer"},
        {"/x\xE2\x80\xA9/A/Contents/Developer/y", "/A/Contents/Developer"},
        {"/A/Contents/Developer/y\n/B/Contents/Developer/z", "/A/Contents/Developer"},
        {"/A/Contents/Developer\n/B/Contents/Developer/z", "/B/Contents/Developer"},
        {"/A/Contents/Dev\neloper/z", std::nullopt},
        {"/A/\xC3\xA4/Contents/Developer/z", "/A/\xC3\xA4/Contents/Developer"},
    };
    for (const auto& [sdk, expected] : cases) {
        // The view is turned into an owning string so that both sides of the comparison have the
        // same optional type; an empty optional stays apart from an empty string.
        const std::optional<std::string_view> found = developerDirFromSdkPath(sdk);
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, expected) << sdk;
    }
}

} // namespace
