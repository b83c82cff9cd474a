// The failed tools behind one lock, and their warnings in the order of their targets, so that a
// build log shows them the same way whatever order the workers ended in.
#include "FailedTools.hpp"

#include "Diagnostics.hpp"

#include <algorithm>

namespace Corvelle {

void FailedTools::add(const std::optional<std::string>& targetPathOverride, const ChildEnd& end) {
    if (end.succeeded()) return;
    const std::lock_guard lock(mutex_);
    failed_.emplace_back(targetPathOverride.value_or(""), end);
}

void FailedTools::warn() const {
    auto failed = [this] {
        const std::lock_guard lock(mutex_);
        return failed_;
    }();
    std::sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [target, end] : failed) {
        writeDiagnostic(failedImportWarning(target.empty() ? std::nullopt : std::optional(target), end));
    }
}

} // namespace Corvelle
