// The signals the stub ignores for its whole run, so that a write that cannot be done fails
// with its error instead of ending the process (the driver's IgnoredSignals is this file's twin).
#pragma once

namespace Brassard {

// Ignores SIGPIPE (a write to a pipe whose reader has gone gives EPIPE) and SIGXFSZ (a write past
// the file size limit gives EFBIG). Children still start with every signal at its default action.
void ignoreSignalsThatHideWriteErrors() noexcept;

} // namespace Brassard
