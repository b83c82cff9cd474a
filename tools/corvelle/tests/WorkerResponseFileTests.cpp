// A worker's response files: each name holds exactly its text, mode 0600, whatever the text before
// it was or a tool did to its file; the worker's own file goes with the worker, and without it each
// file is made anew. (A name already taken is refused as writeNewFile refuses it: NewFileTests.cpp.)
#include "WorkerResponseFile.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The worker's file is known by its prefix; nullopt means that the folder holds none. If there
// were several, the first in sorted order would be returned.
std::optional<std::string> workersOwnFile(const fs::path& folder) {
    for (const std::string& name : namesIn(folder)) {
        if (name.starts_with(".corvelle-response-")) return name;
    }
    return std::nullopt;
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    // `lstat` does not follow a symbolic link, so a link in the file's place counts as not
    // regular. That and a missing file give 0, which cannot pass for 0600. The mask below drops
    // the file type and keeps the permission bits.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return status.st_mode & 07777;
}

// What a tool might do to its response file: add to it.
void appendTo(const fs::path& path, const std::string& bytes) {
    // Without O_CREAT, a response file that is not there fails the test instead of being made
    // here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::string lines(std::size_t count, const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line;
    return text;
}

TEST(WorkerResponseFileTest, EachNameHoldsExactlyItsTextWhateverCameBefore) {
    const TestSupport::TemporaryFolder temporary;
    // The lengths fall and rise: 580000, 19, 0, 6300 and 120000 bytes. If a file were used again
    // without being cut, a shorter text would be followed by the tail of the longer one before it.
    const std::vector<std::string> texts = {lines(20000, "/proj/bazel-out/a.indexstore\n"), "/proj/b.indexstore\n", "",
                                            lines(300, "/proj/c/d.indexstore\n"), lines(40000, "/e\n")};
    {
        // The worker lives in this block alone, so that the check after it sees the folder once
        // the worker has gone.
        Corvelle::WorkerResponseFile file;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const fs::path path = temporary / ("response-" + std::to_string(i));
            file.write(path.string(), texts[i]);
            EXPECT_EQ(TestSupport::readFile(path), texts[i]) << "text " << i;
            EXPECT_EQ(modeOf(path), 0600u) << "text " << i;
            // Should the next name get the same file again, these bytes must not turn up in its
            // text.
            appendTo(path, "left by the tool\n");
            fs::remove(path); // as the import's TemporaryFile does
        }
        const auto own = workersOwnFile(temporary.path());
        ASSERT_TRUE(own.has_value());
        // With the five names removed one file remains: the worker keeps a single file, not one
        // for each write.
        EXPECT_EQ(namesIn(temporary.path()), std::vector<std::string>{*own});
    }
    EXPECT_EQ(namesIn(temporary.path()), std::vector<std::string>{}) << "the worker's own file outlived it";
}

TEST(WorkerResponseFileTest, WithItsOwnFileGoneEachFileIsMadeAnew) {
    const TestSupport::TemporaryFolder temporary;
    Corvelle::WorkerResponseFile file;
    file.write((temporary / "first").string(), "/proj/a.indexstore\n");
    fs::remove(temporary / "first");
    const auto own = workersOwnFile(temporary.path());
    ASSERT_TRUE(own.has_value());
    fs::remove(temporary / *own); // a cleaner of the temporary folder took it

    for (const char* name : {"second", "third"}) {
        file.write((temporary / name).string(), std::string("/proj/") + name + ".indexstore\n");
        EXPECT_EQ(TestSupport::readFile(temporary / name), std::string("/proj/") + name + ".indexstore\n");
        EXPECT_EQ(modeOf(temporary / name), 0600u);
        // The name is alone in the folder: with its own file gone, the worker makes no other to
        // replace it. The second round shows that this lasts.
        EXPECT_EQ(namesIn(temporary.path()), std::vector<std::string>{name});
        fs::remove(temporary / name);
    }
}

TEST(WorkerResponseFileTest, ANameInAnotherFolderMovesTheOwnFileThere) {
    const TestSupport::TemporaryFolder temporary;
    fs::create_directory(temporary / "one");
    fs::create_directory(temporary / "two");
    Corvelle::WorkerResponseFile file;
    file.write((temporary / "one" / "response").string(), "/proj/a.indexstore\n");
    fs::remove(temporary / "one" / "response");
    file.write((temporary / "two" / "response").string(), "/proj/b.indexstore\n");
    EXPECT_EQ(TestSupport::readFile(temporary / "two" / "response"), "/proj/b.indexstore\n");
    // The response was removed above, so an entry still here would be the worker's own file left
    // behind.
    EXPECT_EQ(namesIn(temporary / "one"), std::vector<std::string>{});
    EXPECT_TRUE(workersOwnFile(temporary / "two").has_value());
}

} // namespace
