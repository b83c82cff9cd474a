// Scratch-file names from the temporary folder and a random UUID; the file itself is made by
// whoever fills it.
#include "TemporaryFile.hpp"

#include "Errors.hpp"
#include "TemporaryDirectory.hpp"

#include <array>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>

namespace Corvelle {
namespace fs = std::filesystem;

namespace {

// The clean temporary folder last made for an absolute TMPDIR (or the platform's folder), kept
// for the whole run as text: it gives the same clean path for as long as TMPDIR's text stays the
// same, which is told by that text alone (no path is parsed per name), while a relative folder
// depends on the current folder and is made again each time. One for the process, made before any
// limit on memory applies (a thread's own copy would register its destructor with memory taken at
// its first use).
struct ScratchFolderCache {
    std::mutex mutex;
    bool kept = false;
    std::string variable; // TMPDIR's text it was made from; empty for the platform's folder
    std::string folder;   // clean, with no trailing "/" unless it is the root
};
ScratchFolderCache scratchFolderCache;

// The platform's clean temporary folder as text, or the failure to make a relative one absolute.
std::string madeScratchFolder() {
    std::error_code error;
    fs::path folder = Platform::temporaryDirectory(error);
    if (error) throw ToolCommon::FileError("cannot make absolute path", Platform::givenTemporaryDirectory(), error);
    return std::move(folder).native();
}

// `folder`'s text, with room for `room` more bytes: the name that follows takes no second allocation.
std::string withRoom(const std::string& folder, std::size_t room) {
    std::string text;
    text.reserve(folder.size() + room);
    text = folder;
    return text;
}

// The clean temporary folder as text, from the cache while TMPDIR's text is the one it was made
// from, with room for `room` more bytes.
std::string scratchFolder(std::size_t room) {
    const char* setting = Platform::temporaryDirectoryVariable();
    const std::string_view variable = setting ? std::string_view(setting) : std::string_view();
    const bool isAbsolute = setting == nullptr || setting[0] == '/'; // the platform's folder is absolute
    ScratchFolderCache& cache = scratchFolderCache;
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (isAbsolute && cache.kept && variable == cache.variable) return withRoom(cache.folder, room);
    std::string folder = madeScratchFolder();
    if (!isAbsolute) return withRoom(folder, room);
    cache.folder = std::move(folder);
    cache.variable = variable;
    cache.kept = true;
    return withRoom(cache.folder, room);
}

// This thread's generator for names, seeded once from the system's random source with 256 bits:
// a std::random_device per name cost more than the rest of the name. (The engine needs no
// destructor, so a thread registers none for it.)
std::mt19937_64& nameGenerator() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::array<std::uint32_t, 8> words{};
        for (std::uint32_t& word : words) word = device();
        std::seed_seq seed(words.begin(), words.end());
        return std::mt19937_64(seed);
    }();
    return generator;
}

constexpr std::size_t kUUIDLength = 36;

// A random version-4 UUID's 36 characters written from `out` on.
void writeRandomUUID(char* out) {
    std::mt19937_64& generator = nameGenerator();
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
}

// A random UUID inside the clean temporary folder, joined as text in one allocation.
std::string randomNameInScratchFolder() {
    std::string path = scratchFolder(1 + kUUIDLength);
    if (path.empty() || path.back() != '/') path += '/';
    const std::size_t start = path.size();
    path.resize(start + kUUIDLength);
    writeRandomUUID(path.data() + start);
    return path;
}

} // namespace

std::string randomUUID() {
    std::string text(kUUIDLength, '\0');
    writeRandomUUID(text.data());
    return text;
}

TemporaryFile::TemporaryFile() : url_(randomNameInScratchFolder()) {}

TemporaryFile::~TemporaryFile() {
    std::remove(url_.c_str()); // a file, or an empty folder put in its place; a failure is ignored
}

} // namespace Corvelle
