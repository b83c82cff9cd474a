// The line reader's reads at an offset for the driver's faulty-reads build (corvelle-faulty-reads),
// in place of ToolCommon's FileReads.cpp: real reads, but a read that reaches past
// FAULTY_READS_FAIL_PAST bytes fails with EIO, and the first read that reaches past
// FAULTY_READS_CUT_AT bytes (by default FAULTY_READS_CUT_TO) first cuts the file FAULTY_READS_CUT
// to FAULTY_READS_CUT_TO bytes, as another program that truncates the filelist while it is read
// would. Without these variables it reads as FileReads.cpp. Mappings are made as FileReads.cpp
// makes them (the reads alone are faulty).
#include "FileReads.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace ToolCommon {
namespace {

std::optional<std::size_t> sizeSetting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

struct Faults {
    std::optional<std::size_t> failPast = sizeSetting("FAULTY_READS_FAIL_PAST");
    const char* cut = std::getenv("FAULTY_READS_CUT");
    std::optional<std::size_t> cutTo = sizeSetting("FAULTY_READS_CUT_TO");
    std::optional<std::size_t> cutAt = sizeSetting("FAULTY_READS_CUT_AT") ? sizeSetting("FAULTY_READS_CUT_AT") : cutTo;
    std::once_flag cutOnce;
};

Faults& faults() {
    static Faults settings;
    return settings;
}

} // namespace

ssize_t readAt(int fd, char* buffer, std::size_t size, std::size_t offset) noexcept {
    Faults& settings = faults();
    const std::size_t end = offset + size;
    if (settings.failPast && end > *settings.failPast) {
        errno = EIO;
        return -1;
    }
    if (settings.cut != nullptr && settings.cutTo && settings.cutAt && end > *settings.cutAt) {
        std::call_once(settings.cutOnce, [&] {
            if (::truncate(settings.cut, static_cast<off_t>(*settings.cutTo)) != 0) std::abort();
        });
    }
    ssize_t count;
    while ((count = ::pread(fd, buffer, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    return count;
}

std::unique_ptr<Platform::MappedFile> mapForReading(int fd, std::size_t size) noexcept {
    return Platform::MappedFile::map(fd, size);
}

} // namespace ToolCommon
