// The line reader's mappings and reads of a regular file. They live in a file of their own so that
// a fault test's build of a program can link a reader that fails or cuts the file in their place.
#pragma once

#include "MappedFile.hpp"

#include <cstddef>
#include <memory>
#include <sys/types.h>

namespace ToolCommon {

// pread(2) of up to `size` bytes at `offset` into `buffer`, retried while a signal interrupts it:
// the count read (0 at the end of the file), or -1 with errno set.
ssize_t readAt(int fd, char* buffer, std::size_t size, std::size_t offset) noexcept;

// The first `size` bytes of the regular file `fd` mapped (Platform::MappedFile::map), or nothing
// when they cannot be: the file is then read with readAt.
std::unique_ptr<Platform::MappedFile> mapForReading(int fd, std::size_t size) noexcept;

} // namespace ToolCommon
