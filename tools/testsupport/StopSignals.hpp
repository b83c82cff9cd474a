// The signals that stop a run (a cancelled build sends SIGINT, a later run SIGTERM), as the cases
// of the signal tests of both programs: each signal sent to the program alone or to its group.
#pragma once

#include <csignal>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace TestSupport {

struct StopCase {
    int signalNumber;
    bool wholeGroup; // sent to the program's process group (the program and its children), not to it alone
};

inline std::string signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return std::to_string(signalNumber);
    }
}

inline void PrintTo(const StopCase& stopCase, std::ostream* stream) {
    *stream << signalName(stopCase.signalNumber) << (stopCase.wholeGroup ? " to the group" : " alone");
}

// Every stop signal, once to the program alone and once to its group.
inline auto allStopCases() {
    return testing::Values(StopCase{SIGINT, false}, StopCase{SIGINT, true}, StopCase{SIGTERM, false},
                           StopCase{SIGTERM, true}, StopCase{SIGHUP, false}, StopCase{SIGHUP, true},
                           StopCase{SIGQUIT, false}, StopCase{SIGQUIT, true});
}

// Names a case "SIGINTToTheGroup" or "SIGINT" + `aloneSuffix` (for example "ToTheRun").
inline auto stopCaseName(const char* aloneSuffix) {
    return [aloneSuffix](const testing::TestParamInfo<StopCase>& testCase) {
        return signalName(testCase.param.signalNumber) + (testCase.param.wholeGroup ? "ToTheGroup" : aloneSuffix);
    };
}

} // namespace TestSupport
