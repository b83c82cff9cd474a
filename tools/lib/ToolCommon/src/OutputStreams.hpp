// Text output streams: the process's standard error and standard output, and an in-memory text.
// Anything with `write(text)` is a TextOutputStream; DefaultLogger writes to any two of them.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace ToolCommon {

// A stream that takes text, one `write` at a time.
template <typename Stream>
concept TextOutputStream = requires(Stream& stream, std::string_view text) { stream.write(text); };

// The C library's `stderr`: one `fputs` per write, so the text ends at its first NUL. Nothing is
// added and nothing is flushed (by the C library's default, `stderr` is unbuffered).
struct StderrOutputStream {
    void write(std::string_view text) const;
};

// The same for `stdout`, which the C library buffers by default.
struct StdoutOutputStream {
    void write(std::string_view text) const;
};

// Keeps everything written, in order and NULs included.
struct StringOutputStream {
    std::string text;

    void write(std::string_view more) { text += more; }
};

} // namespace ToolCommon
