// Reads a whole file into memory with one open, one fstat and as few reads as its size allows.
// Failures are std::system_error values whose text names what was being read and its path.
#pragma once

#include <string>
#include <string_view>

namespace brassard {

// Returns the bytes of the file at `path`; `role` names the file in the error text
// ("response file", "output file map"), as in "cannot read response file '/p': No such file".
std::string readWholeFile(const std::string& path, std::string_view role);

} // namespace brassard
