// The stub's forwarded run: the platform library starts the child, waits until it has ended and
// reaps it, the stop signals are passed on to it in between, and each failure is thrown here in
// the stub's own words, naming the program.
#include "SubProcess.hpp"

#include "ForwardedSignals.hpp"
#include "Messages.hpp"
#include "Spawn.hpp"
#include "Wait.hpp"

namespace Brassard {
namespace {

[[noreturn]] void throwWaitError(int error, const std::string& program) {
    throw StubError("cannot wait for '" + program + "'", error);
}

} // namespace

std::int32_t runSubProcess(const std::string& program, const std::vector<std::string>& arguments) {
    // Only around the child's run: a compile step that forwards nothing pays nothing for it.
    ForwardedSignals forwarded;
    const Platform::Spawned spawned = Platform::spawn(program, arguments, Platform::StandardError::inherited);
    if (spawned.error) throw StubError("cannot start '" + program + "'", spawned.error);
    forwarded.forwardTo(spawned.child);
    if (const int error = Platform::waitUntilEnded(spawned.child)) throwWaitError(error, program);
    forwarded.stopForwarding();
    const Platform::Reaped reaped = Platform::reap(spawned.child);
    if (reaped.error) throwWaitError(reaped.error, program);
    return reaped.status;
}

} // namespace Brassard
