// The guarded mapping: it holds the file's bytes, outlives the descriptor, and a file cut short
// under it reads as zeros past the cut and says so, on any thread, instead of ending the process.
#include "MappedFile.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class MappedFileTest : public ::testing::Test {
protected:
    // The file `bytes` mapped whole, its descriptor already closed.
    std::unique_ptr<Platform::MappedFile> mapped(const std::string& bytes) {
        path_ = TestSupport::writeFile(temporary_.path() / "file", bytes);
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto file = Platform::MappedFile::map(fd, bytes.size());
        ::close(fd);
        return file;
    }

    const TestSupport::TemporaryFolder temporary_;
    fs::path path_;
};

std::string pagesOf(char fill, std::size_t pages) { return std::string(pages * 4096, fill); }

TEST_F(MappedFileTest, HoldsTheFileBytesAfterItsDescriptorIsClosed) {
    const std::string bytes = "first line\n" + pagesOf('x', 3) + "last";
    const auto file = mapped(bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file->data(), file->size()), bytes);
    EXPECT_FALSE(file->cut());
}

TEST_F(MappedFileTest, PagesPastACutReadAsZerosAndTheMappingSaysItWasCut) {
    // Cut to nothing, within the first page, or at a page's end: whatever lies past the file's new
    // end reads as zeros, from a thread of its own or this one, and the bytes before the cut stay.
    const std::string bytes = pagesOf('a', 2) + pagesOf('b', 6);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{100}, std::size_t{2 * 4096}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        const auto file = mapped(bytes);
        ASSERT_NE(file, nullptr);
        fs::resize_file(path_, cut);
        std::string seen(bytes.size(), '?');
        std::thread reader([&] { std::copy(file->data() + bytes.size() / 2, file->data() + bytes.size(), seen.begin() + bytes.size() / 2); });
        reader.join();
        std::copy(file->data(), file->data() + bytes.size() / 2, seen.begin());
        EXPECT_TRUE(file->cut());
        EXPECT_EQ(seen.substr(0, cut), bytes.substr(0, cut));
        EXPECT_EQ(seen.substr(std::max<std::size_t>(cut, 4096)), std::string(bytes.size() - std::max<std::size_t>(cut, 4096), '\0'));
    }
}

TEST_F(MappedFileTest, ACutNobodyReadsPastLeavesTheMappingWhole) {
    // Only a page touched past the end marks the mapping; the reader's own size check finds the rest.
    const std::string bytes = pagesOf('a', 4);
    const auto file = mapped(bytes);
    ASSERT_NE(file, nullptr);
    fs::resize_file(path_, 4096);
    EXPECT_EQ(std::string(file->data(), 4096), pagesOf('a', 1));
    EXPECT_FALSE(file->cut());
}

TEST_F(MappedFileTest, MappingsPastTheGuardsRoomAreRefusedUntilOneEnds) {
    const std::string bytes = "some bytes\n";
    std::vector<std::unique_ptr<Platform::MappedFile>> files;
    for (std::size_t i = 0; i < Platform::MappedFile::kMappingsAtOnce; ++i) {
        files.push_back(mapped(bytes));
        ASSERT_NE(files.back(), nullptr) << "mapping " << i;
    }
    EXPECT_EQ(mapped(bytes), nullptr);
    files.pop_back();
    EXPECT_NE(mapped(bytes), nullptr);
}

TEST_F(MappedFileTest, NothingToMapGivesNoMapping) {
    EXPECT_EQ(mapped(""), nullptr);
    EXPECT_EQ(Platform::MappedFile::map(-1, 10), nullptr);
}

} // namespace
