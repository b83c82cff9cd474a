// The repair's threads when one cannot be made, whatever the reason (a process or address-space
// limit gives std::system_error, memory running out std::bad_alloc): the threads made so far, or
// the calling thread alone, repair the whole tree, and nothing escapes or ends the program.
#include "Permissions.hpp"
#include "ProcessorCount.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A records folder of `kFolders` folders two levels deep, every mode wrong.
constexpr int kFolders = 40;

void plantTree(const TestSupport::TemporaryFolder& folder) {
    for (int i = 0; i < kFolders; ++i) {
        const std::string sub = "records/" + std::to_string(i);
        fs::create_directories(folder / sub / "inner");
        fs::permissions(TestSupport::writeFile(folder / (sub + "/inner/r.idx"), ""), fs::perms(0600));
        fs::permissions(folder / sub / "inner", fs::perms(0700));
        fs::permissions(folder / sub, fs::perms(0700));
    }
}

TEST(RepairThreadsTest, ThreadThatCannotBeMadeLeavesTheWholeTreeToFewerThreads) {
    struct Case {
        std::string what;
        std::function<void()> failure;
    };
    const Case failures[] = {
        {"std::system_error", [] { throw std::system_error(EAGAIN, std::generic_category(), "pthread_create"); }},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }},
        {"a value of another type", [] { throw 42; }},
    };
    // The walk asks for one thread a processor besides the calling one.
    const int wanted = static_cast<int>(Platform::processorCount()) - 1;
    for (const auto& failure : failures) {
        for (const int failing : {1, 3}) {
            SCOPED_TRACE(failure.what + " at thread " + std::to_string(failing));
            const TestSupport::TemporaryFolder folder;
            plantTree(folder);
            // Asked for by each new thread in turn; it would make every thread after the failing one.
            std::atomic<int> asked{0};
            const Corvelle::ThreadStarter start = [&](std::function<void()> body) {
                if (++asked == failing) failure.failure();
                return Corvelle::startThread(std::move(body));
            };

            EXPECT_NO_THROW(Corvelle::setWritePermissions(folder / "records", start));
            EXPECT_EQ(asked.load(), std::min(failing, wanted)) << "threads asked for after one could not be made";
            for (int i = 0; i < kFolders; ++i) {
                const fs::path sub = folder / "records" / std::to_string(i);
                ASSERT_EQ(modeOf(sub), 0755u) << sub;
                ASSERT_EQ(modeOf(sub / "inner"), 0755u) << sub;
                ASSERT_EQ(modeOf(sub / "inner/r.idx"), 0644u) << sub;
            }
        }
    }
}

} // namespace
