// The single-instance guard as runs see it: the pid file's whole life, an earlier live run
// stopped first and waited for, stale records (unlocked, malformed, not a regular file) replaced
// without signalling anyone, and a record that cannot be read or written.
#include "DriverFixture.hpp"
#include "DriverMessages.hpp"
#include "TrueProgram.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <utility>

#include <csignal>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using GuardTest = DriverTest;

TEST_F(GuardTest, PidFileHoldsExactlyTheProcessIdWhileImportsRunAndIsRemovedAfter) {
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "500";
    auto run = startProgram(CORVELLE_PATH, {"/execroot", filelist("list", {"a.indexstore", "T"}).string()},
                            environment);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pathIn("records/running")) && !fs::is_empty(pathIn("records/running")); }));
    EXPECT_EQ(readFile(pidFile()), std::to_string(run.pid()));
    const auto result = run.wait();
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_FALSE(fs::exists(pidFile()));
}

TEST_F(GuardTest, PidFileIsRemovedWhenALaterStepFails) {
    environment.erase("PROJECT_DIR");
    writeFile(pathIn("obj/corvelle.pid"), "not a process id");
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, precondition(driverLineOf("getEnvironmentVariable(\"PROJECT_DIR\")"),
                                                 "Environment variable \"PROJECT_DIR\" not set"));
    EXPECT_FALSE(fs::exists(pidFile())); // replaced by this run's record, then removed
}

TEST_F(GuardTest, EarlierLiveRunIsStoppedBeforeTheNewRunImports) {
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "3000";
    auto earlier = startProgram(CORVELLE_PATH, {"/execroot", filelist("one", {"a.indexstore", "T"}).string()},
                                environment);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile()) && readFile(pidFile()) == std::to_string(earlier.pid()); }));

    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    auto later = startProgram(CORVELLE_PATH, {"/execroot", filelist("two", {"b.indexstore", "U"}).string()},
                              environment);
    const auto earlierResult = earlier.wait(); // reaped here, so "kill -0" sees it gone
    EXPECT_FALSE(earlierResult.exited);
    EXPECT_EQ(earlierResult.signal, SIGTERM);
    const auto laterResult = later.wait();
    EXPECT_TRUE(laterResult.succeeded()) << laterResult;
    EXPECT_FALSE(fs::exists(pidFile()));
}

TEST_F(GuardTest, EarlierRunThatOutlivesTheSignalIsWaitedFor) {
    // An earlier run whose tool lives through the termination signal until it is released (well
    // within the 2 seconds it has before SIGKILL): the run waits for its tool, and the later run,
    // whose record is in place at once, waits for the earlier one's lock.
    const fs::path log = pathIn("signals.log");
    Environment earlierEnvironment = environment;
    earlierEnvironment["FAKE_INDEX_IMPORT_SIGNAL_LOG"] = log.string();
    earlierEnvironment["FAKE_INDEX_IMPORT_WAIT_FOR"] = pathIn("release").string();
    auto earlier = startProgram(CORVELLE_PATH, {"/execroot", filelist("one", {"a.indexstore", "T"}).string()},
                                earlierEnvironment);
    const auto running = pathIn("records/running");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(running) && !fs::is_empty(running); }));

    auto later = startProgram(CORVELLE_PATH, {"/execroot", filelist("two", {"b.indexstore", "U"}).string()},
                              environment);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(log) && !readFile(log).empty(); }))
        << "the earlier run's tool never got the signal";
    EXPECT_NE(readFile(log).find(" " + std::to_string(SIGTERM) + "\n"), std::string::npos) << readFile(log);
    EXPECT_FALSE(later.poll()) << "the later run did not wait";
    EXPECT_TRUE(records().empty()) << "the later run imported while the earlier one was alive";
    EXPECT_EQ(readFile(pidFile()), std::to_string(later.pid()));

    writeFile(pathIn("release"), "");
    const auto earlierResult = earlier.wait();
    EXPECT_FALSE(earlierResult.exited) << earlierResult;
    EXPECT_EQ(earlierResult.signal, SIGTERM);
    const auto laterResult = later.wait();
    EXPECT_TRUE(laterResult.succeeded()) << laterResult;
    EXPECT_EQ(records().size(), 2u); // the earlier tool's, finished after the signal, and the later run's
    EXPECT_FALSE(fs::exists(pidFile()));
}

