// The scratch folder, made with mkdtemp and removed by a static owner's destructor at exit, and
// the reference models the targets compare the product's answers with.
#include "FuzzSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace Fuzzing {
namespace {

// The destructor deletes the folder from disk, so copying is deleted: a second owner would remove
// it while the first still hands out its path.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the pattern
        // must be a writable string and path_ can take it only after the call.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tools-fuzz.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create a scratch folder at " + pattern);
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

const std::filesystem::path& scratchFolder() {
    // Built on the first call. The abort in fail() runs no static destructors, so the files behind
    // a broken rule stay on disk.
    static const ScratchFolder folder;
    return folder.path();
}

std::filesystem::path writeScratchFile(std::string_view name, std::string_view bytes) {
    std::filesystem::path path = scratchFolder() / name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so one check afterwards covers a failed open, write or flush.
    file.close();
    if (!file) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    return path;
}

bool hasFillerLine(std::string_view input) {
    return !input.empty() && (static_cast<unsigned char>(input.front()) & 7) == 1;
}

std::string lineFileContents(std::string_view input) {
    if (!hasFillerLine(input)) return std::string(input);
    // The filler line and its line feed end 0 to 31 bytes before the chunk boundary.
    const std::size_t before = static_cast<unsigned char>(input.front()) >> 3;
    // With a first byte of 0x19 (25), before is 3: 262140 filler bytes and a line feed make
    // 262141, leaving the input's first 3 bytes in the first chunk. With 0x01 the input starts
    // exactly at the boundary.
    std::string contents(kLineReaderChunk - before - 1, 'f');
    contents.push_back('\n');
    contents.append(input);
    return contents;
}

std::vector<std::string> modelLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\n') {
            // Carriage returns and NULs stay in the line, and "a\n\nb" gives "a" and an empty
            // line.
            lines.emplace_back(bytes.substr(start, at - start));
            start = at + 1;
        }
    }
    return lines;
}

bool modelIsValidUTF8(std::string_view bytes) {
    std::size_t at = 0;
    // There is no bounds check here, so each branch tests `left` before it reads a following byte.
    const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[at + offset]); };
    const auto inRange = [](unsigned char value, unsigned char low, unsigned char high) {
        return value >= low && value <= high;
    };
    while (at < bytes.size()) {
        const unsigned char lead = byte(0);
        const std::size_t left = bytes.size() - at;
        if (lead <= 0x7F) {
            at += 1;
        } else if (inRange(lead, 0xC2, 0xDF)) {
            if (left < 2 || !inRange(byte(1), 0x80, 0xBF)) return false;
            at += 2;
        } else if (inRange(lead, 0xE0, 0xEF)) {
            // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF,
            // the last before the surrogates.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (left < 3 || !inRange(byte(1), low, high) || !inRange(byte(2), 0x80, 0xBF)) return false;
            at += 3;
        } else if (inRange(lead, 0xF0, 0xF4)) {
            // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte
            // range.
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (left < 4 || !inRange(byte(1), low, high) || !inRange(byte(2), 0x80, 0xBF) ||
                !inRange(byte(3), 0x80, 0xBF)) {
                return false;
            }
            at += 4;
        } else {
            // Stray continuation bytes 80 to BF, the leads C0 and C1, and F5 upwards end here.
            return false;
        }
    }
    return true;
}

void fail(std::string_view rule) {
    std::fprintf(stderr, "fuzz target: broken rule: %.*s\n", static_cast<int>(rule.size()), rule.data());
    std::abort();
}

} // namespace Fuzzing
