// The whole-buffer write: write(2) may take fewer bytes than asked or be interrupted by a signal,
// and every caller that means "all of it" needs the same loop.
#pragma once

#include <string_view>
#include <sys/types.h>

namespace Platform {

// Writes every byte of `bytes` to `fd`, going on after a short write and retrying a write that a
// signal interrupted (EINTR). Returns 0, or the error number of the write that failed; how much
// was written before it is not said. Safe in a signal handler.
int writeAll(int fd, std::string_view bytes) noexcept;

// The same at `offset` and after it, with pwrite(2): the descriptor's own position stays as it was.
int writeAllAt(int fd, std::string_view bytes, off_t offset) noexcept;

} // namespace Platform
