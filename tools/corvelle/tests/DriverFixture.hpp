// A fixture for running the real driver: a complete set of build settings pointing into the
// test's folder, the stand-in import tool, and helpers for filelists and the tool's records.
#pragma once

#include "EndToEndHarness.hpp"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace EndToEnd {

class DriverTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        environment = {
            {"OBJROOT", makeFolder("obj").string()},
            {"PROJECT_DIR", "/proj"},
            {"INDEX_DATA_STORE_DIR", pathIn("DataStore").string()},
            {"PROJECT_TEMP_DIR", "/D/Build/Intermediates.noindex/P.build"},
            {"ACTION", "build"},
            {"ARCHS", "arm64"},
            {"DEVELOPER_DIR", "/Applications/Xcode.app/Contents/Developer"},
            {"SRCROOT", "/src"},
            {"XCODE_VERSION_ACTUAL", "1630"},
            {"INDEX_IMPORT", FAKE_INDEX_IMPORT_PATH},
            {"TMPDIR", makeFolder("tmp").string()},
            {"FAKE_INDEX_IMPORT_RECORD_DIR", makeFolder("records").string()},
        };
    }

    std::filesystem::path pidFile() const { return pathIn("obj/corvelle.pid"); }
    std::filesystem::path recordsFolder() const { return pathIn("DataStore/v5/records"); }

    // Writes a filelist of the given lines, each ended by a line feed.
    std::filesystem::path filelist(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return writeFile(pathIn(name), text);
    }

    RunResult runDriver(std::vector<std::string> arguments) {
        return runProgram(CORVELLE_PATH, arguments, environment);
    }

    // The execution root followed by the filelists.
    RunResult runDriverOn(const std::vector<std::filesystem::path>& filelists) {
        std::vector<std::string> arguments{"/private/var/tmp/ob/execroot/_main"};
        for (const auto& path : filelists) arguments.push_back(path.string());
        return runDriver(arguments);
    }

    std::vector<ImportRecord> records() const { return readImportRecords(pathIn("records")); }

    // The names in the scratch folder: response files, and the workers' own files of which they
    // are links (hidden names), while a run lasts; after it, what outlived it.
    std::vector<std::string> scratchFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(pathIn("tmp"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The response files among them: each named by a UUID alone.
    std::vector<std::string> responseFiles() const {
        std::vector<std::string> names = scratchFiles();
        std::erase_if(names, [](const std::string& name) { return name.starts_with("."); });
        return names;
    }

    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    Environment environment;
};

} // namespace EndToEnd
