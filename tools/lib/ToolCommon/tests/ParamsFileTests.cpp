// parseParamsFile: one argument per line exactly as read, and the reading errors unchanged.
#include "ParamsFile.hpp"

#include "Errors.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace {

using ToolCommon::parseParamsFile;

TEST(ParseParamsFile, TakesEachLineAsOneArgumentUnchanged) {
    struct Case {
        std::string bytes;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"  two words  \n\t\n", {"  two words  ", "\t"}},
        {"\"quoted\"\n'single'\nback\\slash\n", {"\"quoted\"", "'single'", "back\\slash"}},
        {"# not a comment\n", {"# not a comment"}},
        {"@nested\n", {"@nested"}},
        {"crlf\r\n", {"crlf\r"}},
        {"a\nlast without line feed", {"a"}},
    };
    const TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        const auto path = folder.write("params" + std::to_string(index++), c.bytes);
        EXPECT_EQ(parseParamsFile(path.string()), c.arguments) << c.bytes;
    }
}

TEST(ParseParamsFile, MissingFileFailsWithThePlatformErrorNamingIt) {
    const TemporaryFolder folder;
    const std::string path = (folder.path() / "missing").string();
    try {
        parseParamsFile(path);
        FAIL() << "read a missing file";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), path);
    }
}

TEST(ParseParamsFile, InvalidUTF8FailsWithThePreconditionError) {
    const TemporaryFolder folder;
    const auto path = folder.write("params", "ok\n\xC3\x28\n");
    try {
        parseParamsFile(path.string());
        FAIL() << "accepted invalid UTF-8";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "\"" + path.string() + "\": Invalid (non-UTF8) data");
    }
}

} // namespace
