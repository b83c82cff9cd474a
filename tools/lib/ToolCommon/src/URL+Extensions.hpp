// Line-by-line reading of a text file as a stream (`allLines`) and gathering of any such stream
// (`collect`). Lines are split at line feeds only; each is checked to be UTF-8 when it ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ToolCommon {

// The lines of one file, in file order, without their line feeds. A carriage return, NUL or any
// other byte stays part of its line; bytes after the last line feed are no line and are dropped.
// The file is opened when the stream is made; dropping the stream stops the reading.
class LineStream {
public:
    explicit LineStream(std::filesystem::path url);
    ~LineStream();
    LineStream(LineStream&& other) noexcept;
    LineStream& operator=(LineStream&& other) noexcept;
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // The next line, or nothing once the file is exhausted. Throws the platform's error when the
    // file cannot be opened or read, and PreconditionError for a line that is not valid UTF-8;
    // lines delivered before a failure stay delivered, and after it the stream yields nothing.
    std::optional<std::string> next();

    const std::filesystem::path& url() const noexcept { return url_; }

private:
    bool refill();
    void finish() noexcept;

    std::filesystem::path url_;
    int fd_ = -1;
    std::error_code openError_;
    std::unique_ptr<char[]> chunk_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool finished_ = false;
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
