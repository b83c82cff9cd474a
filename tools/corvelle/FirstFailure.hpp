// The one failure a piece of parallel work reports: the first to be recorded, from whichever
// thread; later ones are dropped, so that a run writes one message however many steps failed.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace Corvelle {

class FirstFailure {
public:
    void record(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
    }

    // Rethrows the recorded failure, if any; call once every thread that records has ended.
    void rethrowIfAny() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};

} // namespace Corvelle
