// The two standard streams, written through the C library's buffered streams.
// The text is copied to gain its terminating NUL; an embedded NUL therefore ends what is written.
#include "OutputStreams.hpp"

#include <cstdio>

namespace ToolCommon {

void StderrOutputStream::write(std::string_view text) const { std::fputs(std::string(text).c_str(), stderr); }

void StdoutOutputStream::write(std::string_view text) const { std::fputs(std::string(text).c_str(), stdout); }

} // namespace ToolCommon
