// The line reader's reads of a regular file at an offset. They live in a file of their own so that
// a fault test's build of a program can link a reader that fails or cuts the file in their place.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace ToolCommon {

// pread(2) of up to `size` bytes at `offset` into `buffer`, retried while a signal interrupts it:
// the count read (0 at the end of the file), or -1 with errno set.
ssize_t readAt(int fd, char* buffer, std::size_t size, std::size_t offset) noexcept;

} // namespace ToolCommon
