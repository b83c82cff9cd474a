// The check that lets a run start a tool only while it is the newest run on its OBJROOT: no other
// record than its own is at the pid file path, looked at under the folder's shared lock.
#pragma once

#include "FileDescriptor.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace Corvelle {

// A newer run puts its record in place only while it holds the exclusive flock lock on the
// OBJROOT folder (see SingleInstance.cpp). So while this run holds the shared lock and has seen no
// other record at the path, no newer run exists, and a tool it starts then is started before any
// newer run. Nothing at the path is no newer run: a newer run ends only after this one, and a
// driver from before the folder's lock removes whatever record is there at its end. The process
// holds the shared lock while at least one of its threads has entered, and looks at the path each
// time it takes the lock: while it holds it, the record there can be no newer run's, so a thread
// that enters meanwhile shares the lock and the look of the thread before it.
class NewestRun {
public:
    // `folder`: a descriptor of the pid file's folder of its own (its lock is not shared with any
    // other descriptor); `ownRecord`: what fstat says of this run's record.
    NewestRun(std::filesystem::path pidFile, Platform::FileDescriptor folder, const struct stat& ownRecord) noexcept;
    NewestRun(const NewestRun&) = delete;
    NewestRun& operator=(const NewestRun&) = delete;

    // True while no newer run's record has taken the place of this run's: the shared lock is then
    // held until the matching `leave`. False, with nothing held, once one has, and from then on
    // always. Throws ToolCommon::FileError naming the folder when the lock cannot be had.
    bool enter();
    void leave() noexcept;

    // `enter` and at once `leave`: whether this run is still the newest.
    bool isStillNewest();

private:
    bool enterWhileHeld() noexcept;
    bool leaveWhileOthersStay() noexcept;
    bool anotherRecordIsAtThePath() const noexcept;

    std::filesystem::path pidFile_;
    std::string pidFileName_; // looked up in `folder_`, the folder that is locked
    Platform::FileDescriptor folder_;
    dev_t device_;
    ino_t inode_;
    // Taken only to take or give up the lock (entered_ from 0 to 1 and back), which is all that
    // changes superseded_; in between, threads enter and leave by entered_ alone.
    std::mutex mutex_;
    std::atomic<std::size_t> entered_{0};
    bool superseded_ = false;
};

// flock, retried when a signal interrupts it: 0, or -1 with errno set.
int lockFile(int fd, int operation) noexcept;

// The folder that holds the pid file, whose lock orders the runs: "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& pidFile);

} // namespace Corvelle
