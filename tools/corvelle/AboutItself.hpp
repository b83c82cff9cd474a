// corvelle's answers about itself: "--version" prints its version and "--help" or "-h" a short
// usage, each only as the sole argument, before any build setting is read or any file touched.
#pragma once

#include <string>
#include <vector>

namespace Corvelle {

// When `arguments` (argument zero first) is exactly one of the three requests, writes its answer to
// standard output and returns true; otherwise returns false and writes nothing. Throws
// std::system_error when the answer cannot be written.
bool answerQueryAboutItself(const std::vector<std::string>& arguments);

} // namespace Corvelle
