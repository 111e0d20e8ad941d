#include "tests/app/host/array_watch.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace app::testing {
namespace {

// Never destroyed: new[] and delete[] run until the program's very end.
struct Watch {
    std::mutex mutex;
    std::size_t made = 0;
    std::unordered_set<void*> alive;
};

Watch& watch() {
    static auto* const instance = new Watch;
    return *instance;
}

// Read without the lock on every new[] and delete[], so that other sizes cost next to nothing.
constinit std::atomic<std::size_t> watchedBytes{0};
constinit std::atomic<bool> anyAlive{false};

void noteMade(void* block) {
    auto& state = watch();
    const std::lock_guard lock(state.mutex);
    ++state.made;
    state.alive.insert(block);
    anyAlive = true;
}

void noteDeleted(void* block) {
    auto& state = watch();
    const std::lock_guard lock(state.mutex);
    state.alive.erase(block);
    anyAlive = !state.alive.empty();
}

}  // namespace

void watchArrays(std::size_t bytes) {
    auto& state = watch();
    const std::lock_guard lock(state.mutex);
    state.made = 0;
    state.alive.clear();
    anyAlive = false;
    watchedBytes = bytes;
}

WatchedArrays watchedArrays() {
    auto& state = watch();
    const std::lock_guard lock(state.mutex);
    return {state.made, state.alive.size()};
}

}  // namespace app::testing

// The forms of new[] and delete[] that the others (nothrow, sized) forward to.
void* operator new[](std::size_t bytes) {
    void* const block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    if (bytes != 0 && bytes == app::testing::watchedBytes.load(std::memory_order_relaxed)) {
        app::testing::noteMade(block);
    }
    return block;
}

void operator delete[](void* block) noexcept {
    if (block != nullptr && app::testing::anyAlive.load(std::memory_order_relaxed)) app::testing::noteDeleted(block);
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    operator delete[](block);
}
