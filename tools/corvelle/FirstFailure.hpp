// The one failure a piece of parallel work reports, from whichever thread: the first to be
// recorded, unless it is a bare std::bad_alloc (memory ran out even for the words of the step
// that failed) and a later failure says what failed; the others are dropped, so that a run
// writes one message however many steps failed.
#pragma once

#include <exception>
#include <mutex>
#include <new>
#include <utility>

namespace Corvelle {

class FirstFailure {
public:
    void record(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_ || (saysNothing(failure_) && !saysNothing(failure))) failure_ = std::move(failure);
    }

    // Rethrows the recorded failure, if any; call once every thread that records has ended.
    void rethrowIfAny() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static bool saysNothing(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            return true;
        } catch (...) {
            return false;
        }
    }

    std::mutex mutex_;
    std::exception_ptr failure_;
};

} // namespace Corvelle
