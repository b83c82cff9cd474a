// Small file helpers for the stub's tests: a temporary folder removed with its contents, whole
// files written and read back, and the two file times the placeholder rules talk about.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace brassard::testing {

class TemporaryDirectory {
public:
    TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::string& path() const noexcept { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

struct FileTimes {
    std::time_t accessed;
    std::time_t modified;
};
FileTimes fileTimes(const std::string& path);
void setFileTimes(const std::string& path, FileTimes times);

} // namespace brassard::testing