TEST_F(GuardTest, UnlockedRecordOfALiveProcessIsNeverSignalled) {
    // What a run killed with SIGKILL leaves: its process id, since given to an unrelated process.
    auto unrelated = startProgram("/bin/sleep", {"60"}, {});
    writeFile(pathIn("obj/corvelle.pid"), std::to_string(unrelated.pid()));
    auto run = startProgram(CORVELLE_PATH, {"/execroot", filelist("list", {"a.indexstore", "T"}).string()},
                            environment);
    // Reaped as soon as it ends, so that a run waiting for it would not wait on a zombie.
    ASSERT_TRUE(waitUntil([&] { return run.poll().has_value() || unrelated.poll().has_value(); }));
    EXPECT_FALSE(unrelated.poll()) << "the unrelated process was signalled: " << *unrelated.poll();
    const auto result = run.wait();
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(fs::exists(pidFile()));
}

// The tools a killed run leaves running in its process group, which are no one's children to
// reap: ended with SIGKILL unless they were seen to end, however the test ends, so that none
// outlives the test's folder (a tool that waits for a release file there would wait for ever).
class OrphanedTools {
public:
    explicit OrphanedTools(pid_t group) : group_(group) {}
    ~OrphanedTools() {
        if (!ended_) ::kill(-group_, SIGKILL);
    }
    OrphanedTools(const OrphanedTools&) = delete;
    OrphanedTools& operator=(const OrphanedTools&) = delete;

    void ended() { ended_ = true; }

private:
    pid_t group_;
    bool ended_ = false;
};

TEST_F(GuardTest, RecordOfARunKilledWhileItsToolsRunOnIsStale) {
    // SIGKILL ends the run but not its tools; they hold no copy of the record's descriptor, so its
    // lock ends with the run, and the next run goes on at once instead of waiting for the tools.
    Environment earlierEnvironment = environment;
    earlierEnvironment["FAKE_INDEX_IMPORT_WAIT_FOR"] = pathIn("release").string();
    earlierEnvironment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    auto earlier = startProgramInItsOwnGroup(
        CORVELLE_PATH, {"/execroot", filelist("one", {"a.indexstore", "T"}).string()}, earlierEnvironment);
    OrphanedTools orphans(earlier.pid());
    const auto running = pathIn("records/running");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(running) && !fs::is_empty(running); }));
    earlier.sendSignal(SIGKILL); // the run alone, not its group
    EXPECT_EQ(earlier.wait().signal, SIGKILL);
    ASSERT_EQ(readFile(pidFile()), std::to_string(earlier.pid()));

    auto later = startProgram(CORVELLE_PATH, {"/execroot", filelist("two", {"b.indexstore", "U"}).string()},
                              environment);
    const bool ended = waitUntil([&] { return later.poll().has_value(); });
    writeFile(pathIn("release"), ""); // the orphaned tool ends too
    ASSERT_TRUE(ended) << "the later run waited for the killed run's tools";
    EXPECT_TRUE(later.wait().succeeded()) << later.wait();
    EXPECT_FALSE(fs::exists(pidFile()));
    // Released, the orphaned tool finishes its import and takes its running mark away last.
    ASSERT_TRUE(waitUntil([&] { return fs::is_empty(running); })) << "the killed run's tool did not end";
    orphans.ended();
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(GuardTest, RecordThatIsNotARegularFileIsStaleAndNeverBlocks) {
    const auto list = filelist("list", {"a.indexstore", "T"});
    const auto makeFifo = [&] { ASSERT_EQ(::mkfifo(pidFile().c_str(), 0600), 0); };
    const auto makeSocket = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(pidFile().string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, pidFile().c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    };
    const auto makeLinkToDevice = [&] { fs::create_symlink("/dev/zero", pidFile()); };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"FIFO", makeFifo}, {"socket", makeSocket}, {"link to a device", makeLinkToDevice}};
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        make();
        auto run = startProgram(CORVELLE_PATH, {"/execroot", list.string()}, environment);
        ASSERT_TRUE(waitUntil([&] { return run.poll().has_value(); })) << "the run blocked on the record";
        const auto result = run.wait();
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_FALSE(fs::exists(fs::symlink_status(pidFile()))); // replaced by this run's record, then removed
    }
    EXPECT_EQ(records().size(), 3u);
}

