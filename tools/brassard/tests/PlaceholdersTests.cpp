// touch on real files, the code-point cut of the whole-module base, and the companion names.
#include "Placeholders.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using Brassard::companionPath;
using Brassard::createEmptyFile;
using Brassard::dropLastCharacters;
using Brassard::touch;
using namespace TestSupport;

namespace {

// Far enough in the past that a refreshed time can't be mistaken for the one set here.
constexpr std::time_t kLongAgo = 1000000000; // 2001

TEST(Touch, CreatesAMissingFileEmpty) {
    const TemporaryFolder dir;
    touch(dir / "new.d");
    ASSERT_TRUE(std::filesystem::exists(dir / "new.d"));
    EXPECT_EQ(readFile(dir / "new.d"), "");
}

// The old times are set after writing, because writing would refresh the modification time again.
// The times are read back before the contents, since reading a file may move its access time and
// spoil the exact comparison.
TEST(Touch, RefreshesOnlyTheModificationTimeAndKeepsContents) {
    const TemporaryFolder dir;
    writeFile(dir / "old.d", "kept contents\n");
    setFileTimes(dir / "old.d", {kLongAgo, kLongAgo});
    // Taken before the touch and in whole seconds, so a touch within the same second gives an
    // equal value; hence "at least" below rather than "greater".
    const std::time_t before = std::time(nullptr);
    touch(dir / "old.d");
    const FileTimes times = fileTimes(dir / "old.d");
    EXPECT_GE(times.modified, before);
    EXPECT_EQ(times.accessed, kLongAgo);
    EXPECT_EQ(readFile(dir / "old.d"), "kept contents\n");
}

TEST(Touch, RefreshesAFolder) {
    const TemporaryFolder dir;
    std::filesystem::create_directory(dir / "sub");
    setFileTimes(dir / "sub", {kLongAgo, kLongAgo});
    touch(dir / "sub");
    EXPECT_GT(fileTimes(dir / "sub").modified, kLongAgo);
}

// The times are read through the target's own path, so a touch that changed just the link itself
// would fail here.
TEST(Touch, RefreshesTheTargetOfASymbolicLink) {
    const TemporaryFolder dir;
    writeFile(dir / "target", "x");
    setFileTimes(dir / "target", {kLongAgo, kLongAgo});
    std::filesystem::create_symlink(dir / "target", dir / "link");
    touch(dir / "link");
    EXPECT_GT(fileTimes(dir / "target").modified, kLongAgo);
    EXPECT_EQ(readFile(dir / "target"), "x");
}

TEST(Touch, PassesSilentlyOverFilesThatCannotBeCreated) {
    const TemporaryFolder dir;
    writeFile(dir / "plain", "");
    const std::string cases[] = {
        dir / "missing/folder/x.d",  // no such folder, and none is made
        dir / "plain/x.d",           // a file where a folder should be
        dir / "dangling",            // a symbolic link to a missing folder
    };
    // The array above holds path text alone, so the link may be made after it, as long as that is
    // before the loop. Its target's folder is missing, so creating a file through it fails.
    std::filesystem::create_symlink(dir / "nowhere/x", dir / "dangling");
    for (const std::string& path : cases) EXPECT_NO_THROW(touch(path)) << path;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

// False covers two outcomes: the file is already there, with its contents left alone, or it can't
// be made because a parent is missing or is a plain file.
TEST(CreateEmptyFile, IsTrueOnlyWhenItCreatedTheFile) {
    const TemporaryFolder dir;
    writeFile(dir / "plain", "kept");
    EXPECT_TRUE(createEmptyFile(dir / "new"));
    EXPECT_EQ(readFile(dir / "new"), "");
    EXPECT_FALSE(createEmptyFile(dir / "new"));
    EXPECT_FALSE(createEmptyFile(dir / "plain"));
    EXPECT_EQ(readFile(dir / "plain"), "kept");
    EXPECT_FALSE(createEmptyFile(dir / "missing/x.d"));
    EXPECT_FALSE(createEmptyFile(dir / "plain/x.d"));
}

TEST(DropLastCharacters, CountsCodePointsNotBytes) {
    // Text, count, expected result. "-OutputFileMap.json" is 19 characters, which leaves "/d/App";
    // the alphabet name has 34, so 34 - 19 = 15 stay. A count that reaches or exceeds the length
    // gives an empty string. In the row ending in ".jso", the two-byte character plus 18 ASCII
    // ones make 19 characters but 20 bytes, so a cut by bytes would leave half a character behind.
    // Count 0 returns the text unchanged, zero bytes included.
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"/d/App-OutputFileMap.json", 19, "/d/App"},
        {"/d/abcdefghijklmnopqrstuvwxyz.json", 19, "/d/abcdefghijkl"},
        {"short", 19, ""},
        {"", 19, ""},
        {"exactly-nineteen-ch", 19, ""},
        {"/d/\xC3\xA4pp" + std::string("\xC3\xA9", 2) + "-OutputFileMap.jso", 19, "/d/\xC3\xA4pp"},
        {"/d/" + std::string(19 * 3, '\0'), 0, "/d/" + std::string(19 * 3, '\0')},
        {"/d/x\xE2\x82\xAC\xF0\x9F\x98\x80", 2, "/d/x"},
        {"/d/x\xE2\x82\xAC\xF0\x9F\x98\x80", 1, "/d/x\xE2\x82\xAC"},
    };
    for (const auto& [text, count, expected] : cases) {
        EXPECT_EQ(dropLastCharacters(text, count), expected) << text;
    }
    // Nineteen three-byte characters after the folder: exactly those go.
    std::string euros;
    // 19 characters of 3 bytes are 57 bytes; a cut of 19 bytes would leave 38 of them.
    for (int i = 0; i < 19; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(dropLastCharacters("/d/App" + euros, 19), "/d/App");
}

// Just the last extension of the file name is replaced: a dot in a folder name doesn't count, and
// a leading dot, as in ".hidden", starts a name and not an extension.
TEST(CompanionPath, ReplacesOrAddsTheExtension) {
    const std::tuple<std::string, std::string> cases[] = {
        {"/o/M.swiftmodule", "/o/M.swiftdoc"},
        {"/o/M", "/o/M.swiftdoc"},
        {"/o/M.x.swiftmodule", "/o/M.x.swiftdoc"},
        {"/o.d/M", "/o.d/M.swiftdoc"},
        {"/o/.hidden", "/o/.hidden.swiftdoc"},
        {"M.swiftmodule", "M.swiftdoc"},
    };
    for (const auto& [module, expected] : cases) EXPECT_EQ(companionPath(module, "swiftdoc"), expected) << module;
}

} // namespace
