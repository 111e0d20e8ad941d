/*
 * Draws, tracks and retires the rings of one show. show makes a Shown for each placeable mark,
 * subscribes to left clicks and arms followPass. Every 100 ms a pass re-places each ring, ends
 * those that were handled, timed out or lost their window, and rearms itself while any remain. end
 * keeps the counts and the status box current. When no ring is left, stopWatching drops the click
 * monitor and wakes the coroutines parked by handled. Timers, clicks and label buttons reach the
 * object only through a weak pointer to self_, so work that outlives the Pointer does nothing.
 */
#include "app/looking/pointer.hpp"

#include "app/looking/overlay_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

namespace {

double distance(platform::Point a, platform::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

platform::Rect grown(platform::Rect rect, double by) {
    return {rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by};
}

}  // namespace

// Park: suspends a waiter until wakeWaiters resumes it. A waiter whose coroutine is destroyed
// while parked (its task dropped) is settled here, so that a wake doesn't resume it.
class Pointer::Park {
public:
    explicit Park(std::vector<std::shared_ptr<Waiter>>& waiters) : waiters_(waiters) {}
    Park(const Park&) = delete;
    Park& operator=(const Park&) = delete;
    // The Park lives in the handled coroutine's frame; a frame destroyed while parked marks its
    // waiter settled so a later wake skips it.
    ~Park() {
        if (waiter_) waiter_->settled = true;
    }

