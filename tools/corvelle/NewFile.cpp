// The exclusive create (O_EXCL refuses anything at the name, a dangling link too), the whole
// write and the checked close: three system calls, where the hidden sibling and its rename
// of AtomicWrite cost a fourth and a second name.
#include "NewFile.hpp"

#include "Errors.hpp"
#include "FileDescriptor.hpp"
#include "WriteAll.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>

namespace Corvelle {
namespace {

[[noreturn]] void throwFileError(const std::string& path, int error) {
    throw ToolCommon::FileError("cannot write", std::filesystem::path(path), error);
}

} // namespace

void writeNewFile(const std::string& path, std::string_view contents) {
    Platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) throwFileError(path, errno);
    if (const int error = Platform::writeAll(file.get(), contents)) throwFileError(path, error);
    // A failed close can mean lost data, so it fails the write.
    if (file.close() != 0) throwFileError(path, errno);
}

} // namespace Corvelle
