// The signals a program ignores for its whole run, so that a write that cannot be done fails with
// its error instead of ending the process.
#pragma once

namespace Platform {

// Ignores SIGPIPE (a write to a pipe whose reader has gone gives EPIPE) and SIGXFSZ (a write past
// the file size limit gives EFBIG). A failure to set one leaves the signal's default action, the
// behaviour without this step, so it is not reported. Children started by `spawn` still start
// with every signal at its default action.
void ignoreSignalsThatHideWriteErrors() noexcept;

} // namespace Platform
