// The workers' threads: every run of the work ends before the call returns, a thread that cannot
// be made (whatever the reason) means fewer runs, and a failure of the work is recorded, never
// left in its thread.
#include "Workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Corvelle::FirstFailure;
using Corvelle::runOnWorkers;
using Corvelle::ThreadStarter;

// A starter that makes threads as std::thread does until its `failAt`-th call, which throws
// what `fail` throws; every later call fails too.
ThreadStarter failingFrom(int failAt, std::function<void()> fail) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [=](std::function<void()> body) {
        if (++*calls >= failAt) fail();
        return Corvelle::startThread(std::move(body));
    };
}

// A starter that fails only at its `failAt`-th call, which throws what `fail` throws, and would
// make every other thread.
ThreadStarter failingOnlyAt(int failAt, std::function<void()> fail) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [=](std::function<void()> body) {
        if (++*calls == failAt) fail();
        return Corvelle::startThread(std::move(body));
    };
}

TEST(WorkersTest, ThreadsThatCannotBeMadeMeanFewerRunsOfTheWork) {
    struct Case {
        std::string name;
        ThreadStarter start;
        std::size_t runs;
    };
    const auto noProcessSlot = [] { throw std::system_error(EAGAIN, std::generic_category(), "no slot"); };
    const auto noMemory = [] { throw std::bad_alloc(); };
    const auto anythingElse = [] { throw 7; };
    const Case cases[] = {
        {"every thread is made", Corvelle::startThread, 8},
        {"no process slot for the fourth", failingFrom(4, noProcessSlot), 4},
        {"no memory for the second", failingFrom(2, noMemory), 2},
        {"no memory for any", failingFrom(1, noMemory), 1},
        {"something else for the sixth", failingFrom(6, anythingElse), 6},
        // No thread is asked for after the first that cannot be made, though later ones could be.
        {"no process slot for the third alone", failingOnlyAt(3, noProcessSlot), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<std::size_t> runs{0};
        FirstFailure failures;
        runOnWorkers(8, [&] {
            ++runs;
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }, failures, c.start);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(threads.size(), c.runs); // each run on a thread of its own
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u); // the caller's among them
        EXPECT_NO_THROW(failures.rethrowIfAny());
    }
}

TEST(WorkersTest, FewerWorkersStillTakeEveryItem) {
    for (const int failAt : {1, 2, 5, 100}) {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        FirstFailure failures;
        runOnWorkers(16, [&] {
            while (next++ < 1000) ++done;
        }, failures, failingFrom(failAt, [] { throw std::bad_alloc(); }));
        EXPECT_EQ(done, 1000) << "thread " << failAt << " cannot be made";
    }
}

TEST(WorkersTest, AFailureOfTheWorkIsRecordedAndTheOtherRunsEnd) {
    // Every run but the first to fail ends normally; the failure is the caller's to rethrow.
    std::atomic<int> runs{0};
    std::atomic<int> ended{0};
    FirstFailure failures;
    runOnWorkers(6, [&] {
        if (++runs == 3) throw std::runtime_error("the third run failed");
        ++ended;
    }, failures);
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(ended, 5);
    try {
        failures.rethrowIfAny();
        FAIL() << "expected the failure of the third run";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the third run failed");
    }
}

} // namespace
