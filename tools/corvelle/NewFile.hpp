// The write of a file under a name that nothing else knows yet, such as a response file's random
// name: created exclusively and filled in place, since no reader looks at it before it is closed.
#pragma once

#include <string>
#include <string_view>

namespace Corvelle {

// Creates the file at `path` exclusively (mode 0600, never through an existing file or link),
// writes every byte of `contents` and closes it, with the close's result checked. Throws
// ToolCommon::FileError naming the path; a file made before the failure is left for its owner to
// remove (a TemporaryFile does).
void writeNewFile(const std::string& path, std::string_view contents);

} // namespace Corvelle
