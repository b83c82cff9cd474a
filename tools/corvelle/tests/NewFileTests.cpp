// The response file's write: a new path ends up holding exactly the bytes with mode 0600 and
// nothing beside it; anything already at the path (a file, a link, a dangling link) is refused,
// named in the error and left as it was, and so is a folder that is missing, by writeNewFile and
// by a worker's response file alike.
#include "NewFile.hpp"
#include "WorkerResponseFile.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(NewFileTest, ANewPathHoldsTheBytesAloneWithMode0600) {
    const TestSupport::TemporaryFolder temporary;
    const fs::path path = temporary / "response";
    Corvelle::writeNewFile(path.string(), "/proj/a.indexstore\n");
    EXPECT_EQ(TestSupport::readFile(path), "/proj/a.indexstore\n");
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(entriesOf(temporary.path()), std::vector<std::string>{"response"});
}

enum class AtThePath { file, linkToAFileOutside, danglingLink, missingFolder };

struct RefusedCase {
    const char* name;
    AtThePath before;
    const char* reason;
};

class NewFileRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// The two ways a response file is written; the worker's file is gone once its object is.
const std::vector<std::pair<const char*, std::function<void(const std::string&, std::string_view)>>> kWriters = {
    {"writeNewFile", [](const std::string& path, std::string_view contents) { Corvelle::writeNewFile(path, contents); }},
    {"WorkerResponseFile", [](const std::string& path, std::string_view contents) {
         Corvelle::WorkerResponseFile file;
         file.write(path, contents);
     }},
};

TEST_P(NewFileRefusedTest, FailsNamingThePathAndChangesNothing) {
    for (const auto& [writerName, write] : kWriters) {
        SCOPED_TRACE(writerName);
        const RefusedCase& example = GetParam();
        const TestSupport::TemporaryFolder temporary;
        const fs::path outside = TestSupport::writeFile(temporary / "outside", "kept\n");
        fs::path path = temporary / "response";
        switch (example.before) {
        case AtThePath::file: TestSupport::writeFile(path, "old\n"); break;
        case AtThePath::linkToAFileOutside: fs::create_symlink(outside, path); break;
        case AtThePath::danglingLink: fs::create_symlink(temporary / "nowhere", path); break;
        case AtThePath::missingFolder: path = temporary / "missing" / "response"; break;
        }
        const std::vector<std::string> before = entriesOf(temporary.path());
        try {
            write(path.string(), "new\n");
            ADD_FAILURE() << "written to " << path;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("filesystem error: cannot write: ") + example.reason + " [" + path.string() + "]");
        }
        EXPECT_EQ(entriesOf(temporary.path()), before);
        EXPECT_EQ(TestSupport::readFile(outside), "kept\n");
        if (example.before == AtThePath::file) EXPECT_EQ(TestSupport::readFile(path), "old\n");
        EXPECT_FALSE(fs::exists(temporary / "nowhere"));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, NewFileRefusedTest,
                         ::testing::Values(RefusedCase{"AFile", AtThePath::file, "File exists"},
                                           RefusedCase{"ALink", AtThePath::linkToAFileOutside, "File exists"},
                                           RefusedCase{"ADanglingLink", AtThePath::danglingLink, "File exists"},
                                           RefusedCase{"AMissingFolder", AtThePath::missingFolder, "No such file or directory"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