TEST_F(GuardTest, StoppedRunStopsItsToolsRemovesResponseFilesAndEndsBySignal) {
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "60000";
    auto run = startProgram(CORVELLE_PATH,
                            {"/execroot", filelist("list", {"a.indexstore", "T", "b.indexstore", "U"}).string()},
                            environment);
    const auto running = pathIn("records/running");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(running) && std::distance(fs::directory_iterator(running), {}) == 2; }));
    std::vector<pid_t> tools;
    for (const auto& entry : fs::directory_iterator(running)) tools.push_back(std::stoi(entry.path().filename()));
    ASSERT_EQ(responseFiles().size(), 2u);

    run.sendSignal(SIGTERM);
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, SIGTERM);
    for (pid_t tool : tools) EXPECT_NE(::kill(tool, 0), 0) << "tool " << tool << " outlived the run";
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_EQ(readFile(pidFile()), std::to_string(run.pid())); // left for the run that stopped it
    EXPECT_TRUE(records().empty());
}

TEST_F(GuardTest, OtherSignalsWhileImportsRunTakeTheirOwnAction) {
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "60000";
    auto run = startProgram(CORVELLE_PATH, {"/execroot", filelist("list", {"a.indexstore", "T"}).string()}, environment);
    const auto running = pathIn("records/running");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(running) && !fs::is_empty(running); }));
    const pid_t tool = std::stoi(fs::directory_iterator(running)->path().filename());

    run.sendSignal(SIGUSR2);
    const auto result = run.wait();
    ::kill(tool, SIGKILL); // no stop reached it: SIGUSR2 is not a stop signal
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, SIGUSR2);
}

TEST_F(GuardTest, StaleOrMalformedRecordsAreReplacedAtOnce) {
    // A process id that is certainly gone: a child that has ended and been reaped.
    auto gone = startProgram(TestSupport::kTrueProgram, {}, {});
    ASSERT_TRUE(gone.wait().succeeded());
    const auto list = filelist("list", {"a.indexstore", "T"});
    for (const std::string& record : {std::to_string(gone.pid()), std::string(), std::string("abc"),
                                      std::string(" 42"), std::string("42\n"), std::string("99999999999999999999")}) {
        SCOPED_TRACE(testing::PrintToString(record));
        writeFile(pathIn("obj/corvelle.pid"), record);
        const auto result = runDriverOn({list});
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_EQ(result.standardError, "");
        EXPECT_FALSE(fs::exists(pidFile()));
    }
    EXPECT_EQ(records().size(), 6u);
}

TEST_F(GuardTest, RecordThatCannotBeReadFailsWithoutImporting) {
    makeFolder("obj/corvelle.pid");
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "filesystem error: cannot read: Is a directory [" + pidFile().string() + "]");
    EXPECT_TRUE(fs::is_directory(pidFile())); // left as it was
    EXPECT_TRUE(records().empty());
}

TEST_F(GuardTest, RecordThatCannotBeWrittenFailsWithThePath) {
    environment["OBJROOT"] = pathIn("no-such-objroot").string();
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "filesystem error: cannot write: No such file or directory [" +
                                        pathIn("no-such-objroot/corvelle.pid").string() + "]");
    EXPECT_TRUE(records().empty());
}

TEST_F(GuardTest, RecordIsWrittenThroughNoLink) {
    const auto target = writeFile(pathIn("elsewhere"), "precious");
    fs::create_symlink(target, pidFile());
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(readFile(target), "precious");
}

} // namespace
} // namespace EndToEnd
