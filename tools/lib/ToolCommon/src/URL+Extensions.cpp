// Reads a file in large chunks and cuts it into lines at line feeds; a line is checked to be UTF-8
// unless the block-wise pass found it ASCII. Only the line being assembled is held, and no line past
// the bound. A regular file is also mapped, for the views of lines that a reader keeps.
#include "URL+Extensions.hpp"

#include "Errors.hpp"
#include "FileReads.hpp"
#include "MappedFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolCommon {
namespace {

constexpr std::string_view kSourceFile = "tools/lib/ToolCommon/src/URL+Extensions";
// A stream's first buffer, which grows only for a longer line: small enough to come from the heap,
// where memory freed earlier is reused, rather than be mapped and unmapped on its own: fresh pages
// cost a fault each, which the threads of many parts at once would also wait on each other for.
constexpr std::size_t kChunkSize = 64 * 1024;
// The most one read asks for, so that a long line's buffer fills in steps the kernel handles well.
constexpr std::size_t kLargestRead = 16 * 1024 * 1024;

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

// The offset of the first byte at or after `from` and before `end` that has its high bit set, or
// `end`: 32 bytes at a time, then eight, then the word that holds it byte by byte. Called once per
// buffer read (and after each byte above 0x7F), so kept out of the line loop that tests its result.
[[gnu::noinline]] std::size_t asciiRunEnd(const char* data, std::size_t from, std::size_t end) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    while (end - from >= 32) {
        std::uint64_t a, b, c, d;
        std::memcpy(&a, s + from, sizeof a);
        std::memcpy(&b, s + from + 8, sizeof b);
        std::memcpy(&c, s + from + 16, sizeof c);
        std::memcpy(&d, s + from + 24, sizeof d);
        if (((a | b | c | d) & 0x8080808080808080ULL) != 0) break;
        from += 32;
    }
    while (end - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s + from, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        from += 8;
    }
    while (from < end && s[from] < 0x80) ++from;
    return from;
}

// The line feeds in `bytes`: compared 64 at a time into a byte-wide sum, a loop the compiler turns
// into vector compares (a line every 100 bytes or so made a memchr step per line cost 1.6 times as much).
std::size_t lineFeedsIn(const char* bytes, std::size_t size) noexcept {
    std::size_t feeds = 0;
    std::size_t i = 0;
    for (; size - i >= 64; i += 64) {
        unsigned char inBlock = 0;
        for (std::size_t j = 0; j < 64; ++j) inBlock = static_cast<unsigned char>(inBlock + (bytes[i + j] == '\n'));
        feeds += inBlock;
    }
    for (; i < size; ++i) feeds += bytes[i] == '\n';
    return feeds;
}

// Throws when the regular file at `fd` is now shorter than `size`, the size it had when it was
// opened; returns when it is not.
void checkNotShrunk(int fd, const std::filesystem::path& url, std::size_t size) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        throw FileError("cannot read", url, error);
    }
    const auto now = static_cast<std::uintmax_t>(std::max<off_t>(0, status.st_size));
    if (now >= size) return;
    throw PreconditionError("\"" + url.string() + "\": File shrank from " + std::to_string(size) + " to " +
                                std::to_string(now) + " bytes while it was read",
                            kSourceFile, __LINE__);
}

} // namespace

// A mapped file and what its check needs: a descriptor of the file's own and its size at the opening.
class MappedBytes {
public:
    MappedBytes(std::unique_ptr<Platform::MappedFile> file, std::filesystem::path url, int fd, std::size_t size) noexcept
        : file_(std::move(file)), url_(std::move(url)), fd_(fd), size_(size) {}
    ~MappedBytes() { ::close(fd_); }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    const char* data() const noexcept { return file_->data(); }

