// The worker's file: its bytes rewritten with pwrite and cut to length with ftruncate (pages the
// file already has are reused, none freed), then a hard link under the import's name, which fails
// when anything is at that name, as the exclusive create of writeNewFile does.
#include "WorkerResponseFile.hpp"

#include "Errors.hpp"
#include "NewFile.hpp"
#include "TemporaryFile.hpp"
#include "WriteAll.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Corvelle {
namespace {

[[noreturn]] void throwFileError(const std::string& path, int error) {
    throw ToolCommon::FileError("cannot write", std::filesystem::path(path), error);
}

// The folder part of `path`, with its last "/".
std::string_view folderOf(const std::string& path) {
    return std::string_view(path).substr(0, path.rfind('/') + 1);
}

} // namespace

WorkerResponseFile::~WorkerResponseFile() { drop(); }

void WorkerResponseFile::write(const std::string& path, std::string_view contents) {
    const std::string_view folder = folderOf(path);
    if (!linksRefused_ && (!file_ || folder != folder_)) {
        drop();
        make(folder);
    }
    if (!file_) {
        writeNewFile(path, contents);
        return;
    }
    if (const int error = Platform::writeAllAt(file_.get(), contents, 0)) throwFileError(path, error);
    if (::ftruncate(file_.get(), static_cast<off_t>(contents.size())) != 0) throwFileError(path, errno);
    if (::link(hidden_.c_str(), path.c_str()) == 0) return;
    const int error = errno;
    if (error == EEXIST) throwFileError(path, error);
    // No hard links here, or the file's own name is gone: each file is made anew from now on.
    drop();
    linksRefused_ = true;
    writeNewFile(path, contents);
}

void WorkerResponseFile::make(std::string_view folder) {
    // Every text is made before the file, so that memory running out cannot leave a file unnamed here.
    std::string folderText(folder);
    std::string hidden = folderText + ".corvelle-response-" + randomUUID();
    Platform::FileDescriptor file(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return;
    file_ = std::move(file);
    folder_ = std::move(folderText);
    hidden_ = std::move(hidden);
}

void WorkerResponseFile::drop() noexcept {
    if (!file_) return;
    std::remove(hidden_.c_str());
    file_.close();
}

} // namespace Corvelle
