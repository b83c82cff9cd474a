// The driver's side of a child's run: the platform library starts, waits for and reaps it, and
// each failure is thrown here, in the driver's own words, naming the program or the child.
#include "SubProcess.hpp"

#include "Errors.hpp"
#include "Spawn.hpp"
#include "Wait.hpp"

namespace Corvelle {
namespace {

[[noreturn]] void throwWaitError(int error) {
    throw ToolCommon::SystemError("cannot wait for child", error);
}

} // namespace

pid_t startSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr) {
    const Platform::Spawned spawned = Platform::spawn(
        program, arguments, ignoreStdErr ? Platform::StandardError::discarded : Platform::StandardError::inherited);
    if (spawned.error) throw ToolCommon::SystemError("cannot start " + program, spawned.error);
    return spawned.child;
}

void waitUntilEnded(pid_t child) {
    if (const int error = Platform::waitUntilEnded(child)) throwWaitError(error);
}

ChildEnd reapSubProcess(pid_t child) {
    const Platform::Reaped reaped = Platform::reap(child);
    if (reaped.error) throwWaitError(reaped.error);
    return reaped.signal != 0 ? ChildEnd{0, reaped.signal} : ChildEnd{reaped.status, 0};
}

int waitForSubProcess(pid_t child) {
    const ChildEnd end = reapSubProcess(child);
    return end.signal != 0 ? end.signal : end.exitStatus;
}

int runSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr) {
    return waitForSubProcess(startSubProcess(program, arguments, ignoreStdErr));
}

} // namespace Corvelle
