// Mounting needs Linux's tmpfs, root and the mount program; any missing is a reason to skip, not a
// failure. Unmounting never throws: a mount something still holds is detached and goes once that ends.
#include "TmpfsMount.hpp"

#include "ChildRun.hpp"

#include <unistd.h>

#include <iostream>

namespace fs = std::filesystem;

namespace Faults {

std::unique_ptr<TmpfsMount> TmpfsMount::mount(const fs::path& folder, const std::string& options, std::string& reason) {
#if defined(__APPLE__)
    reason = "macOS has no tmpfs, whose size and inode limits (" + options + ") these tests fill";
    return nullptr;
#endif
    if (::geteuid() != 0) {
        reason = "mounting a small tmpfs needs root; these tests run as uid " + std::to_string(::geteuid());
        return nullptr;
    }
    const auto program = TestSupport::systemProgram("mount");
    if (!program) {
        reason = "no mount program in /usr/bin, /bin, /usr/sbin or /sbin";
        return nullptr;
    }
    fs::create_directories(folder);
    std::string errors;
    if (TestSupport::runQuietly({*program, {"-t", "tmpfs", "-o", options, "tmpfs", folder.string()}}, errors) != 0) {
        reason = "cannot mount a tmpfs at " + folder.string() + ": " + errors;
        return nullptr;
    }
    return std::unique_ptr<TmpfsMount>(new TmpfsMount(folder));
}

TmpfsMount::~TmpfsMount() {
    const auto program = TestSupport::systemProgram("umount");
    std::string errors;
    if (program && TestSupport::runQuietly({*program, {folder_.string()}}, errors) == 0) return;
    if (!program || TestSupport::runQuietly({*program, {"-l", folder_.string()}}, errors) != 0) {
        std::cerr << "could not unmount " << folder_ << ": " << errors << '\n';
    }
}

} // namespace Faults
