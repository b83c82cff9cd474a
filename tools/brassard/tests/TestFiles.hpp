// Small file helpers for the stub's tests: whole files written and read back, and the two file
// times the placeholder rules talk about (temporary folders are the shared test support's).
#pragma once

#include "TemporaryFolder.hpp"

#include <ctime>
#include <filesystem>
#include <string>

namespace Brassard::testing {

using TestSupport::TemporaryFolder;

void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

struct FileTimes {
    std::time_t accessed;
    std::time_t modified;
};
FileTimes fileTimes(const std::string& path);
void setFileTimes(const std::string& path, FileTimes times);

} // namespace Brassard::testing
