// The failure that parallel work reports: the first recorded, unless memory ran out so far that
// it names no step and a later one does.
#include "FirstFailure.hpp"
#include "OutOfMemory.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Corvelle::FirstFailure;

// Throwing and catching gives an exception_ptr to an object of the real type, which stays alive
// after the handler. Kinds other than the two out-of-memory ones become a runtime_error with the
// kind as its text.
std::exception_ptr failure(const std::string& kind) {
    try {
        if (kind == "bare") throw std::bad_alloc();
        if (kind == "importing T") throw Corvelle::OutOfMemory("importing T");
        throw std::runtime_error(kind);
    } catch (...) {
        return std::current_exception();
    }
}

std::string reported(const FirstFailure& failures) {
    try {
        failures.rethrowIfAny();
        return "nothing";
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(FirstFailureTest, KeepsTheFirstThatSaysWhatFailed) {
    struct Case {
        std::vector<std::string> recorded;
        std::string reported;
    };
    // In the fourth case both bare failures give way to "importing T", which "later" then cannot
    // displace. With nothing but bare ones, bad_alloc itself is reported.
    const Case cases[] = {
        {{}, "nothing"},
        {{"first", "second"}, "first"},
        {{"bare", "first"}, "first"},
        {{"bare", "bare", "importing T", "later"}, "out of memory while importing T"},
        {{"first", "bare"}, "first"},
        {{"bare", "bare"}, "std::bad_alloc"},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no failure carries over from the one before.
        FirstFailure failures;
        for (const auto& kind : c.recorded) failures.record(failure(kind));
        EXPECT_EQ(reported(failures), c.reported) << testing::PrintToString(c.recorded);
    }
}

} // namespace
