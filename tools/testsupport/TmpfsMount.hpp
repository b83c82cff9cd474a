// A tiny tmpfs mounted inside a test's folder for the life of an object, so a test can fill a real
// file system; mounted and unmounted through the system's own programs, which needs root.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace Faults {

// A tmpfs mounted at a folder for the object's life; unmounted (lazily if busy) when it ends.
class TmpfsMount {
public:
    // Mounts with `options` (e.g. "size=64k,nr_inodes=16"), making the folder if missing; returns
    // nothing and the reason when it cannot (the caller skips with that reason).
    static std::unique_ptr<TmpfsMount> mount(const std::filesystem::path& folder, const std::string& options,
                                             std::string& reason);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // Makes the file system read-only, so that every change in it is refused (EROFS), even root's;
    // false, with the reason, when it cannot.
    bool remountReadOnly(std::string& reason) const;

private:
    explicit TmpfsMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

} // namespace Faults
