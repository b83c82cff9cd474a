// Reading the pid file's record: a file that is not there, or no longer there because another run
// removed it between two steps, is no record; anything else there is read whole or fails naming it.
// Of a record, only the decimal id of another process is ever stopped.
#include "SingleInstance.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

TEST(SingleInstanceTest, OnlyAPositiveProcessIdOfAnotherProcessIsStopped) {
    struct Case {
        std::string text;
        std::optional<pid_t> expected;
    };
    const Case cases[] = {
        {"4242", 4242}, {"0042", 42},  {"", std::nullopt},     {"0", std::nullopt},
        {"-1", std::nullopt}, {" 42", std::nullopt}, {"42\n", std::nullopt}, {"+42", std::nullopt},
        {"abc", std::nullopt}, {"99999999999999999999", std::nullopt}, {"4294967297", std::nullopt},
        {"777", std::nullopt}, // our own id
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Corvelle::recordedProcessId(c.text, 777), c.expected) << testing::PrintToString(c.text);
    }
}

} // namespace
} // namespace Corvelle
