// The text of memory running out: the step's words alone, since the platform's reason ("Cannot
// allocate memory") would only say again what they say.
#include "OutOfMemory.hpp"

#include <cerrno>
#include <system_error>

namespace Corvelle {

OutOfMemory::OutOfMemory(const std::string& doing)
    : SystemError("out of memory while " + doing, std::error_code(ENOMEM, std::generic_category()),
                  "out of memory while " + doing) {}

} // namespace Corvelle
