// The fillers write with plain descriptors, so that ENOSPC arrives as itself and ends the filling;
// any other error ends it too, thrown naming the file.
#include "Fillers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace Faults {

// Makes a file system full and reports how much it took, with ENOSPC as the expected end of both
// loops rather than an error. fillBlocks adds up what each write really took, so a last short
// write still counts. The files stay in place afterwards.
std::size_t fillBlocks(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw fs::filesystem_error("cannot create", file, std::error_code(errno, std::generic_category()));
    const std::string chunk(64 * 1024, 'x');
    std::size_t total = 0;
    for (;;) {
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        if (written > 0) {
            total += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // Saved before close can change errno; a write of 0 bytes counts as full, so the loop
        // cannot spin.
        const int error = written < 0 ? errno : ENOSPC;
        ::close(fd);
        if (error != ENOSPC) {
            throw fs::filesystem_error("cannot fill", file, std::error_code(error, std::generic_category()));
        }
        return total;
    }
}

std::size_t fillInodes(const fs::path& folder, const std::string& prefix) {
    for (std::size_t count = 0;; ++count) {
        const fs::path file = folder / (prefix + std::to_string(count));
        // O_EXCL makes a name already there an error, so the count covers new files only: if
        // number 3 is the first refused, 0 to 2 were made and 3 is returned.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno != ENOSPC) {
            throw fs::filesystem_error("cannot fill", file, std::error_code(errno, std::generic_category()));
        }
        return count;
    }
}

} // namespace Faults
