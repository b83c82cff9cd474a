// Reading the pid file's record: a file that is not there, or no longer there because another run
// removed it between two steps, is no record; anything else there is read whole or fails naming it.
#include "SingleInstance.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Corvelle {
namespace {

namespace fs = std::filesystem;

class ReadRecordTest : public ::testing::Test {
protected:
    void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    const testsupport::TemporaryFolder temporary;
    const fs::path& folder = temporary.path();
};

TEST_F(ReadRecordTest, MissingFileIsNoRecord) {
    EXPECT_EQ(readRecord(folder / "corvelle.pid"), std::nullopt);
}

TEST_F(ReadRecordTest, PathBelowAFileIsNoRecord) {
    write(folder / "objroot", "a file, not a folder");
    EXPECT_EQ(readRecord(folder / "objroot" / "corvelle.pid"), std::nullopt);
}

TEST_F(ReadRecordTest, RecordIsTheWholeTextUnchanged) {
    for (const std::string& text : {std::string(), std::string(" 42\n"), std::string(100000, '7')}) {
        write(folder / "corvelle.pid", text);
        EXPECT_EQ(readRecord(folder / "corvelle.pid"), text);
    }
}

TEST_F(ReadRecordTest, FolderAtThePathFailsNamingIt) {
    fs::create_directory(folder / "corvelle.pid");
    try {
        readRecord(folder / "corvelle.pid");
        ADD_FAILURE() << "a folder was read as a record";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), folder / "corvelle.pid");
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
}

} // namespace
} // namespace Corvelle
