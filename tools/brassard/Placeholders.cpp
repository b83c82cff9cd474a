// One utimensat per existing output, one exclusive open per missing one: the common case of a
// rebuild costs a single system call per file and never opens the file's contents.
#include "Placeholders.hpp"

#include "FileContents.hpp"
#include "Messages.hpp"
#include "OutputFileMap.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brassard {
namespace {

constexpr std::size_t kOutputFileMapSuffixLength = 19; // "-OutputFileMap.json"

int setModificationTimeToNow(const std::string& path) noexcept {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

[[noreturn]] void failSettingTime(int error, const std::string& path) {
    throw StubError("cannot set the modification time of '" + path + "'", error);
}

// Nothing visible at the path: a missing file, a missing or non-directory parent, or a parent
// we may not search (then nothing can be created there either).
bool nothingIsThere(int error, const std::string& path) noexcept {
    if (error == ENOENT || error == ENOTDIR) return true;
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0;
}

} // namespace

bool createEmptyFile(const std::string& path) noexcept {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void touch(const std::string& path) {
    int error = setModificationTimeToNow(path);
    if (error == 0) return;
    if (!nothingIsThere(error, path)) failSettingTime(error, path);
    if (createEmptyFile(path)) return;

    // Not created: when another process created it between the two calls, it exists now and its
    // time is set. When it cannot be created (a missing folder, a dangling symbolic link), there
    // is still nothing there, and it is passed over.
    error = setModificationTimeToNow(path);
    if (error != 0 && !nothingIsThere(error, path)) failSettingTime(error, path);
}

void touchDepsFiles(bool isWMO, const Paths& paths) {
    const std::optional<std::string>& map = paths[PathKey::outputFileMap];
    if (!map) return;

    if (isWMO) {
        const std::string base(dropLastCharacters(*map, kOutputFileMapSuffixLength));
        touch(base + "-master" + ".d");
        touch(base + "-primary" + ".d");
        return;
    }

    const FileBytes document = readWholeFile(*map, "output file map");
    const OutputFileMapFacts facts = parseOutputFileMap(document, *map);
    if (!facts.isObjectOfObjects) return;
    for (const std::string& dependencyFile : facts.dependencies) touch(dependencyFile);
}

void touchSwiftmoduleArtifacts(const Paths& paths) {
    if (const std::optional<std::string>& module = paths[PathKey::emitModulePath]) {
        touch(*module);
        touch(companionPath(*module, "swiftdoc"));
        touch(companionPath(*module, "swiftsourceinfo"));
        touch(companionPath(*module, "swiftinterface"));
    }
    if (const std::optional<std::string>& header = paths[PathKey::emitObjCHeaderPath]) touch(*header);
}

std::string_view dropLastCharacters(std::string_view text, std::size_t count) noexcept {
    std::size_t end = text.size();
    while (count > 0 && end > 0) {
        --end;
        // Continuation bytes (10xxxxxx) belong to the character whose lead byte comes before them.
        const auto byte = static_cast<unsigned char>(text[end]);
        if ((byte & 0xC0) != 0x80) --count;
    }
    return text.substr(0, end);
}

std::string companionPath(std::string_view modulePath, std::string_view extension) {
    const std::size_t slash = modulePath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = modulePath.rfind('.');
    // A dot that starts the name (".hidden") marks no extension.
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    std::string path(modulePath.substr(0, hasExtension ? dot : modulePath.size()));
    path.push_back('.');
    path.append(extension);
    return path;
}

} // namespace Brassard
