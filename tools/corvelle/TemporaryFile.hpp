// A uniquely named scratch file in the per-user temporary folder, removed with its owner, and
// the folder and random name it is made from.
#pragma once

#include <filesystem>
#include <string>

namespace Corvelle {

// Owns the location <temporary folder>/<random UUID>. Making it creates nothing on disk (it throws
// only when a relative temporary folder meets a current folder that has gone);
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

// A random version-4 UUID in its standard 36-character form, upper-case.
std::string randomUUID();

} // namespace Corvelle
