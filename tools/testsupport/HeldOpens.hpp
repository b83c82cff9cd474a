// A folder whose opening by one process waits until the test lets it go, so that a test can stop a
// program at the moment it opens that folder; Linux's fanotify permission events, which need root.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace Faults {

// While it lives, every open of the folder waits for its answer: an open by the awaited process is
// held until the object ends, any other is let through as it is seen. At its end every open still
// held goes on (or, for a process that has ended meanwhile, nothing).
class HeldOpens {
public:
    // Holds the opens of `folder`; nothing, with the reason, where that cannot be had (not Linux,
    // not root, no fanotify in the kernel): the caller skips with it.
    static std::unique_ptr<HeldOpens> hold(const std::filesystem::path& folder, std::string& reason);
    ~HeldOpens();
    HeldOpens(const HeldOpens&) = delete;
    HeldOpens& operator=(const HeldOpens&) = delete;

    // Waits up to `limit` until process `pid` opens the folder, and holds that open; false when it
    // did not open it in time.
    bool openedBy(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    explicit HeldOpens(int group) : group_(group) {}
    int group_;
};

} // namespace Faults
