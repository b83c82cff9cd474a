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
#include <utility>
#include <system_error>

namespace Corvelle {
namespace fs = std::filesystem;

namespace {

// The clean temporary folder last made for an absolute TMPDIR (or the platform's folder), kept
// for the whole run: its text gives the same clean path for as long as it stays the same, while a
// relative one depends on the current folder and is made again each time. One for the process,
// made before any limit on memory applies (a thread's own copy would register its destructor
// with memory taken at its first use).
struct ScratchFolderCache {
    std::mutex mutex;
    std::string givenText;
    fs::path folder;
};
ScratchFolderCache scratchFolderCache;

// `name` inside the clean folder `folder`, joined as text: the folder has no trailing "/" unless
// it is the root.
std::string inside(const fs::path& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.native().size() + 1 + name.size());
    path = folder.native();
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// `name` inside the platform's temporary folder, absolute and clean, or the failure to make the
// folder absolute.
std::string inScratchFolder(const std::string& name) {
    const fs::path given = Platform::givenTemporaryDirectory();
    const std::string& text = given.native();
    const bool isAbsolute = !text.empty() && text.front() == '/';
    ScratchFolderCache& cache = scratchFolderCache;
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (isAbsolute && !cache.folder.empty() && text == cache.givenText) return inside(cache.folder, name);
    std::error_code error;
    fs::path folder = Platform::temporaryDirectory(error);
    if (error) throw ToolCommon::FileError("cannot make absolute path", given, error);
    if (!isAbsolute) return inside(folder, name);
    cache.folder = std::move(folder);
    cache.givenText = text;
    return inside(cache.folder, name);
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

} // namespace

std::string randomUUID() {
    std::mt19937_64& generator = nameGenerator();
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

TemporaryFile::TemporaryFile() : url_(inScratchFolder(randomUUID())) {}

TemporaryFile::~TemporaryFile() {
    std::remove(url_.c_str()); // a file, or an empty folder put in its place; a failure is ignored
}

} // namespace Corvelle
