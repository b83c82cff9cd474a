// Line-by-line reading of a text file as a stream (`allLines`) and gathering of any such stream
// (`collect`). Lines are split at line feeds only; each is checked to be UTF-8 when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <utility>
#include <vector>

namespace ToolCommon {

// The longest line a stream delivers: far above any real line (a path, an argument), so that an
// input that never ends a line (a device, an endless pipe) fails with a clear error instead of
// taking all memory.
constexpr std::size_t kLongestLine = std::size_t{512} * 1024 * 1024;

// The bytes of a regular file mapped beside its stream (see `LineStream::mappedView`).
class MappedBytes;

// Throws what a stream of the file would throw at its end when some of `bytes` may no longer be
// the file's (the file was cut short, or a page of it could not be read): for a reader that used
// views into them after the stream was done.
void checkIntact(const MappedBytes& bytes);

// The lines of one file, in file order, without their line feeds. A carriage return, NUL or any
// other byte stays part of its line; bytes after the last line feed are no line and are dropped.
// The file is opened when the stream is made; dropping the stream stops the reading. Everything is
// read in chunks into one buffer that holds the line being assembled: a regular file with a size
// at its offsets, up to the size it had when it was opened (a file that shrinks below it meanwhile
// is an error), and anything else (a pipe, a device, a kernel's pseudo file) until its reads end.
// A regular file is also mapped, untouched by the reading, for readers that keep some of its lines
// without a copy of their own (`mappedView`); its pages past a new end read as zeros, which the
// mapping notes, instead of ending the process by SIGBUS.
class LineStream {
public:
    // `longestLine` is the bound on a line's bytes; the default is the product's bound.
    explicit LineStream(std::filesystem::path url, std::size_t longestLine = kLongestLine);
    ~LineStream();
    LineStream(LineStream&& other) noexcept;
    LineStream& operator=(LineStream&& other) noexcept;
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // The next line, or nothing once the file is exhausted. Throws FileError (naming the file and
    // the platform's reason) when the file cannot be opened or read, and PreconditionError for a
    // line that is not valid UTF-8, a line longer than the bound, a line for which memory ran out,
    // or a regular file that became shorter than it was at the opening before all of it was read;
    // lines delivered before a failure stay delivered, and after it the stream yields nothing.
    std::optional<std::string> next();

    // The same as `next`, without a copy: the text stays valid until the next call (or the end of
    // the stream), no longer.
    std::optional<std::string_view> nextView();

    // The same as `nextView`, with `previous`, the line that the call before gave, kept valid
    // until the next call too (so that a pair of lines needs no copy): when the bytes in hand
    // move, `previous` is set to its new place. When there is no next line, `previous` stays
    // valid until the stream is dropped; after a failure it is not valid.
    std::optional<std::string_view> nextViewKeeping(std::string_view& previous);

    const std::filesystem::path& url() const noexcept { return url_; }

    // For a line that the last call gave (or the line it kept), when the file is mapped: the same
    // bytes in the mapping, valid as long as `mappedBytes()` lives. Reading them later costs a
    // page fault where the page is not yet touched; a reader that keeps such views checks them
    // with `checkIntact` once it is done with them. Nothing for a stream without a mapping.
    std::optional<std::string_view> mappedView(std::string_view line) const noexcept {
        if (!mapped_) return std::nullopt;
        return std::string_view(mappedData_ + (readOffset_ - end_) + static_cast<std::size_t>(line.data() - data_), line.size());
    }

    // The owner of the mapping that `mappedView` points into; null without one.
    const std::shared_ptr<const MappedBytes>& mappedBytes() const noexcept { return mapped_; }

    // For a regular file of which nothing has been read: streams over up to `count` consecutive
    // parts of it, each but the last ending just after a line feed and none but the last shorter
    // than `smallestPart` bytes, that deliver together exactly the lines (and the failures, each at
    // its own line) this stream would have delivered. The parts may be read on different threads
    // at once, each into a buffer of its own, so that many parts at once keep no more than a chunk
    // each in memory; they read this stream's open file, so this stream must outlive them, and it
    // delivers nothing itself afterwards. Anything else (no regular file, already begun, or fewer
    // than 2 parts) gives no parts and leaves the stream as it was. The cuts are placed so that
    // the first part is about `firstPartPercent` per cent of each other part's size (100: all
    // alike), for a reader of the first part that has less else to do than the others.
    std::vector<LineStream> split(std::size_t count, std::size_t smallestPart = 1, std::size_t firstPartPercent = 100);

    // The number of lines of a part not yet begun: its line feeds, counted by reading the file
    // once; 0 for any other stream. Throws FileError when the file cannot be read, and
    // PreconditionError when it has become shorter than the part.
    std::size_t countLines() const;

    // For a part not yet begun: another part over the same bytes, so that one thread can count
    // them while another reads this one's lines. Anything else gives a stream that delivers
    // nothing and counts 0 lines.
    LineStream twin() const;

private:
    LineStream(const LineStream& whole, std::size_t begin, std::size_t end);
    std::size_t lineEndAfter(std::size_t from) const;
    void open();
    bool refill();
    bool isKnownASCII(std::size_t lineEnd) noexcept;
    ssize_t readSome(std::size_t room);
    void checkNotShrunk() const;
    void mapBeside() noexcept;
    void finish() noexcept;
    void finishKeepingBytes() noexcept;
    [[noreturn]] void failLine(std::string_view reason, std::uint64_t line);

    std::filesystem::path url_;
    std::size_t longestLine_;
    int fd_ = -1; // this stream's own descriptor; a part has none
    std::error_code openError_;
    // The bytes in hand, in a malloc'd buffer of capacity_ bytes: [position_, end_) is not yet
    // delivered; no line feed lies in [position_, scanned_), and no byte above 0x7F in
    // [position_, asciiEnd_).
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;
    std::size_t scanned_ = 0;
    std::size_t asciiEnd_ = 0;
    std::size_t end_ = 0;
    bool finished_ = false;
    // While nextViewKeeping runs: the offset of the previous line, whose bytes refill keeps.
    std::size_t keptFrom_ = 0;
    bool keeping_ = false;
    // A regular file (sized_) is read with readAt at readOffset_ from readFd_ up to readEnd_: its
    // size at the opening (fileSize_) for the whole stream, the end of its part for a part, which
    // reads the whole stream's descriptor. Anything else is read from fd_ until its reads end.
    bool sized_ = false;
    bool isPart_ = false;
    bool split_ = false; // parts were made: this stream delivers nothing itself
    int readFd_ = -1;
    std::size_t readOffset_ = 0;
    std::size_t readEnd_ = 0;
    std::size_t fileSize_ = 0;
    // A regular file's mapping, shared with its parts and with readers that keep views into it.
    std::shared_ptr<const MappedBytes> mapped_;
    const char* mappedData_ = nullptr;
};

// A new, independent stream over the lines of the file at `url`. Never throws itself.
LineStream allLines(const std::filesystem::path& url);

// Every element of `stream` (anything whose `next()` yields an optional) in the order produced.
// A failure of the stream propagates, and nothing gathered before it is returned.
template <typename Stream>
auto collect(Stream&& stream) {
    std::vector<typename decltype(stream.next())::value_type> elements;
    while (auto element = stream.next()) {
        elements.push_back(std::move(*element));
    }
    return elements;
}

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes) noexcept;

} // namespace ToolCommon
