// The stub's own reports: one text on standard error, written as it stands with no line feed.
// Standard output is never written by the stub itself.
#pragma once

#include <string_view>

namespace Brassard {

void writeMessage(std::string_view text) noexcept;

} // namespace Brassard