    bool await_ready() const noexcept { return false; }
    // The waiter is registered only at suspension, so its handle is the coroutine actually
    // suspended.
    void await_suspend(std::coroutine_handle<> handle) {
        waiter_ = std::make_shared<Waiter>(Waiter{handle});
        waiters_.push_back(waiter_);
    }
    void await_resume() const noexcept {}

private:
    std::vector<std::shared_ptr<Waiter>>& waiters_;
    std::shared_ptr<Waiter> waiter_;
};

Pointer::Pointer(platform::Scheduler& main, platform::Screens& screens,
                 platform::ClickMonitor& clicks, platform::Windows& windows,
                 platform::Clipboard& clipboard, GuideStatus& status)
    : main_(main),
      screens_(screens),
      clicks_(clicks),
      windows_(windows),
      clipboard_(clipboard),
      status_(status),
      self_(std::make_shared<Pointer*>(this)) {}

Pointer::~Pointer() {
    if (follower_) follower_->cancel();
}

bool Pointer::show(std::vector<Mark> marks) {
    // Old rings vanish without fading and their waiters are woken; the wake runs on a later turn,
    // so they already see the new rings.
    clear();
    shownCount_ = 0;
    doneCount_ = 0;
    windowLeft_ = false;
    const auto screens = screens_.screens();
    for (auto& mark : marks) {
        // A mark without a place function gets no ring, like one that can't be placed.
        const auto point = mark.place ? mark.place() : std::nullopt;
        // A spot below or beside every screen (its window reaches past the edge) has nowhere to
        // show its ring, and the user nowhere to click.
        if (!point || !ringOnScreen(*point, screens)) continue;
        shown_.push_back(makeShown(std::move(mark), *point));
    }
    // With no ring placed, no click monitor or pass timer is started and the status box shows no
    // steps.
    if (shown_.empty()) {
        reportProgress();
        return false;
    }
    // shownCount is the rings actually placed, not the marks, so allDone compares against what the
    // user could see.
    shownCount_ = static_cast<int>(shown_.size());
    reportProgress();
    // The monitor reports on the main thread; the click is registered on a later turn, as a
    // task of its own.
    monitor_ = clicks_.addLeftMouseDown([this, register_ = guarded(&Pointer::registerClick)] {
        main_.post(register_);
    });
    follower_ = main_.after(kPassInterval, guarded(&Pointer::followPass));
    return true;
}

platform::Task<bool> Pointer::handled(platform::Scheduler::Clock::duration within) {
    // With nothing shown this answers at once: true only when the last show's rings all ended as
    // done.
    if (shown_.empty()) co_return allDone();
    // The time limit calls wakeWaiters, which wakes every parked waiter, not only this one.
    const auto limit = main_.after(within, guarded(&Pointer::wakeWaiters));
    Park park(waiters_);
    co_await park;
    limit->cancel();
    // Rings still on screen mean a time-out (this one's or another waiter's), so the answer is
    // false and the rings stay.
    if (!shown_.empty()) co_return false;
    co_return allDone();
}

void Pointer::clear() {
    if (follower_) {
        follower_->cancel();
        follower_.reset();
    }
    for (const auto& ring : shown_) {
        // Rings are hidden at once here; rings already ended by end have left shown_ and finish
        // their own fade.
        ring->ring->orderOut();
        ring->label->orderOut();
    }
    shown_.clear();
    stopWatching();
}

void Pointer::end(const std::shared_ptr<Shown>& ring, bool done) {
    const auto found = std::find(shown_.begin(), shown_.end(), ring);
    // A ring already ended or replaced by a new show changes no count.
    if (found == shown_.end()) return;
    shown_.erase(found);
    if (done) ++doneCount_;
    fadeOut(ring);
    reportProgress();
}

void Pointer::endAllAsDone() {
    // A copy, because end erases from shown_ while the loop runs.
    const auto rings = shown_;
    for (const auto& ring : rings) end(ring, true);
    clear();
}

std::shared_ptr<Pointer::Shown> Pointer::makeShown(Mark mark, platform::Point point) {
    auto ring = std::make_shared<Shown>();
    // Ids start at 1 and never reset, so a button from a replaced show finds no ring.
    ring->id = ++nextID_;
    ring->start = main_.now();
    ring->point = point;
    ring->ring = windows_.makeRing(ringFrame(point), kRingDiameter);

    const platform::MarkLabelContent content{mark.number, mark.label, mark.text};
    auto onCopy = [weak = std::weak_ptr(self_), id = ring->id, text = mark.text.value_or("")] {
        if (auto self = weak.lock()) (*self)->copied(id, text);
    };
    auto onDone = [weak = std::weak_ptr(self_), id = ring->id] {
        if (auto self = weak.lock()) (*self)->done(id);
    };
    ring->label = windows_.makeLabel(content, std::move(onCopy), std::move(onDone));
    ring->labelSize = ring->label->fittingSize();
    // The fitting size is measured once and reused each time the ring moves.
    ring->label->setFrame(labelFrame(point, ring->labelSize, screens_.screens()));
    ring->mark = std::move(mark);

    ring->ring->orderFront();
    ring->label->orderFront();
    return ring;
}

void Pointer::registerClick() {
    if (shown_.empty()) return;
    const auto mouse = screens_.mouseLocation();
    const auto now = main_.now();
    for (const auto& ring : shown_) {
        // Every ring closer than 60 takes the click, so overlapping rings are marked together.
        if (distance(mouse, ring->point) < kClickRadius) ring->clicked = now;
    }
}

void Pointer::followPass() {
    // The timer that called this has fired; a new one is armed at the end only while rings remain.
    follower_.reset();
    const auto mouse = screens_.mouseLocation();
    const auto screens = screens_.screens();
    const auto snapshot = shown_;
    for (const auto& ring : snapshot) {
        const auto point = ring->mark.place();
        if (!point) {
            // Set before end so the waiting point call sees why the ring ended.
            windowLeft_ = true;
            end(ring, false);
            continue;
        }
        // != also catches a coordinate that isn't a number.
        if (point->x != ring->point.x || point->y != ring->point.y) {
            ring->point = *point;
            ring->ring->setFrame(ringFrame(*point));
            ring->label->setFrame(labelFrame(*point, ring->labelSize, screens));
        }
        const auto now = main_.now();
        if (ring->mark.text) {
            // Text rule: clicked or copied, more than 160 from the centre, and outside the label
            // grown by 16. A label at 100, 200, 200 × 40 grows to 84, 184, 232 × 72.
            if (ring->clicked && distance(mouse, ring->point) > kMovedAwayDistance &&
                !grown(ring->label->frame(), kLabelAreaGrowth).contains(mouse)) {
                end(ring, true);
                continue;
            }
        } else if (ring->clicked && now - *ring->clicked > kClickSettle) {
            end(ring, true);
            continue;
        }
        // A ring that none of the rules ended still ends undone once it has been shown for 180 s.
        if (now - ring->start > kRingLifetime) end(ring, false);
    }
    if (shown_.empty()) {
        stopWatching();
        return;
    }
    follower_ = main_.after(kPassInterval, guarded(&Pointer::followPass));
}

void Pointer::fadeOut(const std::shared_ptr<Shown>& ring) {
    ring->ring->fadeOut(kFadeDuration);
    ring->label->fadeOut(kFadeDuration);
    // The timer keeps the ring's windows until they are ordered out.
    main_.after(kFadeDuration, [ring] {
        ring->ring->orderOut();
        ring->label->orderOut();
    });
}

void Pointer::reportProgress() {
    if (shown_.empty()) {
        status_.reportSteps(std::nullopt);
    } else {
        // Reported as done of placed: one ring done out of three shows 1 of 3.
        status_.reportSteps(Steps{doneCount_, shownCount_});
    }
}

void Pointer::stopWatching() {
    monitor_.reset();
    reportProgress();
    wakeWaiters();
}

void Pointer::wakeWaiters() {
    // Each waiter runs again on a later turn, so it answers from the state after the
    // operation that woke it (a new show has placed its rings by then).
    for (auto& waiter : std::exchange(waiters_, {})) {
        main_.post([waiter] {
            // A settled waiter was either destroyed while parked or already resumed by an earlier
            // post.
            if (waiter->settled) return;
            waiter->settled = true;
            waiter->handle.resume();
        });
    }
}

bool Pointer::allDone() const {
    // A show that placed nothing gives 0 == 0, which must not count as done, hence the first test.
    return shownCount_ > 0 && doneCount_ == shownCount_;
}

void Pointer::copied(std::uint64_t id, const std::string& text) {
    // The clipboard is set even when the ring has ended; a Copy counts as a click for the text
    // rule only while the ring is shown.
    clipboard_.setText(text);
    if (auto ring = find(id)) ring->clicked = main_.now();
}

void Pointer::done(std::uint64_t id) {
    auto ring = find(id);
    if (!ring) return;
    end(ring, true);
    // Done on the last ring also stops the click monitor and wakes the waiters; with rings left,
    // the passes go on.
    if (shown_.empty()) clear();
}

std::shared_ptr<Pointer::Shown> Pointer::find(std::uint64_t id) const {
    const auto found = std::find_if(shown_.begin(), shown_.end(),
                                    [id](const auto& ring) { return ring->id == id; });
    return found == shown_.end() ? nullptr : *found;
}

std::function<void()> Pointer::guarded(void (Pointer::*fn)()) {
    return [weak = std::weak_ptr(self_), fn] {
        // The lock fails once the Pointer is destroyed, so a late timer or posted click runs
        // nothing.
        if (auto self = weak.lock()) ((*self)->*fn)();
    };
}

}  // namespace app
