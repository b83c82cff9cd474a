// The exact description texts of PreconditionError and UsageError.
#include "Errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using ToolCommon::PreconditionError;
using ToolCommon::UsageError;

namespace {

const std::string kAddress = TOOLCOMMON_ISSUE_TRACKER_URL;

TEST(PreconditionErrorTest, DescriptionFramesFileLineAndMessage) {
    struct Case {
        std::string message;
        std::uint64_t line;
        std::string expectedMiddle;
    };
    const Case cases[] = {
        {"Not enough arguments", 7, "tools/corvelle/Corvelle:7: Not enough arguments"},
        {"", 12, "tools/corvelle/Corvelle:12: "},
        {"two\nlines", 0, "tools/corvelle/Corvelle:0: two\nlines"},
        {"max", std::numeric_limits<std::uint64_t>::max(), "tools/corvelle/Corvelle:18446744073709551615: max"},
    };
    for (const auto& c : cases) {
        const PreconditionError error(c.message, "tools/corvelle/Corvelle", c.line);
        EXPECT_EQ(error.errorDescription(), "Internal precondition failure:\n" + c.expectedMiddle +
                                                "\nPlease file a bug report at " + kAddress);
        EXPECT_STREQ(error.what(), error.errorDescription().c_str());
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.file(), "tools/corvelle/Corvelle");
    }
}

TEST(PreconditionErrorTest, DescriptionEndsWithAddressAndNoLineFeed) {
    const PreconditionError error("m", "f", 1);
    const std::string& text = error.errorDescription();
    ASSERT_GE(text.size(), kAddress.size());
    EXPECT_EQ(text.substr(text.size() - kAddress.size()), kAddress);
    EXPECT_NE(text.back(), '\n');
}

TEST(PreconditionErrorTest, KeepsTheFileWhenItsSourceChangesOrEnds) {
    std::string file = "tools/corvelle/Corvelle";
    const PreconditionError error("m", file, 3);
    file.assign(file.size(), 'x');
    file.clear();
    file.shrink_to_fit();
    EXPECT_EQ(error.file(), "tools/corvelle/Corvelle");
}

TEST(UsageErrorTest, DescriptionIsTheMessageUnchanged) {
    EXPECT_EQ(UsageError("").errorDescription(), "");
    EXPECT_STREQ(UsageError("wrong use\n").what(), "wrong use\n");
}

} // namespace
