// Reads a whole file into memory with one open, one fstat and as few reads as its size allows.
// Failures are StubError values whose text names what was being read and its path.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace Brassard {

// The most a response file or an output file map may hold: far above any real one, so that an
// input without end (a device, an endless pipe) fails with a clear error instead of taking all
// memory.
constexpr std::size_t kLargestFile = std::size_t{512} * 1024 * 1024;

// The bytes of a whole file in one allocation, which grows in place where the system can, so that
// reading a file of unknown size never holds two copies of it.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(char* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::string_view view() const noexcept { return {data_.get(), size_}; }
    operator std::string_view() const noexcept { return view(); }

private:
    struct Free {
        void operator()(char* data) const noexcept { std::free(data); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
};

// Returns the bytes of the file at `path`; `role` names the file in the error text
// ("response file", "output file map"), as in "cannot read response file '/p': No such file".
// A file larger than the bound, or one for which memory runs out, fails the same way.
FileBytes readWholeFile(const std::string& path, std::string_view role);

} // namespace Brassard
