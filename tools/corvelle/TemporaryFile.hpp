// A uniquely named scratch file in the per-user temporary folder, removed with its owner, and
// the exclusive, atomic whole-file write that fills it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Corvelle {

// Owns the location <temporary folder>/<random UUID>. Making it creates nothing on disk;
// destroying it removes whatever is at `url`, ignoring any failure.
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& url() const noexcept { return url_; }

private:
    std::filesystem::path url_;
};

// TMPDIR when it is set and not empty, otherwise the platform's per-user temporary folder.
std::filesystem::path temporaryDirectory();

// A random version-4 UUID in its standard 36-character form, upper-case.
std::string randomUUID();

// Replaces the file at `path` with `contents` in one step: the bytes go to a new file created
// exclusively (mode 0600) beside it, which is then renamed onto `path`. Nothing is ever written
// through an existing file or link. Throws std::filesystem::filesystem_error naming the path.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

} // namespace Corvelle
