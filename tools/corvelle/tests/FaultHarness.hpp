// Tools for fault tests of the driver: a tiny tmpfs mounted inside the test's folder, runs as an
// unprivileged user (root is never refused), and runs whose peak memory is measured.
#pragma once

#include "DriverFixture.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace EndToEnd {

// How a measured child ended, and the most resident memory it ever used.
struct MeasuredRun {
    RunResult result;
    long peakKilobytes = 0;
};

// Sanitizers give every program shadow memory and quarantines of their own, so a peak measured
// under them says nothing about the program's bounds; there the bounds are not asserted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPeakMemoryIsMeaningful = false;
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif

// Expects the run's peak below `kilobytes` (noted, not asserted, under a sanitizer).
void expectPeakBelow(const MeasuredRun& run, long kilobytes, const std::string& what);

// Runs `program` to its end like EndToEndTest::runProgram, through the peak-memory helper (see
// PeakMemory.cpp), whose report lands at `report`.
MeasuredRun runMeasured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const Environment& environment, const std::filesystem::path& workingDirectory,
                        const OutputFiles& outputs, const std::filesystem::path& report);

// A tmpfs mounted at a folder for the object's life; unmounted (lazily if busy) when it ends.
class TmpfsMount {
public:
    // Mounts with `options` (e.g. "size=64k"); returns nothing and a reason when it cannot.
    static std::unique_ptr<TmpfsMount> mount(const std::filesystem::path& folder, const std::string& options,
                                             std::string& reason);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit TmpfsMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// Uses up the space of a file system: one file grown until ENOSPC. Returns the bytes written.
std::size_t fillBlocks(const std::filesystem::path& file);

// Uses up the inodes of a file system: empty files "<prefix><n>" until ENOSPC. Returns their count.
std::size_t fillInodes(const std::filesystem::path& folder, const std::string& prefix);

// The user id the unprivileged runs use: "nobody".
constexpr uid_t kUnprivilegedId = 65534;

// Driver tests with the fault tools: mounts are undone before the folder is removed, always.
class FaultTest : public DriverTest {
protected:
    void TearDown() override;

    // A tmpfs at `relative` (made if missing), or the empty path and the reason it cannot be had
    // (the caller skips with that reason).
    std::filesystem::path mountTmpfs(const std::filesystem::path& relative, const std::string& options,
                                     std::string& reason);

    // Readies runs that can be refused permissions. As root (never refused) they go through setpriv
    // as "nobody", who is given the test's folder to traverse and obj/, tmp/, records/ and
    // DataStore/ to write; as any other user they run as that user. False, with the reason, when
    // root cannot start the driver through setpriv.
    bool prepareRefusableRuns(std::string& reason);

    // Whether the refusable runs go through setpriv as another user than the files' owner.
    bool runsAsAnotherUser() const { return asNobody_; }

    // Runs the driver as prepared by prepareRefusableRuns.
    RunResult runDriverRefusable(const std::vector<std::string>& arguments);

    // Lets the refusable runs write at `path` (gives it to "nobody" when they run as that user).
    void allowWriting(const std::filesystem::path& path) const;

    // Runs the driver measuring its peak memory.
    MeasuredRun runDriverMeasured(const std::vector<std::string>& arguments);

    // Names found anywhere below `folder` (hidden ones included), relative to it, sorted.
    static std::vector<std::string> everythingBelow(const std::filesystem::path& folder);

private:
    std::vector<std::unique_ptr<TmpfsMount>> mounts_;
    int measuredRuns_ = 0;
    bool asNobody_ = false;
};

} // namespace EndToEnd
