// Memory running out, said in the words of the step that ran out: "out of memory while importing
// the index stores of target "T"". A std::bad_alloc tells nothing of where it came from, so each
// step that may need much memory turns it into this error on its way up.
#pragma once

#include "Errors.hpp"

#include <new>
#include <string>
#include <utility>

namespace Corvelle {

// "out of memory while " + `doing`, its code ENOMEM.
class OutOfMemory : public ToolCommon::SystemError {
public:
    explicit OutOfMemory(const std::string& doing);
};

// Runs `step` and returns what it returns; memory running out in it is thrown as OutOfMemory with
// the words `doing()` gives (made only then). An OutOfMemory of an inner step passes unchanged.
template <typename Step, typename Doing>
decltype(auto) namingOutOfMemory(Step&& step, Doing&& doing) {
    try {
        return std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(std::forward<Doing>(doing)());
    }
}

} // namespace Corvelle
