// Maps a regular file (or reads anything else in large chunks) and cuts it into lines at line feeds,
// with one UTF-8 check per line. Only the line being assembled is held, and no line past the bound.
#include "URL+Extensions.hpp"

#include "Errors.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolCommon {
namespace {

constexpr std::string_view kSourceFile = "tools/lib/ToolCommon/src/URL+Extensions";
constexpr std::size_t kChunkSize = 256 * 1024;
// A part's first buffer: smaller, so that many parts at once take their buffers from the heap
// rather than each mapping (and unmapping) memory of its own, which the threads would wait on.
constexpr std::size_t kPartChunkSize = 64 * 1024;
// The most one read asks for, so that a long line's buffer fills in steps the kernel handles well.
constexpr std::size_t kLargestRead = 16 * 1024 * 1024;
// How much of a mapping is delivered before its pages are given back.
constexpr std::size_t kReleaseStep = 4 * 1024 * 1024;

// How many bytes of a mapping are found to be ASCII in one pass.
constexpr std::size_t kASCIIBlock = 64 * 1024;

// True when no byte of [bytes, bytes + size) has its high bit set; written so that the compiler
// can take many bytes at a time.
bool isASCII(const char* bytes, std::size_t size) noexcept {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; size - i >= 32; i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes + i, sizeof words);
        any |= words[0] | words[1] | words[2] | words[3];
    }
    for (; i < size; ++i) any |= static_cast<unsigned char>(bytes[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

// "512 MiB" for whole mebibytes, else the bytes ("16 bytes").
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMebibyte = 1024 * 1024;
    if (bytes >= kMebibyte && bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Length of the well-formed sequence that starts at `s[0]`, or 0 when it is malformed.
std::size_t sequenceLength(const unsigned char* s, std::size_t available) noexcept {
    const unsigned char lead = s[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // overlong
        if (lead == 0xED) high = 0x9F;      // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;       // overlong
        if (lead == 0xF4) high = 0x8F;      // past U+10FFFF
    } else {
        return 0;
    }
    if (available < length || s[1] < low || s[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

} // namespace

bool isValidUTF8(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Paths are nearly all ASCII: eight bytes at a time while no byte has its high bit set.
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i == size) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(s + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

LineStream::LineStream(std::filesystem::path url, std::size_t longestLine)
    : url_(std::move(url)), longestLine_(longestLine) {
    open();
}

LineStream::~LineStream() { finish(); }

LineStream::LineStream(LineStream&& other) noexcept
    : url_(std::move(other.url_)), longestLine_(other.longestLine_), fd_(std::exchange(other.fd_, -1)),
      openError_(other.openError_), data_(std::exchange(other.data_, nullptr)),
      mapped_(std::exchange(other.mapped_, false)),
      mappedOffset_(other.mappedOffset_), mappedSize_(other.mappedSize_), capacity_(other.capacity_),
      position_(other.position_), scanned_(other.scanned_), end_(other.end_), asciiEnd_(other.asciiEnd_),
      mixedEnd_(other.mixedEnd_), finished_(std::exchange(other.finished_, true)), partFd_(other.partFd_),
      partOffset_(other.partOffset_), partEnd_(other.partEnd_) {}

LineStream& LineStream::operator=(LineStream&& other) noexcept {
    if (this != &other) {
        finish();
        url_ = std::move(other.url_);
        longestLine_ = other.longestLine_;
        fd_ = std::exchange(other.fd_, -1);
        openError_ = other.openError_;
        data_ = std::exchange(other.data_, nullptr);
        mapped_ = std::exchange(other.mapped_, false);
        mappedOffset_ = other.mappedOffset_;
        mappedSize_ = other.mappedSize_;
        capacity_ = other.capacity_;
        position_ = other.position_;
        scanned_ = other.scanned_;
        end_ = other.end_;
        asciiEnd_ = other.asciiEnd_;
        mixedEnd_ = other.mixedEnd_;
        finished_ = std::exchange(other.finished_, true);
        partFd_ = other.partFd_;
        partOffset_ = other.partOffset_;
        partEnd_ = other.partEnd_;
    }
    return *this;
}

// Opens the file and maps it when it is a regular file with a size; failures are kept for the
// first `next`. A file whose size says nothing (empty, or a kernel's pseudo file) is read.
void LineStream::open() {
    fd_ = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = std::error_code(errno, std::generic_category());
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        openError_ = std::error_code(errno, std::generic_category());
        return;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uintmax_t>(status.st_size) > std::numeric_limits<std::size_t>::max()) {
        return;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapping == MAP_FAILED) return; // reading works wherever mapping does not
    ::madvise(mapping, size, MADV_SEQUENTIAL);
    data_ = static_cast<char*>(mapping);
    mapped_ = true;
    mappedSize_ = size;
    end_ = size;
    // The descriptor stays open until the end, for the parts that `split` may make.
}

void LineStream::finish() noexcept {
    finished_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (mapped_) {
        if (data_ != nullptr && mappedSize_ > mappedOffset_) ::munmap(data_ + mappedOffset_, mappedSize_ - mappedOffset_);
        mapped_ = false;
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    position_ = scanned_ = end_ = capacity_ = asciiEnd_ = mixedEnd_ = 0;
}

// Gives the pages of the mapping that hold only delivered lines back, so that the memory a
// mapped file occupies stays a few megabytes whatever its size.
void LineStream::releaseConsumed() noexcept {
    if (!mapped_ || position_ - mappedOffset_ < kReleaseStep) return;
    static const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t upTo = position_ / pageSize * pageSize;
    if (upTo <= mappedOffset_) return;
    ::munmap(data_ + mappedOffset_, upTo - mappedOffset_);
    mappedOffset_ = upTo;
}

// Makes room and reads more bytes after those not yet delivered; false at the end of the file.
// Throws the read error, and the memory failure naming the file.
bool LineStream::refill() {
    if (mapped_) return false;
    if (position_ > 0) {
        std::memmove(data_, data_ + position_, end_ - position_);
        end_ -= position_;
        scanned_ -= position_;
        position_ = 0;
    }
    if (end_ == capacity_) {
        // One byte beyond the bound, so that a line of exactly the bound's length can end.
        const std::size_t limit = longestLine_ + 1;
        const std::size_t first = partFd_ >= 0 ? kPartChunkSize : kChunkSize;
        const std::size_t capacity = capacity_ == 0 ? std::min(first, limit) : std::min(2 * capacity_, limit);
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) failLine("Out of memory for a line of more than " + std::to_string(end_) + " bytes", __LINE__);
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    for (;;) {
        const std::size_t room = std::min(capacity_ - end_, kLargestRead);
        ssize_t count;
        if (partFd_ >= 0) {
            if (partOffset_ == partEnd_) return false;
            count = ::pread(partFd_, data_ + end_, std::min(room, partEnd_ - partOffset_), static_cast<off_t>(partOffset_));
            if (count > 0) partOffset_ += static_cast<std::size_t>(count);
        } else {
            count = ::read(fd_, data_ + end_, room);
        }
        if (count > 0) {
            end_ += static_cast<std::size_t>(count);
            return true;
        }
        if (count == 0) return false;
        if (errno != EINTR) {
            const std::error_code error(errno, std::generic_category());
            finish();
            throw FileError("cannot read", url_, error);
        }
    }
}

// True when the line at [lineStart, lineEnd) of a mapping is ASCII, as found block by block ahead
// of the lines: one pass over a whole block costs less than one check per line, and paths are
// nearly always ASCII. False means the line must be checked on its own.
bool LineStream::isKnownASCII(std::size_t lineStart, std::size_t lineEnd) noexcept {
    if (!mapped_) return false;
    if (lineStart < mixedEnd_) return false;
    if (asciiEnd_ < lineStart) asciiEnd_ = lineStart;
    while (asciiEnd_ < lineEnd) {
        const std::size_t blockEnd = std::min(asciiEnd_ + kASCIIBlock, end_);
        if (!isASCII(data_ + asciiEnd_, blockEnd - asciiEnd_)) {
            mixedEnd_ = blockEnd;
            return false;
        }
        asciiEnd_ = blockEnd;
    }
    return true;
}

void LineStream::failLine(std::string_view reason, std::uint64_t line) {
    std::string message = "\"" + url_.string() + "\": ";
    message.append(reason);
    finish();
    throw PreconditionError(std::move(message), kSourceFile, line);
}

std::optional<std::string_view> LineStream::nextView() {
    if (finished_) return std::nullopt;
    if (openError_) {
        const std::error_code error = openError_;
        finish();
        throw FileError("cannot open", url_, error);
    }
    releaseConsumed();
    const char* feed = nullptr;
    for (;;) {
        // Never look further than the longest line allows.
        const std::size_t searchEnd = std::min(end_, position_ + longestLine_ + 1);
        if (scanned_ < position_) scanned_ = position_;
        if (scanned_ < searchEnd) {
            feed = static_cast<const char*>(std::memchr(data_ + scanned_, '\n', searchEnd - scanned_));
            if (feed != nullptr) break;
            scanned_ = searchEnd;
        }
        if (scanned_ - position_ > longestLine_) {
            failLine("Line longer than " + sizeText(longestLine_), __LINE__);
        }
        if (!refill()) {
            finish(); // a last line without its line feed is no line
            return std::nullopt;
        }
    }
    const char* begin = data_ + position_;
    const auto length = static_cast<std::size_t>(feed - begin);
    position_ += length + 1;
    scanned_ = position_;
    const std::string_view line(begin, length);
    if (!line.empty() && !isKnownASCII(position_ - length - 1, position_ - 1) && !isValidUTF8(line)) {
        finish();
        throw PreconditionError("\"" + url_.string() + "\": Invalid (non-UTF8) data", kSourceFile, __LINE__);
    }
    return line;
}

std::optional<std::string> LineStream::next() {
    const std::optional<std::string_view> line = nextView();
    if (!line) return std::nullopt;
    try {
        return std::string(*line);
    } catch (const std::bad_alloc&) {
        failLine("Out of memory for a line of " + std::to_string(line->size()) + " bytes", __LINE__);
    }
}

// A part begins as an empty read buffer, as a stream of a pipe does; only its reads differ.
LineStream::LineStream(const LineStream& whole, std::size_t begin, std::size_t end)
    : url_(whole.url_), longestLine_(whole.longestLine_), partFd_(whole.fd_), partOffset_(begin), partEnd_(end) {}

std::vector<LineStream> LineStream::split(std::size_t count, std::size_t smallestPart) {
    std::vector<LineStream> parts;
    const std::size_t size = end_;
    count = std::min(count, size / std::max<std::size_t>(1, smallestPart));
    if (!mapped_ || finished_ || fd_ < 0 || position_ != 0 || count < 2) return parts;
    std::size_t begin = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t from = std::max(begin + smallestPart, size / count * i);
        if (from >= size) break;
        const std::size_t cut = lineEndAfter(from);
        if (cut >= size) break;
        parts.push_back(LineStream(*this, begin, cut));
        begin = cut;
    }
    parts.push_back(LineStream(*this, begin, size));
    if (parts.size() < 2) return {};
    // Nothing is delivered by the whole stream any more; its file stays open until it is dropped.
    position_ = scanned_ = end_;
    return parts;
}

// The offset just past the first line feed at or after `from`, or the file's size when there is
// none. Read from the file, since touching the mapping here would make whole runs of its pages
// resident at once on systems that map large page-cache blocks on a fault.
std::size_t LineStream::lineEndAfter(std::size_t from) const {
    char buffer[4096];
    while (from < end_) {
        const ssize_t count = ::pread(fd_, buffer, std::min(sizeof buffer, end_ - from), static_cast<off_t>(from));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return end_; // the parts' reads meet the same error, each at its place
        if (const void* feed = std::memchr(buffer, '\n', static_cast<std::size_t>(count))) {
            return from + static_cast<std::size_t>(static_cast<const char*>(feed) - buffer) + 1;
        }
        from += static_cast<std::size_t>(count);
    }
    return end_;
}

std::size_t LineStream::countLines() const {
    if (partFd_ < 0 || finished_ || end_ != 0) return 0;
    const std::unique_ptr<char[]> buffer(new char[kPartChunkSize]);
    std::size_t lines = 0;
    for (std::size_t at = partOffset_; at < partEnd_;) {
        const ssize_t count = ::pread(partFd_, buffer.get(), std::min(kPartChunkSize, partEnd_ - at), static_cast<off_t>(at));
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            throw FileError("cannot read", url_, error);
        }
        if (count == 0) break;
        lines += static_cast<std::size_t>(std::count(buffer.get(), buffer.get() + count, '\n'));
        at += static_cast<std::size_t>(count);
    }
    return lines;
}

LineStream allLines(const std::filesystem::path& url) { return LineStream(url); }

} // namespace ToolCommon
