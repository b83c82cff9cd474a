// The whole-file write: the path, given absolute or as a bare name, ends up holding exactly the
// new bytes with mode 0600, whatever was there (a file is replaced, a link is replaced and its
// target left alone), and nothing else is left in the folder: the hidden sibling is gone.
#include "AtomicWrite.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Before { nothing, file, linkToAFileOutside };

struct WriteCase {
    const char* name;
    bool bareName; // given as "response" from inside the folder, not as an absolute path
    Before before;
};

class AtomicWriteTest : public ::testing::TestWithParam<WriteCase> {};

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST_P(AtomicWriteTest, PathHoldsTheNewBytesAloneAndNoSiblingStays) {
    const WriteCase& example = GetParam();
    const TestSupport::TemporaryFolder temporary;
    const fs::path folder = temporary / "scratch";
    fs::create_directory(folder);
    const fs::path outside = TestSupport::writeFile(temporary / "outside", "kept\n");
    const fs::path path = folder / "response";
    if (example.before == Before::file) TestSupport::writeFile(path, "old text, longer than the new\n");
    if (example.before == Before::linkToAFileOutside) fs::create_symlink(outside, path);

    const fs::path previous = fs::current_path();
    if (example.bareName) fs::current_path(folder);
    Corvelle::writeFileAtomically(example.bareName ? std::string("response") : path.string(), "new\n");
    fs::current_path(previous);

    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(TestSupport::readFile(path), "new\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(TestSupport::readFile(outside), "kept\n");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"response"});
}

INSTANTIATE_TEST_SUITE_P(Paths, AtomicWriteTest,
                         ::testing::Values(WriteCase{"NewAbsolute", false, Before::nothing},
                                           WriteCase{"NewBareName", true, Before::nothing},
                                           WriteCase{"OverAFile", false, Before::file},
                                           WriteCase{"OverALink", false, Before::linkToAFileOutside},
                                           WriteCase{"OverALinkByBareName", true, Before::linkToAFileOutside}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AtomicWriteFailureTest, AMissingFolderFailsNamingThePathAndLeavesNothing) {
    const TestSupport::TemporaryFolder temporary;
    const fs::path path = temporary / "missing" / "response";
    try {
        Corvelle::writeFileAtomically(path.string(), "new\n");
        ADD_FAILURE() << "written to " << path;
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "filesystem error: cannot write: No such file or directory [" + path.string() + "]");
    }
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

} // namespace
