// The stub's own version, asked for with "--brassard-version": no swiftc command line holds that
// flag, so "--version" and "-v" stay the compiler's version query.
#pragma once

#include <string>
#include <vector>

namespace Brassard {

// True for exactly two arguments whose second is "--brassard-version".
bool isOwnVersionQuery(const std::vector<std::string>& args) noexcept;

// Writes "brassard VERSION" and a line feed to standard output and returns 0; throws
// std::system_error when it cannot be written.
int printOwnVersion();

} // namespace Brassard
