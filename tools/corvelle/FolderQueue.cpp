// The waiting folders of the parallel permission repair behind one lock; workers sleep on a
// condition while the queue is empty and someone may still add to it.
#include "FolderQueue.hpp"

#include <utility>

namespace Corvelle {

std::optional<std::string> FolderQueue::take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failure_ || !waiting_.empty() || working_ == 0; });
    if (failure_ || waiting_.empty()) return std::nullopt;
    std::string folder = std::move(waiting_.front());
    waiting_.pop_front();
    ++working_;
    return folder;
}

void FolderQueue::finished() {
    const std::lock_guard lock(mutex_);
    if (--working_ == 0 && waiting_.empty()) changed_.notify_all();
}

void FolderQueue::add(std::string folder) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(folder));
    }
    changed_.notify_one();
}

std::size_t FolderQueue::waiting() {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

void FolderQueue::fail(std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
        failed_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

void FolderQueue::rethrowIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
}

} // namespace Corvelle