    // A page that could not be read is a file cut short where the file is now shorter, and a read
    // error where it is not.
    void checkIntact() const {
        if (!file_->cut()) return;
        checkNotShrunk(fd_, url_, size_);
        throw FileError("cannot read", url_, EIO);
    }

private:
    std::unique_ptr<Platform::MappedFile> file_;
    std::filesystem::path url_;
    int fd_;
    std::size_t size_;
};

void checkIntact(const MappedBytes& bytes) { bytes.checkIntact(); }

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
      openError_(other.openError_), data_(std::exchange(other.data_, nullptr)), capacity_(other.capacity_),
      position_(other.position_), scanned_(other.scanned_), asciiEnd_(other.asciiEnd_), end_(other.end_),
      finished_(std::exchange(other.finished_, true)), sized_(other.sized_), isPart_(other.isPart_),
      split_(other.split_), readFd_(other.readFd_), readOffset_(other.readOffset_), readEnd_(other.readEnd_),
      fileSize_(other.fileSize_), mapped_(std::move(other.mapped_)), mappedData_(other.mappedData_) {}

LineStream& LineStream::operator=(LineStream&& other) noexcept {
    if (this != &other) {
        finish();
        url_ = std::move(other.url_);
        longestLine_ = other.longestLine_;
        fd_ = std::exchange(other.fd_, -1);
        openError_ = other.openError_;
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = other.capacity_;
        position_ = other.position_;
        scanned_ = other.scanned_;
        asciiEnd_ = other.asciiEnd_;
        end_ = other.end_;
        finished_ = std::exchange(other.finished_, true);
        sized_ = other.sized_;
        isPart_ = other.isPart_;
        split_ = other.split_;
        readFd_ = other.readFd_;
        readOffset_ = other.readOffset_;
        readEnd_ = other.readEnd_;
        fileSize_ = other.fileSize_;
        mapped_ = std::move(other.mapped_);
        mappedData_ = other.mappedData_;
    }
    return *this;
}

// Opens the file and notes the size of a regular file; failures are kept for the first `next`.
// A file whose size says nothing (empty, or a kernel's pseudo file) is read until its reads end.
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
    sized_ = true;
    readFd_ = fd_;
    readEnd_ = fileSize_ = static_cast<std::size_t>(status.st_size);
    // The descriptor stays open until the end, for the parts that `split` may make.
    mapBeside();
}

// Maps the regular file for `mappedView`, with a descriptor of its own for the later checks;
// without a mapping the stream reads all the same.
void LineStream::mapBeside() noexcept {
    std::unique_ptr<Platform::MappedFile> file = mapForReading(fd_, fileSize_);
    if (file == nullptr) return;
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    try {
        mappedData_ = file->data();
        mapped_ = std::make_shared<const MappedBytes>(std::move(file), url_, own, fileSize_);
    } catch (const std::bad_alloc&) {
        ::close(own);
        mappedData_ = nullptr;
    }
}

void LineStream::finish() noexcept {
    finishKeepingBytes();
    std::free(data_);
    data_ = nullptr;
    position_ = scanned_ = asciiEnd_ = end_ = capacity_ = 0;
}

// The end of the reading; the bytes in hand stay until the stream is dropped.
void LineStream::finishKeepingBytes() noexcept {
    finished_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    readFd_ = -1;
}

// Throws when the regular file is now shorter than it was at the opening, after a read found its
// end before that size; returns when it is not (a file system whose sizes say more than its reads
// give, as a kernel's pseudo files do, keeps its size, and its end is the end).
void LineStream::checkNotShrunk() const { ToolCommon::checkNotShrunk(readFd_, url_, fileSize_); }

// Reads up to `room` bytes after those in hand: at the next offset of a regular file (never past
// its end), or from the descriptor of anything else. The count, 0 at the end, -1 with errno set.
ssize_t LineStream::readSome(std::size_t room) {
    if (!sized_) {
        ssize_t count;
        while ((count = ::read(fd_, data_ + end_, room)) < 0 && errno == EINTR) {
        }
        return count;
    }
    const ssize_t count = readAt(readFd_, data_ + end_, std::min(room, readEnd_ - readOffset_), readOffset_);
    if (count > 0) readOffset_ += static_cast<std::size_t>(count);
    return count;
}

