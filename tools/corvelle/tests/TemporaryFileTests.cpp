// Scratch files' names: a fresh upper-case version-4 UUID each, all in one temporary folder, and
// nothing made on disk until the owner writes there; a folder that cannot be found fails naming it.
#include "TemporaryFile.hpp"

#include "Errors.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

TEST(TemporaryFileTest, NamesAreUpperCaseVersion4UUIDsInOneFolder) {
    const Corvelle::TemporaryFile first, second;
    const std::filesystem::path firstPath(first.url()), secondPath(second.url());
    EXPECT_NE(firstPath, secondPath);
    EXPECT_EQ(firstPath.parent_path(), secondPath.parent_path());
    // 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
    const std::string name = firstPath.filename().string();
    // Four hyphens and 32 digits make 36. A wrong length ends the test here, before the fixed
    // indexes 14 and 19 are read.
    ASSERT_EQ(name.size(), 36u) << name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Each hyphen follows its group: 8, then 8+1+4 = 13, 18 and 23, which leaves 12 digits up
        // to index 35.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(name[i], '-') << name;
        } else {
            EXPECT_NE(std::string_view("0123456789ABCDEF").find(name[i]), std::string_view::npos) << name;
        }
    }
    EXPECT_EQ(name[14], '4') << name;
    // Index 19 opens the fourth group; its top two bits are binary 10, so the digit runs from 1000
    // (8) to 1011 (B).
    EXPECT_NE(std::string_view("89AB").find(name[19]), std::string_view::npos) << name;
    EXPECT_FALSE(std::filesystem::exists(firstPath));
}

TEST(TemporaryFileTest, RelativeFolderInAWorkingDirectoryThatIsGoneFailsNamingIt) {
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer; afterwards `saved` is only compared with
    // null, to tell an unset variable from an empty one.
    const std::string previousFolder = saved == nullptr ? "" : saved;
    // Must be asked before the removal below, after which the working directory has no path to
    // return.
    const std::filesystem::path previousDirectory = std::filesystem::current_path();
    const TestSupport::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "gone");
    std::filesystem::current_path(folder / "gone");
    std::filesystem::remove(folder / "gone");
    ::setenv("TMPDIR", "scratch", 1);
    try {
        const Corvelle::TemporaryFile file;
        // Non-fatal, so the directory and TMPDIR are still restored below.
        ADD_FAILURE() << "a scratch file " << file.url();
    } catch (const ToolCommon::FileError& error) {
        EXPECT_EQ(std::string(error.what()), "filesystem error: cannot make absolute path: No such file or directory [scratch]");
    }
    std::filesystem::current_path(previousDirectory);
    if (saved == nullptr) {
        ::unsetenv("TMPDIR");
    } else {
        ::setenv("TMPDIR", previousFolder.c_str(), 1);
    }
}

} // namespace
