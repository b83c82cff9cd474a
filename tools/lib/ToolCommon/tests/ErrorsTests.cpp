// The exact description texts of the library's error values.
#include "Errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>

using ToolCommon::FileError;
using ToolCommon::PreconditionError;
using ToolCommon::SystemError;
using ToolCommon::UsageError;

namespace {

// Held as a std::string so that it can be joined to literals with `+` and its length taken below.
const std::string kAddress = TOOLCOMMON_ISSUE_TRACKER_URL;

// The description has three lines: a fixed heading, then "file:line: message", then the request
// with the address. The file name appears as given, and the accessors must return the parts
// unframed.
TEST(PreconditionErrorTest, DescriptionFramesFileLineAndMessage) {
    struct Case {
        std::string message;
        std::uint64_t line;
        std::string expectedMiddle;
    };
    // The edges of each part: an empty message still leaves the colon and blank after the line
    // number, a line feed inside a message is kept, and the line number prints in full from 0 up
    // to the largest 64-bit value.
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
        // `what()` and `errorDescription()` must agree, since a handler that knows only
        // std::exception sees just the former.
        EXPECT_STREQ(error.what(), error.errorDescription().c_str());
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.file(), "tools/corvelle/Corvelle");
    }
}

TEST(PreconditionErrorTest, DescriptionEndsWithAddressAndNoLineFeed) {
    const PreconditionError error("m", "f", 1);
    const std::string& text = error.errorDescription();
    // Must stop the test when it fails: for a text shorter than the address the subtraction below
    // would wrap around, and `substr` would throw out_of_range instead of giving a readable
    // failure.
    ASSERT_GE(text.size(), kAddress.size());
    EXPECT_EQ(text.substr(text.size() - kAddress.size()), kAddress);
    EXPECT_NE(text.back(), '\n');
}

// Unlike a precondition failure, a usage error gets no frame: an empty message stays empty, and a
// line feed at its end is neither removed nor doubled.
TEST(UsageErrorTest, DescriptionIsTheMessageUnchanged) {
    EXPECT_EQ(UsageError("").errorDescription(), "");
    EXPECT_STREQ(UsageError("wrong use\n").what(), "wrong use\n");
}

// The reasons are the platform's texts, which macOS words as Linux's C library does for these.
TEST(SystemErrorTest, DescriptionIsTheContextAndThePlatformsReason) {
    struct Case {
        std::string context;
        int errorNumber;
        std::string description;
    };
    // The separator does not depend on the context, so an empty one gives ": Permission denied"
    // with the colon in front.
    const Case cases[] = {
        {"cannot start /p/tool", ENOENT, "cannot start /p/tool: No such file or directory"},
        {"cannot make a pipe", EMFILE, "cannot make a pipe: Too many open files"},
        {"", EACCES, ": Permission denied"},
    };
    for (const auto& c : cases) {
        // The two constructors must build equal errors: an errno value passed as a number has to
        // end up in the generic category, because comparing error codes compares the category as
        // well as the value.
        const SystemError fromNumber(c.context, c.errorNumber);
        const SystemError fromCode(c.context, std::error_code(c.errorNumber, std::generic_category()));
        // Goes through pointers, so the checks run on the two errors themselves and not on copies.
        for (const SystemError* error : {&fromNumber, &fromCode}) {
            EXPECT_EQ(error->errorDescription(), c.description);
            EXPECT_STREQ(error->what(), c.description.c_str());
            EXPECT_EQ(error->context(), c.context);
            EXPECT_EQ(error->code(), std::error_code(c.errorNumber, std::generic_category()));
        }
    }
}

TEST(FileErrorTest, DescriptionFramesContextReasonAndPathAsGiven) {
    struct Case {
        std::string context;
        std::filesystem::path path;
        int errorNumber;
        std::string description;
    };
    // The path stands between the brackets byte for byte. Quotes in it are not escaped, as they
    // would be if a std::filesystem::path were streamed, and a relative path is not made absolute.
    // An empty path that was passed in still gives "[]".
    const Case cases[] = {
        {"cannot open", "/f/list", ENOENT, "filesystem error: cannot open: No such file or directory [/f/list]"},
        {"cannot create directories", "/s/v5/records", ENOTDIR,
         "filesystem error: cannot create directories: Not a directory [/s/v5/records]"},
        {"cannot write", "relative/with \"quotes\"", ENOSPC,
         "filesystem error: cannot write: No space left on device [relative/with \"quotes\"]"},
        {"cannot open", "", ENOENT, "filesystem error: cannot open: No such file or directory []"},
    };
    for (const auto& c : cases) {
        const FileError fromNumber(c.context, c.path, c.errorNumber);
        const FileError fromCode(c.context, c.path, std::error_code(c.errorNumber, std::generic_category()));
        for (const FileError* error : {&fromNumber, &fromCode}) {
            EXPECT_EQ(error->errorDescription(), c.description);
            EXPECT_STREQ(error->what(), c.description.c_str());
            EXPECT_EQ(error->context(), c.context);
            EXPECT_EQ(error->path(), c.path);
            EXPECT_EQ(error->code(), std::error_code(c.errorNumber, std::generic_category()));
        }
    }
}

// The constructor used decides about the brackets, not the path's content: an empty path passed
// explicitly gives "[]" in the cases above, while this constructor gives none. `path()` is empty
// either way and cannot tell the two apart.
TEST(FileErrorTest, WithoutAPathTheDescriptionHasNoBrackets) {
    const FileError error("cannot get current path", std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(error.errorDescription(), "filesystem error: cannot get current path: No such file or directory");
    EXPECT_EQ(error.path(), std::filesystem::path());
}

TEST(FileErrorTest, IsCaughtAsASystemError) {
    try {
        // Thrown as the derived type and caught by reference to the base, so nothing is sliced
        // off: `what()` still carries the file error's frame and path, and handlers for
        // SystemError cover file errors too.
        throw FileError("cannot read", "/p", EISDIR);
    } catch (const SystemError& error) {
        // Comparing with std::errc matches by meaning, so a handler can test for a condition
        // without naming an errno value.
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
        EXPECT_STREQ(error.what(), "filesystem error: cannot read: Is a directory [/p]");
    }
}

} // namespace
