// The stub's error texts: a text given whole stays as it is, and a failed call's context is
// followed by the platform's reason for its error number.
#include "Messages.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using Brassard::StubError;

TEST(StubError, TextIsTheContextAndThePlatformsReason) {
    // The reasons are the platform's texts, which macOS words as Linux's C library does for these.
    struct MessageCase {
        std::string context;
        int errorNumber;
        std::string text;
    };
    const MessageCase cases[] = {
        {"cannot read response file '/r'", ENOENT, "cannot read response file '/r': No such file or directory"},
        {"cannot start '/x/swiftc'", EACCES, "cannot start '/x/swiftc': Permission denied"},
        {"cannot read output file map '/m'", ENOMEM, "cannot read output file map '/m': Cannot allocate memory"},
    };
    for (const auto& c : cases) {
        const StubError error(c.context, c.errorNumber);
        EXPECT_EQ(std::string(error.what()), c.text);
        EXPECT_EQ(error.code(), std::error_code(c.errorNumber, std::generic_category()));
    }
}

TEST(StubError, TextGivenWholeIsKeptAndCarriesNoErrorNumber) {
    const StubError error("cannot read response file '/dev/zero': larger than 512 MiB");
    EXPECT_STREQ(error.what(), "cannot read response file '/dev/zero': larger than 512 MiB");
    EXPECT_FALSE(error.code());
}

} // namespace
