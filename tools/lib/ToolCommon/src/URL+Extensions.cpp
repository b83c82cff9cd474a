// Reads a file in large chunks and cuts it into lines at line feeds, with one UTF-8 check per line.
// Only the line being assembled is held; nothing is read ahead of the consumer beyond one chunk.
#include "URL+Extensions.hpp"

#include "Errors.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ToolCommon {
namespace {

constexpr std::string_view kSourceFile = "tools/lib/ToolCommon/src/URL+Extensions";
constexpr std::size_t kChunkSize = 256 * 1024;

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

LineStream::LineStream(std::filesystem::path url) : url_(std::move(url)) {
    fd_ = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) openError_ = std::error_code(errno, std::generic_category());
}

LineStream::~LineStream() { finish(); }

LineStream::LineStream(LineStream&& other) noexcept
    : url_(std::move(other.url_)), fd_(std::exchange(other.fd_, -1)), openError_(other.openError_),
      chunk_(std::move(other.chunk_)), position_(other.position_), end_(other.end_),
      finished_(std::exchange(other.finished_, true)) {}

LineStream& LineStream::operator=(LineStream&& other) noexcept {
    if (this != &other) {
        finish();
        url_ = std::move(other.url_);
        fd_ = std::exchange(other.fd_, -1);
        openError_ = other.openError_;
        chunk_ = std::move(other.chunk_);
        position_ = other.position_;
        end_ = other.end_;
        finished_ = std::exchange(other.finished_, true);
    }
    return *this;
}

void LineStream::finish() noexcept {
    finished_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    chunk_.reset();
}

// Reads the next chunk; false at the end of the file. Throws the read error.
bool LineStream::refill() {
    if (!chunk_) chunk_ = std::make_unique<char[]>(kChunkSize);
    for (;;) {
        const ssize_t count = ::read(fd_, chunk_.get(), kChunkSize);
        if (count > 0) {
            position_ = 0;
            end_ = static_cast<std::size_t>(count);
            return true;
        }
        if (count == 0) return false;
        if (errno != EINTR) {
            const std::error_code error(errno, std::generic_category());
            finish();
            throw std::filesystem::filesystem_error("cannot read", url_, error);
        }
    }
}

std::optional<std::string> LineStream::next() {
    if (finished_) return std::nullopt;
    if (openError_) {
        const std::error_code error = openError_;
        finish();
        throw std::filesystem::filesystem_error("cannot open", url_, error);
    }
    std::string line;
    for (;;) {
        if (position_ == end_ && !refill()) {
            finish(); // a last line without its line feed is no line
            return std::nullopt;
        }
        const char* begin = chunk_.get() + position_;
        const std::size_t available = end_ - position_;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', available));
        if (feed == nullptr) {
            line.append(begin, available);
            position_ = end_;
            continue;
        }
        line.append(begin, static_cast<std::size_t>(feed - begin));
        position_ += static_cast<std::size_t>(feed - begin) + 1;
        break;
    }
    if (!line.empty() && !isValidUTF8(line)) {
        finish();
        throw PreconditionError("\"" + url_.string() + "\": Invalid (non-UTF8) data", kSourceFile, __LINE__);
    }
    return line;
}

LineStream allLines(const std::filesystem::path& url) { return LineStream(url); }

} // namespace ToolCommon
