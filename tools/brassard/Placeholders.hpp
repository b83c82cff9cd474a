// The outputs Xcode looks for after a compile step, made to exist and look fresh: dependency
// files, the module file with its companions, and the generated Objective-C header.
#pragma once

#include "ArgumentScan.hpp"

#include <string>
#include <string_view>

namespace Brassard {

// Sets only the modification time of what exists at `path` to now; creates an empty file where
// nothing exists, passing silently over a file that cannot be created. Fails (StubError)
// when the time of an existing item cannot be set.
void touch(const std::string& path);

// Creates an empty file at `path` where nothing is; true when this call created it, false when
// something was there already or the file cannot be created.
bool createEmptyFile(const std::string& path) noexcept;

// Whole-module: the two dependency files named after the map's path. Otherwise every inner
// "dependencies" string of the map, when the map is an object of objects.
void touchDepsFiles(bool isWMO, const Paths& paths);

// The module file, its ".swiftdoc", ".swiftsourceinfo" and ".swiftinterface" companions, then
// the header; the first failure stops the sequence.
void touchSwiftmoduleArtifacts(const Paths& paths);

// `text` without its last `count` Unicode characters (code points, so no UTF-8 sequence is cut);
// empty when it has fewer.
std::string_view dropLastCharacters(std::string_view text, std::size_t count) noexcept;

// `modulePath` with the extension of its last component replaced by, or extended with,
// `extension`, joined with one ".".
std::string companionPath(std::string_view modulePath, std::string_view extension);

} // namespace Brassard
