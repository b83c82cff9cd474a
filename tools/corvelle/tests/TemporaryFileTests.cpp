// Scratch files' names: a fresh upper-case version-4 UUID each, all in one temporary folder, and
// nothing made on disk until the owner writes there.
#include "TemporaryFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace {

TEST(TemporaryFileTest, NamesAreUpperCaseVersion4UUIDsInOneFolder) {
    const Corvelle::TemporaryFile first, second;
    EXPECT_NE(first.url(), second.url());
    EXPECT_EQ(first.url().parent_path(), second.url().parent_path());
    // 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
    const std::string name = first.url().filename().string();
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
    EXPECT_FALSE(std::filesystem::exists(first.url()));
}

} // namespace
