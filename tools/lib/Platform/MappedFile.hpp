// A regular file's bytes mapped read-only, guarded against the file being cut short: a page past
// its new end reads as zeros and marks the mapping cut, instead of ending the process by SIGBUS.
#pragma once

#include <cstddef>
#include <memory>

namespace Platform {

// The first `size()` bytes of a regular file, as they are in the file (a private, read-only
// mapping, so the file's later changes may show through). Another program that truncates the file
// takes the pages past its new end away; touching one raises SIGBUS, which the guard that every
// mapping of this kind shares answers by mapping zero-filled pages from there to the mapping's end
// and marking it `cut`, so the access goes on and reads zeros. A reader checks `cut` once it is
// done with a range, and must not trust bytes it read before a check that says cut. A page that
// cannot be read (an I/O error) ends the same way.
//
// The guard takes SIGBUS for the whole process while any such mapping exists (a fault elsewhere is
// handed back to the action that was there before); at most kMappingsAtOnce mappings exist at once.
class MappedFile {
public:
    static constexpr std::size_t kMappingsAtOnce = 64;

    // Maps the first `size` bytes of `fd` (size > 0); nothing when they cannot be mapped or the
    // guard has no room: the caller then reads the file instead. The descriptor may be closed
    // afterwards.
    static std::unique_ptr<MappedFile> map(int fd, std::size_t size) noexcept;

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    // True once a page of the mapping could not be read (the file was cut short, or a read of it
    // failed): some bytes from that page on read as zeros.
    bool cut() const noexcept;

private:
    MappedFile(char* data, std::size_t size, std::size_t slot) noexcept : data_(data), size_(size), slot_(slot) {}

    char* data_;
    std::size_t size_;
    std::size_t slot_; // its place in the guard's table
};

} // namespace Platform
