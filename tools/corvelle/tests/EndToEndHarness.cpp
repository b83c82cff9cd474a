// The fixture's temporary folder and its children on the shared child runs, and the reader of the
// stand-in index import tool's records.
#include "EndToEndHarness.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace EndToEnd {

// Each turn takes the text from `start` up to the next line feed, then starts again just past it.
// Empty lines are kept: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines at all.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The map holds each name once and iterates in name order, so the entries are unique by name and
// sorted.
std::vector<std::string> entriesOf(const Environment& environment) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

// Until this has run `folder_` is empty, and the path helpers dereference it unchecked; a derived
// fixture therefore calls this before it makes any path.
void EndToEndTest::SetUp() { folder_.emplace(); }

void EndToEndTest::TearDown() { folder_.reset(); }

fs::path EndToEndTest::makeFolder(const fs::path& relative) const {
    // `relative` must not be absolute: operator/ would then drop the temporary folder and yield
    // the absolute path itself.
    const fs::path path = folder_->path() / relative;
    fs::create_directories(path);
    return path;
}

RunResult EndToEndTest::runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                                   const Environment& environment, const fs::path& workingDirectory) {
    return start(program, arguments, environment, workingDirectory, false).wait();
}

BackgroundProcess EndToEndTest::startProgram(const fs::path& program, const std::vector<std::string>& arguments,
                                             const Environment& environment, const fs::path& workingDirectory) {
    return start(program, arguments, environment, workingDirectory, false);
}

BackgroundProcess EndToEndTest::startProgramInItsOwnGroup(const fs::path& program,
                                                          const std::vector<std::string>& arguments,
                                                          const Environment& environment) {
    return start(program, arguments, environment, {}, true);
}

BackgroundProcess EndToEndTest::start(const fs::path& program, const std::vector<std::string>& arguments,
                                      const Environment& environment, const fs::path& workingDirectory,
                                      bool ownProcessGroup) {
    TestSupport::ChildSetting setting;
    setting.environment = entriesOf(environment);
    // Resolved here, so the callers can pass an empty path, as startProgramInItsOwnGroup does with
    // {}.
    setting.workingDirectory = workingDirectory.empty() ? folder_->path() : workingDirectory;
    setting.ownProcessGroup = ownProcessGroup;
    return BackgroundProcess({program, arguments}, setting);
}

ToolRelease::~ToolRelease() {
    // A destructor is noexcept by default, so an exception leaving it would terminate the test
    // program.
    try {
        now();
    } catch (const std::exception& error) {
        std::cerr << "could not release the waiting tools: " << error.what() << '\n';
    }
}

std::vector<ImportRecord> readImportRecords(const fs::path& recordFolder) {
    std::vector<ImportRecord> records;
    for (const auto& entry : fs::directory_iterator(recordFolder)) {
        if (!entry.is_directory() || entry.path().filename().string().rfind("run-", 0) != 0) {
            continue;
        }
        ImportRecord record;
        record.folder = entry.path();
        const std::string arguments = readFile(entry.path() / "arguments");
        std::string::size_type start = 0;
        // Every argument ends with a NUL, so empty arguments and ones holding line feeds survive:
        // "tool\0\0" gives "tool" and "".
        for (auto end = arguments.find('\0'); end != std::string::npos; end = arguments.find('\0', start)) {
            record.arguments.push_back(arguments.substr(start, end - start));
            start = end + 1;
        }
        record.responseFile = readFileIfPresent(entry.path() / "response");
        record.remapped = splitLines(readFileIfPresent(entry.path() / "remapped"));
        std::istringstream(readFile(entry.path() / "concurrency")) >> record.concurrency;
        records.push_back(std::move(record));
    }
    // Directory order is unspecified. The folder breaks ties between equal response files,
    // comparing names as text: "run-10" sorts before "run-9".
    std::sort(records.begin(), records.end(), [](const ImportRecord& a, const ImportRecord& b) {
        return std::tie(a.responseFile, a.folder) < std::tie(b.responseFile, b.folder);
    });
    return records;
}

} // namespace EndToEnd
