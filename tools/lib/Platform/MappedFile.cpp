// The read-only mappings of regular files and the SIGBUS guard they share: a table of the mapped
// ranges that the signal handler searches without a lock, and zero-filled pages for a cut file.
#include "MappedFile.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace Platform {
namespace {

// One mapping's range as the handler sees it. `begin` is 0 for a free slot and kReserved while a
// mapping is being entered or removed (no address lies in [kReserved, 0)); it is set last when a
// mapping is entered, so a handler that finds it also finds `end`.
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the table without a lock");

constexpr std::uintptr_t kReserved = 1;

std::array<Slot, MappedFile::kMappingsAtOnce> slots;
std::uintptr_t pageSize = 0;          // set before the handler is installed
struct sigaction previousAction {};   // the action the guard took SIGBUS from
bool guardInstalled = false;

std::uintptr_t pageFloor(std::uintptr_t value) noexcept { return value & ~(pageSize - 1); }
std::uintptr_t pageCeiling(std::uintptr_t value) noexcept { return pageFloor(value + pageSize - 1); }

// A fault in a mapped range: zero-filled pages from its page to the range's end, and the mapping
// marked cut; the access is then made again and reads zeros. mmap is a plain system call on the
// systems this runs on, so it is safe here. A fault anywhere else goes back to the earlier action,
// which takes it when the access is made again.
void onBusError(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin) continue;
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (address >= end) continue;
        const std::uintptr_t page = pageFloor(address);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        slot.cut.store(true, std::memory_order_release);
        return;
    }
    ::sigaction(SIGBUS, &previousAction, nullptr);
}

bool installGuard() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        if (size <= 0) return;
        pageSize = static_cast<std::uintptr_t>(size);
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        guardInstalled = ::sigaction(SIGBUS, &action, &previousAction) == 0;
    });
    return guardInstalled;
}

// A free slot, now reserved, or the table's size when there is none.
std::size_t reserveSlot() noexcept {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::uintptr_t expected = 0;
        if (slots[i].begin.compare_exchange_strong(expected, kReserved, std::memory_order_acq_rel)) return i;
    }
    return slots.size();
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, std::size_t size) noexcept {
    if (size == 0 || !installGuard()) return nullptr;
    std::unique_ptr<MappedFile> mapped(new (std::nothrow) MappedFile(nullptr, size, slots.size()));
    if (!mapped) return nullptr;
    const std::size_t slot = reserveSlot();
    if (slot == slots.size()) return nullptr;
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        slots[slot].begin.store(0, std::memory_order_release);
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    slots[slot].cut.store(false, std::memory_order_relaxed);
    slots[slot].end.store(begin + pageCeiling(size), std::memory_order_release);
    slots[slot].begin.store(begin, std::memory_order_release);
    mapped->data_ = static_cast<char*>(data);
    mapped->slot_ = slot;
    return mapped;
}

MappedFile::~MappedFile() {
    if (data_ == nullptr) return;
    Slot& slot = slots[slot_];
    slot.begin.store(kReserved, std::memory_order_release);
    ::munmap(data_, size_);
    slot.end.store(0, std::memory_order_relaxed);
    slot.begin.store(0, std::memory_order_release);
}

bool MappedFile::cut() const noexcept { return slots[slot_].cut.load(std::memory_order_acquire); }

} // namespace Platform
