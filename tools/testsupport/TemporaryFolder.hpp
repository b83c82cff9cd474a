// The tests' one temporary folder: made fresh under the temporary directory, named by its resolved
// path, and removed with everything in it when the object ends (owner access restored if needed).
#pragma once

#include <filesystem>

namespace TestSupport {

class TemporaryFolder {
public:
    // Makes the folder; throws std::system_error naming the pattern when it cannot.
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Resolved (no symbolic links), so that paths a program derives from it compare equal.
    const std::filesystem::path& path() const noexcept { return path_; }

    // A path inside the folder (nothing is created).
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

} // namespace TestSupport
