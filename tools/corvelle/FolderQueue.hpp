// The folders of a parallel walk that are waiting for a worker, and the walk's first failure: a
// worker takes a folder, may add the folders it finds, and the walk ends when no one has work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace Corvelle {

class FolderQueue {
public:
    // An empty queue, which the folders to walk are added to.
    FolderQueue() = default;

    // The next folder to walk, or nothing once the walk is over: every folder taken has been
    // finished and none is waiting, or a failure was recorded. Blocks while others still work.
    // Every folder taken must be given back with `finished`.
    std::optional<std::string> take();
    void finished();

    void add(std::string folder);
    // How many folders wait for a worker now.
    std::size_t waiting();

    // Records a failure (the first one is kept) and ends the walk for every worker.
    void fail(std::exception_ptr failure);
    bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }
    void rethrowIfFailed() const;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    std::size_t working_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
};

} // namespace Corvelle
