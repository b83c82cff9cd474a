// The tests' one way to write and read whole files and to read and set their two times: absolute
// paths only (a test's files live in its temporary folder), every failure thrown naming the path.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace TestSupport {

// Writes `bytes` to the file at `path`, replacing it, with missing parent folders made; returns
// `path`. A relative path is refused (std::invalid_argument): it would land in the runner's folder.
std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& bytes);

// Adds `bytes` at the end of the file at `path`, which must exist: big files are made a piece at a
// time, never whole in memory.
void appendFile(const std::filesystem::path& path, const std::string& bytes);

// The bytes of the file at `path`; throws std::filesystem::filesystem_error naming it when it
// cannot be read.
std::string readFile(const std::filesystem::path& path);

// The bytes of the file at `path`, or nothing when there is no such file; other failures throw.
std::string readFileIfPresent(const std::filesystem::path& path);

// A file's access and modification times, in whole seconds.
struct FileTimes {
    std::time_t accessed;
    std::time_t modified;
};

// The times of the file at `path` (links followed); throws naming it.
FileTimes fileTimes(const std::filesystem::path& path);

// Sets the times of the file at `path` (links followed); throws naming it.
void setFileTimes(const std::filesystem::path& path, FileTimes times);

} // namespace TestSupport
