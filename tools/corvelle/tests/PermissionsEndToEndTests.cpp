// The permission repair of the records folder after a successful import: every folder 0755,
// everything else 0644, links left alone, the folder itself untouched.
#include "DriverFixture.hpp"

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using PermissionsTest = DriverTest;

TEST_F(PermissionsTest, EveryItemBelowTheRecordsFolderGetsItsFixedMode) {
    struct Item {
        std::string path;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // Parents come before their contents, so modes can be set in this order.
    const Item items[] = {
        {"a.idx", false, 0444, 0644},
        {"b.idx", false, 0755, 0644},
        {"c.idx", false, 0600, 0644},
        {".hidden", false, 0400, 0644},
        {"sub", true, 0700, 0755},
        {"sub/deeper", true, 0711, 0755},
        {"sub/deeper/d.idx", false, 0666, 0644},
        {".hiddenfolder", true, 0700, 0755},
        {".hiddenfolder/e.idx", false, 0444, 0644},
        {"readonly", true, 0555, 0755},
        {"readonly/f.idx", false, 0444, 0644},
    };
    for (const auto& item : items) {
        if (item.folder) {
            makeFolder("DataStore/v5/records/" + item.path);
        } else {
            writeFile("DataStore/v5/records/" + item.path, "data");
        }
    }
    for (auto it = std::rbegin(items); it != std::rend(items); ++it) {
        fs::permissions(recordsFolder() / it->path, fs::perms(it->before));
    }
    fs::permissions(recordsFolder(), fs::perms(0700));

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    for (const auto& item : items) {
        EXPECT_EQ(modeOf(recordsFolder() / item.path), item.after) << item.path;
    }
    EXPECT_EQ(modeOf(recordsFolder()), 0700u);
    EXPECT_EQ(readFile(recordsFolder() / "a.idx"), "data");
}

TEST_F(PermissionsTest, EmptyRecordsFolderIsFine) {
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_TRUE(fs::is_empty(recordsFolder()));
}

TEST_F(PermissionsTest, LinksAreNeitherFollowedNorDescended) {
    const auto outsideFile = writeFile("outside/file", "x");
    const auto outsideFolder = makeFolder("outside/folder");
    writeFile("outside/folder/inner", "y");
    fs::permissions(outsideFile, fs::perms(0400));
    fs::permissions(outsideFolder / "inner", fs::perms(0400));
    fs::permissions(outsideFolder, fs::perms(0700));
    makeFolder("DataStore/v5/records");
    fs::create_symlink(outsideFile, recordsFolder() / "file-link");
    fs::create_directory_symlink(outsideFolder, recordsFolder() / "folder-link");

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(modeOf(outsideFile), 0400u);
    EXPECT_EQ(modeOf(outsideFolder), 0700u);
    EXPECT_EQ(modeOf(outsideFolder / "inner"), 0400u);
}

} // namespace
} // namespace EndToEnd
