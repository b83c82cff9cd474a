// Linux: AT_SYMLINK_NOFOLLOW needs the kernel's fchmodat2 (6.6 and later), which older C libraries
// do not call yet: they imitate the flag through an O_PATH descriptor and /proc, four system calls
// instead of one. So the kernel is asked directly first, and the C library's way is taken where
// the kernel lacks the call (ENOSYS) or a system call filter refuses it (EPERM, which the C
// library's way then confirms or not). macOS's twin is ModeChange-macos.cpp.
#include "ModeChange.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {
namespace {

// The system call number of fchmodat2, which C library headers older than the call lack: 452 on
// every architecture but Alpha, where the numbers of new calls are shifted.
#if defined(SYS_fchmodat2)
constexpr long kFchmodat2 = SYS_fchmodat2;
#else
constexpr long kFchmodat2 = 452;
#endif

} // namespace

int changeModeWithoutFollowing(int folder, const char* name, mode_t mode) noexcept {
    static std::atomic<bool> kernelLacksIt{false};
    if (!kernelLacksIt.load(std::memory_order_relaxed)) {
        if (::syscall(kFchmodat2, folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
        if (errno == ENOSYS) {
            kernelLacksIt.store(true, std::memory_order_relaxed);
        } else if (errno != EPERM) {
            return errno;
        }
    }
    return ::fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace Platform
