// Waiting on another process's side effect (a pid file, a marker, a signal caught): polled every
// few milliseconds up to a generous limit, so that a slow machine is waited for, never timed.
#pragma once

#include <chrono>
#include <thread>

namespace TestSupport {

// Polls until `condition` holds or `limit` has passed; returns the last answer.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace TestSupport
