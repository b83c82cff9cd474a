// Mounting needs Linux's tmpfs, root and the mount program; any missing is a reason to skip, not a
// failure. Unmounting never throws: a mount something still holds is detached and goes once that ends.
#include "TmpfsMount.hpp"

#include "ChildRun.hpp"

#include <unistd.h>

#include <iostream>

namespace fs = std::filesystem;

namespace Faults {

// The checks run from the cheapest to the mount itself, and each failure fills `reason` and
// returns null. Only a failure to make the folder leaves by exception, from create_directories.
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
    // The options travel as one argument, so several are joined by commas; the second "tmpfs" is
    // just the source name, as this file system has no device behind it.
    const auto mounted = TestSupport::runQuietly({*program, {"-t", "tmpfs", "-o", options, "tmpfs", folder.string()}});
    if (!mounted.succeeded()) {
        reason = "cannot mount a tmpfs at " + folder.string() + ": " + mounted.standardError;
        return nullptr;
    }
    // The constructor is private, out of std::make_unique's reach. The object is made only after
    // the mount succeeded, so its destructor has a mount to undo.
    return std::unique_ptr<TmpfsMount>(new TmpfsMount(folder));
}

// The kernel refuses this while a file on the mount is open for writing, so writers have to close
// theirs first.
bool TmpfsMount::remountReadOnly(std::string& reason) const {
    const auto program = TestSupport::systemProgram("mount");
    const auto remounted = program ? TestSupport::runQuietly({*program, {"-o", "remount,ro", folder_.string()}})
                                   : TestSupport::RunResult{};
    // Without a mount program the default result must count as not succeeded, or this would report
    // a remount that never ran.
    if (!remounted.succeeded()) {
        reason = "cannot remount the tmpfs at " + folder_.string() + " read-only: " +
                 (program ? remounted.standardError : "no mount program");
        return false;
    }
    return true;
}

// This has to run before the enclosing temporary folder is removed, because a mount point cannot
// be deleted while mounted.
TmpfsMount::~TmpfsMount() {
    const auto program = TestSupport::systemProgram("umount");
    if (!program) {
        std::cerr << "could not unmount " << folder_ << ": no umount program\n";
        return;
    }
    if (TestSupport::runQuietly({*program, {folder_.string()}}).succeeded()) return;
    const auto detached = TestSupport::runQuietly({*program, {"-l", folder_.string()}});
    if (!detached.succeeded()) std::cerr << "could not unmount " << folder_ << ": " << detached.standardError << '\n';
}

} // namespace Faults
