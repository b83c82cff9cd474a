// The folder for scratch files: TMPDIR, else the platform's per-user temporary folder (on macOS
// from confstr, TemporaryDirectory-macos.cpp; on Linux /tmp, TemporaryDirectory-linux.cpp).
#pragma once

#include <filesystem>
#include <system_error>

namespace Platform {

// givenTemporaryDirectory() made absolute against the current folder, without "." components,
// doubled or trailing "/". ".." is kept: through a link it is not the parent. Only a relative
// folder can fail, when the current folder has gone: then `error` is set and the path is empty;
// otherwise `error` is cleared.
std::filesystem::path temporaryDirectory(std::error_code& error);

// TMPDIR when it is set and not empty, otherwise perUserTemporaryDirectory(), as it stands.
std::filesystem::path givenTemporaryDirectory();

// TMPDIR's text when it is set and not empty, otherwise null: all that givenTemporaryDirectory()
// depends on, the platform's own folder staying the same for the whole process. A caller that keeps
// a folder made from it can tell by this text, without a path's parse, whether it still holds.
const char* temporaryDirectoryVariable() noexcept;

// The platform's own temporary folder for this user, as the system gives it (it may end in "/").
std::filesystem::path perUserTemporaryDirectory();

} // namespace Platform