// Makes room and reads more bytes after those not yet delivered; false at the end of the file.
// Throws the read error, a file that shrank, and the memory failure, each naming the file.
bool LineStream::refill() {
    if (sized_ && readOffset_ == readEnd_) return false;
    // The bytes before the line being assembled are dropped, but for a line being kept.
    const std::size_t from = keeping_ ? std::min(keptFrom_, position_) : position_;
    if (from > 0) {
        std::memmove(data_, data_ + from, end_ - from);
        end_ -= from;
        scanned_ -= from;
        asciiEnd_ = asciiEnd_ > from ? asciiEnd_ - from : 0;
        position_ -= from;
        if (keeping_) keptFrom_ -= from;
    }
    if (end_ == capacity_) {
        // One byte beyond the bound, so that a line of exactly the bound's length can end, and
        // room for the kept line before it.
        const std::size_t limit = longestLine_ + 1 + position_;
        std::size_t first = kChunkSize;
        if (sized_) first = std::min(first, readEnd_ - readOffset_); // a small file takes no more
        const std::size_t capacity = capacity_ == 0 ? std::min(first, limit) : std::min(2 * capacity_, limit);
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) failLine("Out of memory for a line of more than " + std::to_string(end_) + " bytes", __LINE__);
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    const ssize_t count = readSome(std::min(capacity_ - end_, kLargestRead));
    if (count > 0) {
        end_ += static_cast<std::size_t>(count);
        return true;
    }
    if (count < 0) {
        const std::error_code error(errno, std::generic_category());
        finish();
        throw FileError("cannot read", url_, error);
    }
    if (sized_) {
        // The lines read so far are not the whole file: ending here would pass a part for it.
        try {
            checkNotShrunk();
        } catch (...) {
            finish();
            throw;
        }
    }
    return false;
}

void LineStream::failLine(std::string_view reason, std::uint64_t line) {
    std::string message = "\"" + url_.string() + "\": ";
    message.append(reason);
    finish();
    throw PreconditionError(std::move(message), kSourceFile, line);
}

std::optional<std::string_view> LineStream::nextView() {
    if (finished_ || split_) return std::nullopt;
    if (openError_) {
        const std::error_code error = openError_;
        finish();
        throw FileError("cannot open", url_, error);
    }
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
            // A last line without its line feed is no line.
            if (keeping_) {
                finishKeepingBytes();
            } else {
                finish();
            }
            return std::nullopt;
        }
    }
    const char* begin = data_ + position_;
    const auto length = static_cast<std::size_t>(feed - begin);
    const bool isASCII = isKnownASCII(position_ + length);
    position_ += length + 1;
    scanned_ = position_;
    const std::string_view line(begin, length);
    if (!isASCII && !isValidUTF8(line)) {
        finish();
        throw PreconditionError("\"" + url_.string() + "\": Invalid (non-UTF8) data", kSourceFile, __LINE__);
    }
    return line;
}

// Whether the bytes from position_ to `lineEnd` are known to be ASCII, and so valid UTF-8. The
// bytes read are passed over block by block once, up to the first with its high bit set; only a
// line that holds such a byte is checked on its own, and the pass goes on after it.
bool LineStream::isKnownASCII(std::size_t lineEnd) noexcept {
    if (asciiEnd_ < position_) asciiEnd_ = position_;
    if (asciiEnd_ < lineEnd) asciiEnd_ = asciiRunEnd(data_, asciiEnd_, end_);
    return asciiEnd_ >= lineEnd;
}

