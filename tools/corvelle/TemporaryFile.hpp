// A uniquely named scratch file in the per-user temporary folder, removed with its owner, and
// the folder and random name it is made from.
#pragma once

#include <string>

namespace Corvelle {

// Owns the location <temporary folder>/<random UUID>. Making it creates nothing on disk (it throws
// only when a relative temporary folder meets a current folder that has gone);
// destroying it removes whatever is at `url`, ignoring any failure. The location is kept as text,
// absolute and clean, as it is written and passed to a tool.
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& url() const noexcept { return url_; }

private:
    std::string url_;
};

// A random version-4 UUID in its standard 36-character form, upper-case.
std::string randomUUID();

} // namespace Corvelle
