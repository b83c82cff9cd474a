// Scratch files' names: a fresh upper-case version-4 UUID each, all in one temporary folder, and
// nothing made on disk until the owner writes there; a folder that cannot be found fails naming it;
// the storage held past the name's removal.
#include "TemporaryFile.hpp"

#include "Errors.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(TemporaryFileTest, NamesAreUpperCaseVersion4UUIDsInOneFolder) {
    const Corvelle::TemporaryFile first, second;
    const std::filesystem::path firstPath(first.url()), secondPath(second.url());
    EXPECT_NE(firstPath, secondPath);
    EXPECT_EQ(firstPath.parent_path(), secondPath.parent_path());
    // 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
    const std::string name = firstPath.filename().string();
    ASSERT_EQ(name.size(), 36u) << name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(name[i], '-') << name;
        } else {
            EXPECT_NE(std::string_view("0123456789ABCDEF").find(name[i]), std::string_view::npos) << name;
        }
    }
    EXPECT_EQ(name[14], '4') << name;
    EXPECT_NE(std::string_view("89AB").find(name[19]), std::string_view::npos) << name;
    EXPECT_FALSE(std::filesystem::exists(firstPath));
}

TEST(TemporaryFileTest, RelativeFolderInAWorkingDirectoryThatIsGoneFailsNamingIt) {
    const char* saved = std::getenv("TMPDIR");
    const std::string previousFolder = saved == nullptr ? "" : saved;
    const std::filesystem::path previousDirectory = std::filesystem::current_path();
    const TestSupport::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "gone");
    std::filesystem::current_path(folder / "gone");
    std::filesystem::remove(folder / "gone");
    ::setenv("TMPDIR", "scratch", 1);
    try {
        const Corvelle::TemporaryFile file;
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


enum class AtTheName { file, nothing, fifo, linkToAFile };

struct HoldCase {
    const char* name;
    AtTheName at;
    bool held; // a descriptor is had
};

class TemporaryFileHoldTest : public ::testing::TestWithParam<HoldCase> {};

// Held storage: a written file can still be read through the descriptor once its name is gone; a
// FIFO is held without waiting for a writer; nothing, or a link, gives no descriptor (no link is
// followed); the name is removed in every case.
TEST_P(TemporaryFileHoldTest, TheNameGoesAndOnlyAFileOrFIFOIsHeld) {
    const HoldCase& example = GetParam();
    const TestSupport::TemporaryFolder temporary;
    const std::filesystem::path outside = temporary / "outside";
    {
        std::FILE* file = std::fopen(outside.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("kept\n", file);
        std::fclose(file);
    }
    Platform::FileDescriptor held;
    std::string url;
    {
        const Corvelle::TemporaryFile scratch;
        url = scratch.url();
        switch (example.at) {
        case AtTheName::file: std::filesystem::copy_file(outside, url); break;
        case AtTheName::nothing: break;
        case AtTheName::fifo: ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0); break;
        case AtTheName::linkToAFile: std::filesystem::create_symlink(outside, url); break;
        }
        held = scratch.holdStorage();
    }
    EXPECT_EQ(static_cast<bool>(held), example.held);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(url)));
    if (example.at == AtTheName::file) {
        char bytes[16] = {};
        EXPECT_EQ(::pread(held.get(), bytes, sizeof bytes, 0), 5);
        EXPECT_EQ(std::string(bytes), "kept\n");
    }
    if (held) EXPECT_EQ(::fcntl(held.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

INSTANTIATE_TEST_SUITE_P(Names, TemporaryFileHoldTest,
                         ::testing::Values(HoldCase{"AWrittenFile", AtTheName::file, true},
                                           HoldCase{"Nothing", AtTheName::nothing, false},
                                           HoldCase{"AFIFO", AtTheName::fifo, true},
                                           HoldCase{"ALinkToAFile", AtTheName::linkToAFile, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
