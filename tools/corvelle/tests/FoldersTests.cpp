// The records folder's creation: missing parents are made, an existing folder or a link to one is
// fine, and anything else in the way fails naming the folder asked for, in the driver's own words.
#include "Folders.hpp"

#include "Errors.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs Corvelle::createFolders on real folders and links inside a temporary folder, first on paths
// that must end up as directories, then on paths that must throw ToolCommon::FileError. The
// accepted paths share one folder and run in order, so each meets what the earlier ones left, and
// "link/v5/records" is made inside the link's target. The failing paths are checked by their whole
// message.
TEST(CreateFoldersTest, MakesMissingParentsAndAcceptsAFolderOrALinkToOne) {
    const TestSupport::TemporaryFolder folder;
    fs::create_directories(folder / "existing/v5/records");
    fs::create_directory(folder / "target");
    fs::create_directory_symlink(folder / "target", folder / "link");
    for (const char* relative : {"new/store/v5/records", "existing/v5/records", "existing/v5/../v6", "link",
                                 "link/v5/records", "./dotted/./v5/records"}) {
        SCOPED_TRACE(relative);
        EXPECT_NO_THROW(Corvelle::createFolders(folder / relative));
        // Follows links, so "link" passes although the entry itself is a symlink.
        EXPECT_TRUE(fs::is_directory(folder / relative));
    }
}

TEST(CreateFoldersTest, SomethingInTheWayFailsNamingTheFolderAskedFor) {
    const TestSupport::TemporaryFolder folder;
    TestSupport::writeFile(folder / "file", "x");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    struct Case {
        std::string relative;
        std::string reason;
    };
    const Case cases[] = {
        {"file", "Not a directory"},
        {"file/v5/records", "Not a directory"},
        {"dangling", "File exists"},
        {std::string(300, 'n') + "/v5/records", "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const fs::path path = folder / c.relative;
        try {
            Corvelle::createFolders(path);
            // Reached only when nothing was thrown; an exception of another type leaves the try
            // block and fails the test too.
            ADD_FAILURE() << "made " << path;
        } catch (const ToolCommon::FileError& error) {
            // The path is the whole one asked for, not the part in the way: "file/v5/records" is
            // reported in full although "file" is what blocks it.
            EXPECT_EQ(std::string(error.what()),
                      "filesystem error: cannot create directories: " + c.reason + " [" + path.string() + "]");
        }
    }
    // Creating through the dangling link would have made its target.
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

} // namespace
