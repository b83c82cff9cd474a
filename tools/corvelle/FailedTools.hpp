// The targets whose index import tool failed, gathered from the workers as their imports end, and
// told as one warning line each once the imports are over and no stop can have caused them.
#pragma once

#include "SubProcess.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Corvelle {

class FailedTools {
public:
    // Keeps the target's tool if it ended with a status other than 0 or by a signal.
    void add(const std::optional<std::string>& targetPathOverride, const ChildEnd& end);

    // Writes one warning per kept target, ordered by the override, to standard error.
    void warn() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, ChildEnd>> failed_;
};

} // namespace Corvelle
