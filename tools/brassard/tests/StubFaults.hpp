// Tools for the stub's fault tests: runs of the real stub with their peak memory measured,
// optionally as "nobody" (root is never refused), and a tiny tmpfs that can be used up.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brassard::testing {

struct MeasuredStubRun {
    int status = -1; // exit status, or 1000 + the signal that ended it
    std::string out;
    std::string err;
    long peakKilobytes = 0; // most resident memory the stub used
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
void expectPeakBelow(const MeasuredStubRun& run, long kilobytes);

// Runs the real stub with `args` after its own path, in `workingDirectory`, with PATH=/usr/bin:/bin
// only and standard input empty, through the peak-memory helper; as uid 65534 when `asNobody`.
MeasuredStubRun runStubMeasured(const std::vector<std::string>& args, const std::string& workingDirectory,
                                bool asNobody = false);

// Whether stub runs can be refused access: as root (never refused) they must go through setpriv as
// "nobody"; as anyone else they are refused as they are. False, with the reason, when root cannot.
bool canRunRefusable(bool& asNobody, std::string& reason);

// A tmpfs mounted at a folder for the object's life, unmounted (lazily if busy) when it ends.
class TmpfsMount {
public:
    // Mounts with `options` ("size=64k,nr_inodes=16"); nothing, and the reason, when it cannot.
    static std::unique_ptr<TmpfsMount> mount(const std::string& folder, const std::string& options,
                                             std::string& reason);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

private:
    explicit TmpfsMount(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// Uses up a file system's space (one file grown until ENOSPC) or its inodes (empty files
// "<folder>/filler-<n>" until ENOSPC).
void fillBlocks(const std::string& file);
void fillInodes(const std::string& folder);

// Names below `folder`, relative to it and sorted, leaving out the fillers.
std::vector<std::string> namesBesidesFillers(const std::string& folder);

} // namespace brassard::testing
