// The threads are kept in a vector reserved in advance, so that a thread once made is always
// joined: no allocation can fail between its making and its place in the vector.
#include "WalkThreads.hpp"

#include <utility>
#include <vector>

namespace Corvelle {

std::thread makeThread(const std::function<void()>& body) {
    return std::thread([&body]() noexcept { body(); });
}

std::size_t runOnThreads(std::size_t count, const std::function<void()>& body, const ThreadMaker& make) noexcept {
    std::vector<std::thread> threads;
    try {
        if (count > 1) threads.reserve(count - 1);
    } catch (...) {
        count = 1; // no room to keep a thread in: the calling thread walks alone
    }
    for (std::size_t made = 1; made < count; ++made) {
        try {
            std::thread thread = make(body);
            if (!thread.joinable()) break;
            threads.push_back(std::move(thread));
        } catch (...) {
            break; // fewer threads still walk every folder
        }
    }
    body();
    for (auto& thread : threads) thread.join();
    return threads.size() + 1;
}

} // namespace Corvelle
