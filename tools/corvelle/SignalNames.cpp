// One table of the signals that POSIX, Linux and macOS share, written with their macros so that
// each system gives its own numbers; the C library's own name lists differ between the two.
#include "SignalNames.hpp"

#include <csignal>

namespace Corvelle {
namespace {

struct NamedSignal {
    int number;
    const char* name;
};

constexpr NamedSignal kSignals[] = {
    {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"}, {SIGTRAP, "SIGTRAP"},
    {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},
    {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"}, {SIGSTOP, "SIGSTOP"},
    {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"}, {SIGURG, "SIGURG"},
    {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGWINCH, "SIGWINCH"}, {SIGSYS, "SIGSYS"},
};

} // namespace

std::string signalName(int signalNumber) {
    for (const auto& [number, name] : kSignals) {
        if (number == signalNumber) return name;
    }
    return "signal " + std::to_string(signalNumber);
}

} // namespace Corvelle