std::optional<std::string_view> LineStream::nextViewKeeping(std::string_view& previous) {
    if (finished_ || split_) return nextView();
    keptFrom_ = static_cast<std::size_t>(previous.data() - data_);
    keeping_ = true;
    std::optional<std::string_view> line;
    try {
        line = nextView();
    } catch (...) {
        keeping_ = false;
        throw;
    }
    keeping_ = false;
    if (data_ != nullptr) previous = {data_ + keptFrom_, previous.size()};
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

// A part begins as an empty buffer, as the whole stream does; only the range of its reads differs.
LineStream::LineStream(const LineStream& whole, std::size_t begin, std::size_t end)
    : url_(whole.url_), longestLine_(whole.longestLine_), sized_(true), isPart_(true), readFd_(whole.readFd_),
      readOffset_(begin), readEnd_(end), fileSize_(whole.fileSize_), mapped_(whole.mapped_),
      mappedData_(whole.mappedData_) {}

std::vector<LineStream> LineStream::split(std::size_t count, std::size_t smallestPart, std::size_t firstPartPercent) {
    std::vector<LineStream> parts;
    const std::size_t size = fileSize_;
    count = std::min(count, size / std::max<std::size_t>(1, smallestPart));
    if (!sized_ || isPart_ || split_ || finished_ || readOffset_ != 0 || end_ != 0 || count < 2) return parts;
    // Cut i lies at the share (first + 100 (i - 1)) / (first + 100 (count - 1)) of the file.
    const double first = static_cast<double>(std::max<std::size_t>(1, firstPartPercent));
    const double whole = first + 100.0 * static_cast<double>(count - 1);
    std::size_t begin = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const double share = (first + 100.0 * static_cast<double>(i - 1)) / whole;
        const auto at = static_cast<std::size_t>(std::min(1.0, share) * static_cast<double>(size));
        const std::size_t from = std::max(begin + smallestPart, at);
        if (from >= size) break;
        const std::size_t cut = lineEndAfter(from);
        if (cut >= size) break;
        parts.push_back(LineStream(*this, begin, cut));
        begin = cut;
    }
    parts.push_back(LineStream(*this, begin, size));
    if (parts.size() < 2) return {};
    // Nothing is delivered by the whole stream any more; its file stays open until it is dropped.
    split_ = true;
    return parts;
}

// The offset just past the first line feed at or after `from`, or the file's size when there is
// none. A failed or short read gives the size too: the parts' reads meet the same error (or the
// file that shrank), each at its place.
std::size_t LineStream::lineEndAfter(std::size_t from) const {
    char buffer[4096];
    while (from < fileSize_) {
        const ssize_t count = readAt(fd_, buffer, std::min(sizeof buffer, fileSize_ - from), from);
        if (count <= 0) return fileSize_;
        if (const void* feed = std::memchr(buffer, '\n', static_cast<std::size_t>(count))) {
            return from + static_cast<std::size_t>(static_cast<const char*>(feed) - buffer) + 1;
        }
        from += static_cast<std::size_t>(count);
    }
    return fileSize_;
}

std::size_t LineStream::countLines() const {
    if (!isPart_ || finished_ || end_ != 0) return 0;
    const std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    std::size_t lines = 0;
    for (std::size_t at = readOffset_; at < readEnd_;) {
        const ssize_t count = readAt(readFd_, buffer.get(), std::min(kChunkSize, readEnd_ - at), at);
        if (count < 0) {
            const int error = errno;
            throw FileError("cannot read", url_, error);
        }
        if (count == 0) {
            checkNotShrunk();
            break;
        }
        lines += lineFeedsIn(buffer.get(), static_cast<std::size_t>(count));
        at += static_cast<std::size_t>(count);
    }
    return lines;
}

LineStream LineStream::twin() const {
    LineStream part(*this, readOffset_, readEnd_);
    if (!isPart_ || finished_ || end_ != 0) part.finish();
    return part;
}

LineStream allLines(const std::filesystem::path& url) { return LineStream(url); }

} // namespace ToolCommon
