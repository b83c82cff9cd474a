// The whole-buffer write: every byte arrives in order though writes come back short or are
// interrupted by a signal, and a failed write gives its error number.
#include "IgnoredSignals.hpp"
#include "WriteAll.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

extern "C" void interrupt(int) {}

// A timer that interrupts this thread's system calls every millisecond while it lives: its signal
// is caught without SA_RESTART, so a blocked write returns early, short or with EINTR.
class Interruptions {
public:
    Interruptions() {
        struct sigaction action {};
        action.sa_handler = interrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &previous_);
        const itimerval every{{0, 1000}, {0, 1000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions() {
        const itimerval never{};
        ::setitimer(ITIMER_REAL, &never, nullptr);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }
    Interruptions(const Interruptions&) = delete;
    Interruptions& operator=(const Interruptions&) = delete;

private:
    struct sigaction previous_ {};
};

TEST(WriteAll, EveryByteArrivesThroughShortAndInterruptedWrites) {
    std::string bytes(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);

    // The reader takes the pipe's bytes slowly, with the timer's signal blocked, so that it is this
    // thread's writes that the signal interrupts.
    sigset_t alarm, previous;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm, &previous), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t count;
        while ((count = ::read(fds[0], buffer, sizeof buffer)) != 0) {
            if (count < 0) {
                if (errno == EINTR) continue;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(count));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    int error = -1;
    {
        const Interruptions interruptions;
        error = Platform::writeAll(fds[1], bytes);
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(received == bytes) << received.size() << " bytes of " << bytes.size();
}

TEST(WriteAll, AFailedWriteGivesItsErrorNumber) {
    Platform::ignoreSignalsThatHideWriteErrors(); // a pipe without reader fails instead of ending us
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    const struct {
        const char* what;
        int fd;
        int error;
    } cases[] = {{"a pipe whose reader has gone", fds[1], EPIPE}, {"a read-only descriptor", readOnly, EBADF},
                 {"no descriptor", -1, EBADF}};
    for (const auto& c : cases) EXPECT_EQ(Platform::writeAll(c.fd, "bytes"), c.error) << c.what;
    EXPECT_EQ(Platform::writeAll(-1, ""), 0) << "nothing to write is no write";
    ::close(fds[1]);
    ::close(readOnly);
}

} // namespace
