// The standard streams as a child process writes them (which descriptor, the cut at a NUL,
// nothing added or flushed), and the in-memory stream.
#include "OutputStreams.hpp"

#include "ChildRun.hpp"

#include <gtest/gtest.h>

namespace {

// The stream writer run on `scenario` in this process's environment.
TestSupport::RunResult runStreamWriter(const std::string& scenario) {
    return TestSupport::runToEnd({STREAM_WRITER_PATH, {scenario}}, {TestSupport::thisEnvironment()});
}

TEST(OutputStreams, WriteEachTextToItsOwnStreamUpToTheFirstNUL) {
    const TestSupport::RunResult result = runStreamWriter("streams");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "out more");
    EXPECT_EQ(result.standardError, "err more");
}

TEST(OutputStreams, StandardOutputIsNotFlushedByAWrite) {
    const TestSupport::RunResult result = runStreamWriter("unflushed");
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "unbuffered");
}

TEST(OutputStreams, StringStreamKeepsEveryWriteNULsIncluded) {
    ToolCommon::StringOutputStream stream;
    stream.write("a");
    stream.write(std::string("b\0c", 3));
    stream.write("");
    EXPECT_EQ(stream.text, std::string("ab\0c", 4));
}

static_assert(ToolCommon::TextOutputStream<ToolCommon::StderrOutputStream>);
static_assert(ToolCommon::TextOutputStream<ToolCommon::StdoutOutputStream>);
static_assert(ToolCommon::TextOutputStream<ToolCommon::StringOutputStream>);
static_assert(!ToolCommon::TextOutputStream<int>);

} // namespace
