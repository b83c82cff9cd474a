// Tools for fault tests of the driver, on the shared fault support: a tiny tmpfs mounted inside the
// test's folder, runs as an unprivileged user (root is never refused), runs with peak memory measured.
#pragma once

#include "DriverFixture.hpp"
#include "FaultSupport.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace EndToEnd {

using Faults::MeasuredRun;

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

    // Runs the driver measuring its peak memory; a non-zero `addressSpaceKilobytes` limits its
    // address space (see Faults::throughPeakMemory).
    MeasuredRun runDriverMeasured(const std::vector<std::string>& arguments, long addressSpaceKilobytes = 0);

    // Names found anywhere below `folder` (hidden ones included), relative to it, sorted.
    static std::vector<std::string> everythingBelow(const std::filesystem::path& folder);

private:
    std::vector<std::unique_ptr<Faults::TmpfsMount>> mounts_;
    bool asNobody_ = false;
};

} // namespace EndToEnd
