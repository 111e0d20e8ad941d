/*
 * Timers live in a map keyed by (due time, sequence number), so begin() is always the earliest one
 * and ties run in creation order. Posted work is a deque guarded by a mutex, so other threads can
 * post. Each Timer holds a pointer back to its scheduler, which fire, cancel and orphan all clear.
 * After that, a handle's cancel does nothing.
 */
#include "platform/fake/virtual_scheduler.hpp"

#include <algorithm>

namespace platform {

class VirtualScheduler::Timer final : public TimerHandle {
public:
    Timer(VirtualScheduler& owner, TimerKey key, std::function<void()> fn)
        : owner_(&owner), key_(key), fn_(std::move(fn)) {}

    // owner_ is null once the timer has fired, been cancelled or been orphaned. at(key_) therefore
    // only looks up keys still in the map.
    void cancel() override {
        if (!owner_) return;
        // Erasing may drop the last owner of this timer: keep it alive until we return.
        auto self = owner_->timers_.at(key_);
        owner_->timers_.erase(key_);
        owner_ = nullptr;
        fn_ = nullptr;
    }

    // Called by the destructor: the handles may outlive the scheduler, so they must stop pointing
    // at it.
    void orphan() {
        owner_ = nullptr;
        fn_ = nullptr;
    }

    // fire: the timer's function, taken out so that the timer no longer counts as pending.
    std::function<void()> fire() {
        owner_ = nullptr;
        return std::exchange(fn_, nullptr);
    }

private:
    VirtualScheduler* owner_;
    TimerKey key_;
    std::function<void()> fn_;
};

VirtualScheduler::VirtualScheduler()
    // A fixed, far-from-zero origin: tests see the same times on every run, and subtracting
    // minutes from now() never goes below the clock's epoch.
    : now_(Clock::time_point(std::chrono::hours(24 * 365))),
      wallStart_(WallClock::time_point(std::chrono::seconds(1'767'225'600))),  // 2026-01-01
      start_(now_) {}

VirtualScheduler::~VirtualScheduler() {
    for (auto& [key, timer] : timers_) timer->orphan();
}

void VirtualScheduler::post(std::function<void()> fn) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(fn));
    }
    postedChanged_.notify_all();
}

std::shared_ptr<TimerHandle> VirtualScheduler::after(Clock::duration delay, std::function<void()> fn) {
    // A negative delay counts as zero. The rising sequence number orders timers that fall due at
    // the same moment.
    const TimerKey key{now_ + std::max(delay, Clock::duration::zero()), nextTimer_++};
    auto timer = std::make_shared<Timer>(*this, key, std::move(fn));
    timers_.emplace(key, timer);
    return timer;
}

Scheduler::WallClock::time_point VirtualScheduler::wallNow() const {
    // The wall clock moves with the virtual one. After advance(90s), wallNow() is 90 s past
    // wallStart_.
    return wallStart_ + std::chrono::duration_cast<WallClock::duration>(now_ - start_);
}

bool VirtualScheduler::runOnePosted() {
    std::function<void()> fn;
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) return false;
        fn = std::move(posted_.front());
        posted_.pop_front();
    }
    // Called outside the lock, so fn can post again without deadlock.
    fn();
    return true;
}

bool VirtualScheduler::runOneDueTimer(Clock::time_point until) {
    // A timer due exactly at until still runs.
    if (timers_.empty() || timers_.begin()->first.first > until) return false;
    // Extracted before it fires, so whatever fn does to timers_ can't touch this node.
    auto node = timers_.extract(timers_.begin());
    now_ = std::max(now_, node.key().first);
    if (auto fn = node.mapped()->fire()) fn();
    return true;
}

std::size_t VirtualScheduler::runUntilIdle() {
    std::size_t count = 0;
    while (runOnePosted() || runOneDueTimer(now_)) ++count;
    return count;
}

void VirtualScheduler::advance(Clock::duration delta) {
    const auto target = now_ + delta;
    // Drains the work already waiting. Then each timer up to target runs, followed by the work it
    // posted. For example, timers at +1s and +3s with advance(5s) run at +1s, then +3s, and now()
    // ends at +5s.
    runUntilIdle();
    while (runOneDueTimer(target)) runUntilIdle();
    now_ = std::max(now_, target);
    runUntilIdle();
}

bool VirtualScheduler::fireNextTimer() {
    // With the largest time_point, any pending timer qualifies, and no posted work runs.
    return runOneDueTimer(Clock::time_point::max());
}

bool VirtualScheduler::waitForPost(std::chrono::milliseconds timeout) {
    std::unique_lock lock(postedMutex_);
    // The predicate covers work queued before the wait began as well as spurious wakeups.
    return postedChanged_.wait_for(lock, timeout, [&] { return !posted_.empty(); });
}

std::size_t VirtualScheduler::pendingTimers() const {
    return timers_.size();
}

}  // namespace platform
