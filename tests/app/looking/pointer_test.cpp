/*
 * Tests Pointer, which shows a ring window and a label window per placeable mark, ends each ring
 * by click, mouse movement, a Done press, copy, a lost spot or a 180 s limit, and wakes coroutines
 * waiting in handled(). All time runs on a VirtualScheduler, so advance() and runUntilIdle() drive
 * the pointer's timers and deferred click handling step by step. Fakes stand in for screens, the
 * click monitor, windows and the clipboard, while GuideStatus receives a done-and-total step
 * count. Tests read back the visible windows by kind along with Pointer's shown and done counters.
 */
#include "app/looking/pointer.hpp"

#include "app/looking/overlay_geometry.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_windows.hpp"
#include "platform/fake/virtual_scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace app {
namespace {

using namespace std::chrono_literals;
using platform::FakeWindows;
using platform::Point;
using Kind = FakeWindows::Kind;

// A spot whose point the test moves, or takes away (the window left the screen).
struct Spot {
    // Empty means the window has left the screen; the mark's locator returns this value on every
    // call, so Pointer sees any change at its next check.
    std::optional<Point> at;
};

class PointerTest : public testing::Test {
protected:
    // The locator reads the shared Spot each time, so a test moves or removes a ring's target by
    // editing the Spot after show().
    Pointer::Mark mark(std::shared_ptr<Spot> spot, std::optional<std::string> text = std::nullopt,
                       std::optional<int> number = std::nullopt) {
        spots_.push_back(spot);
        return {"Click here", std::move(text), number, [spot] { return spot->at; }};
    }
    std::shared_ptr<Spot> spot(Point at) { return std::make_shared<Spot>(Spot{at}); }

    // wait: starts a handled() call; its answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> wait(platform::Scheduler::Clock::duration within = 120s) {
        auto answer = std::make_shared<std::optional<bool>>();
        // The callback fills the slot; until then it stays empty, so a test can tell "not answered
        // yet" apart from an answer of false.
        platform::spawn(pointer.handled(within), [answer](std::exception_ptr error, std::optional<bool> value) {
            EXPECT_FALSE(error);
            *answer = value;
        });
        return answer;
    }

    std::vector<std::shared_ptr<FakeWindows::Record>> rings() const { return windows.visible(Kind::ring); }
    std::vector<std::shared_ptr<FakeWindows::Record>> labels() const { return windows.visible(Kind::label); }

    // Every timer of the pointer and the status runs on this virtual clock; nothing advances
    // unless the test moves it.
    platform::VirtualScheduler main;
    platform::FakeDesktop desktop;
    FakeWindows windows;
    platform::FakeClipboard clipboard;
    GuideStatus status{main};
    // Declared last, so it is built after the fakes it is handed and destroyed before them;
    // desktop fills two of its parameters.
    Pointer pointer{main, desktop, desktop, windows, clipboard, status};

private:
    std::vector<std::shared_ptr<Spot>> spots_;
};

TEST_F(PointerTest, ShowPlacesARingAndALabelPerPlaceableMark) {
    auto lost = spot({0, 0});
    // Reset after creation, so this mark has no point: show() must skip it yet still place the
    // others.
    lost->at.reset();
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}), std::nullopt, 1), mark(lost, std::nullopt, 2),
                              mark(spot({500, 400}), "hello", 3)}));
    ASSERT_EQ(rings().size(), 2u);
    ASSERT_EQ(labels().size(), 2u);
    EXPECT_EQ(rings()[0]->frame, ringFrame({300, 200}));
    EXPECT_EQ(rings()[1]->frame, ringFrame({500, 400}));
    EXPECT_EQ(rings()[0]->diameter, 44);
    // The fake label measures 180x34 here: centred on x 300 it starts at 210, and 30 below y 200
    // it starts at 230.
    EXPECT_EQ(labels()[0]->frame, (platform::Rect{210, 230, 180, 34}));
    // The marks keep their numbers: the lost one's isn't given to the next.
    EXPECT_EQ(labels()[0]->label.number, 1);
    EXPECT_EQ(labels()[1]->label.number, 3);
    EXPECT_EQ(labels()[1]->label.text, "hello");
    EXPECT_EQ(pointer.shownCount(), 2);
    // Steps holds done, then total: none of the two shown rings is done yet.
    EXPECT_EQ(status.steps().get(), (Steps{0, 2}));
    EXPECT_EQ(desktop.monitors(), 1u);
}

// A spot whose ring lies wholly off every screen has nowhere to be shown. While the desktop
// reports no screens (Qt rebuilds its list), no spot is judged so: every ring is shown.
TEST_F(PointerTest, ASpotOffEveryScreenGetsNoRingUnlessNoScreenIsKnown) {
    const struct {
        const char* name;
        std::vector<platform::Screen> screens;
        std::size_t rings;
    } kCases[] = {
        {"one screen", {platform::Screen{{0, 0, 1600, 1000}, {0, 0, 1600, 976}, 1}}, 1},
        {"no screen known", {}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        desktop.setScreens(c.screens);
        // x 1800 lies more than the ring's half-width of 34 past the 1600-wide screen, so with a
        // screen known only the first ring shows.
        ASSERT_TRUE(pointer.show({mark(spot({300, 200})), mark(spot({1800, 200}))}));
        ASSERT_EQ(rings().size(), c.rings);
        EXPECT_EQ(rings()[0]->frame, ringFrame({300, 200}));
        EXPECT_EQ(pointer.shownCount(), static_cast<int>(c.rings));
        // Cleared between cases, so each case starts with no rings.
        pointer.clear();
    }
}

TEST_F(PointerTest, ShowWithNothingToPlaceReturnsFalse) {
    auto lost = spot({0, 0});
    lost->at.reset();
    for (auto marks : {std::vector<Pointer::Mark>{}, std::vector<Pointer::Mark>{mark(lost)}}) {
        EXPECT_FALSE(pointer.show(std::move(marks)));
        // With nothing to place, show leaves no trace: no steps, no click monitor, no timer.
        EXPECT_EQ(status.steps().get(), std::nullopt);
        EXPECT_EQ(desktop.monitors(), 0u);
        EXPECT_EQ(main.pendingTimers(), 0u);
        const auto answer = wait();
        EXPECT_EQ(*answer, false) << "answers at once";
    }
}

TEST_F(PointerTest, AClickWithin60MarksTheRing) {
    // A click counts only when it is strictly closer than 60: 42.4 × √2 is about 59.96 and counts,
    // while 42.5 × √2 is about 60.10 and does not, and 60 exactly does not.
    constexpr struct {
        std::string_view name;
        Point click;
        bool ends;
    } kCases[] = {
        {"on the spot", {300, 200}, true},
        {"59 to the right", {359, 200}, true},
        {"60 below", {300, 260}, false},
        {"diagonal 42.4 × 42.4 (just under 60)", {342.4, 242.4}, true},
        {"diagonal 42.5 × 42.5 (just over 60)", {342.5, 242.5}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
        desktop.click(c.click);
        // One second covers both the deferred click handling and the ring's end delay.
        main.advance(1s);
        EXPECT_EQ(pointer.shown().empty(), c.ends);
    }
}

TEST_F(PointerTest, OneClickCanMarkTwoCloseRings) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200})), mark(spot({340, 200}))}));
    const auto answer = wait();
    // x 320 lies 20 from each spot, so this single click marks both rings.
    desktop.click({320, 200});
    main.advance(500ms);
    EXPECT_TRUE(pointer.shown().empty());
    EXPECT_EQ(pointer.doneCount(), 2);
    // Waiters resume on a later scheduler turn, so the answer appears only after idle work runs.
    main.runUntilIdle();
    EXPECT_EQ(*answer, true);
}

TEST_F(PointerTest, ARingWithoutTextEndsMoreThan035sAfterTheLastClick) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    main.advance(50ms);
    desktop.click({300, 200});
    main.advance(200ms);
    desktop.click({300, 200});
    // The clicks are registered on the turn after the monitor reports them.
    main.runUntilIdle();
    // Time is measured from when the second click was registered, not from when it was sent.
    const auto second = main.now();
    main.advance(350ms);
    // The second click restarts the delay, so the ring outlives 0.35 s after the first click and
    // is still up exactly 0.35 s after the second.
    EXPECT_EQ(pointer.shown().size(), 1u) << "not after the first click, nor at 0.35 s after the second";
    main.advance(100ms);
    EXPECT_TRUE(pointer.shown().empty());
    EXPECT_LE(main.now() - second, 450ms);
    EXPECT_EQ(pointer.doneCount(), 1);
}

TEST_F(PointerTest, ARingWithTextEndsOnceTheMouseHasMovedAway) {
    // A wider label: centred on x 300 it spans 100 to 500, placed 30 below at y 230.
    windows.labelSize = {400, 34};
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}), "report.pdf")}));
    ASSERT_EQ(labels()[0]->frame, (platform::Rect{100, 230, 400, 34}));
    // With text, a click alone ends nothing; the ring waits until the mouse has left.
    desktop.click({300, 200});
    main.advance(1s);
    EXPECT_EQ(pointer.shown().size(), 1u) << "the mouse is still on the spot";

    // Grown by 16, the label covers x 84 to 516 and y 214 to 280.
    constexpr struct {
        std::string_view name;
        Point mouse;
        bool ends;
    } kSteps[] = {
        {"on the label", {300, 250}, false},
        {"exactly 160 away", {460, 200}, false},
        {"far away but within 16 of the label", {510, 279}, false},
        {"far away and off the label", {520, 279}, true},
    };
    // Ending needs both conditions: more than 160 from the spot (exactly 160 still counts as
    // near), and outside the label grown by 16. The point 510,279 is about 224 from the spot but
    // still inside the grown label.
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.name);
        desktop.moveMouse(step.mouse);
        main.advance(100ms);
        EXPECT_EQ(pointer.shown().empty(), step.ends);
    }
    EXPECT_EQ(pointer.doneCount(), 1);
}

TEST_F(PointerTest, AnEmptyTextFollowsTheTextRule) {
    // An empty string still counts as text, so the ring ends when the mouse moves away, not 0.35 s
    // after the click.
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}), "")}));
    desktop.click({300, 200});
    main.advance(2s);
    EXPECT_EQ(pointer.shown().size(), 1u) << "a ring without text would have ended 0.35 s after the click";
    desktop.moveMouse({800, 800});
    main.advance(100ms);
    EXPECT_TRUE(pointer.shown().empty());
}

TEST_F(PointerTest, CopyPutsTheTextOnTheClipboardAndCountsAsAClick) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}), "Quarterly report 2024.pdf")}));
    desktop.moveMouse({900, 900});
    main.advance(1s);
    EXPECT_EQ(pointer.shown().size(), 1u) << "moving away without a click ends nothing";
    // Copy stands in for the click, and the mouse is already far away, so the ring ends at the
    // next check.
    FakeWindows::pressCopy(*labels()[0]);
    EXPECT_EQ(clipboard.texts(), std::vector<std::string>{"Quarterly report 2024.pdf"});
    main.advance(100ms);
    EXPECT_TRUE(pointer.shown().empty());
    EXPECT_EQ(pointer.doneCount(), 1);
}

TEST_F(PointerTest, RingsEndUndoneAfter180s) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200})), mark(spot({600, 200}), "x")}));
    // The wait's limit is longer than the rings' 180 s lifetime, so its answer comes from the
    // rings timing out.
    const auto answer = wait(10min);
    main.advance(180s);
    EXPECT_EQ(pointer.shown().size(), 2u);
    // At exactly 180 s the rings remain; the next check after it removes them.
    main.advance(100ms);
    EXPECT_TRUE(pointer.shown().empty());
    main.runUntilIdle();
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(pointer.doneCount(), 0);
    EXPECT_EQ(status.steps().get(), std::nullopt);
    EXPECT_EQ(desktop.monitors(), 0u) << "nothing runs while no ring is shown";
    main.advance(Pointer::kFadeDuration);
    // Once the fade has run out, no timer is left.
    EXPECT_EQ(main.pendingTimers(), 0u);
}

TEST_F(PointerTest, ALostSpotEndsItsRingUndoneAndTheOthersStay) {
    auto window = spot({300, 200});
    ASSERT_TRUE(pointer.show({mark(window), mark(spot({600, 200}))}));
    // Losing the first spot ends its ring without counting it done; the total stays at 2.
    window->at.reset();
    main.advance(100ms);
    ASSERT_EQ(pointer.shown().size(), 1u);
    EXPECT_EQ(pointer.shown()[0]->point, (Point{600, 200}));
    EXPECT_EQ(status.steps().get(), (Steps{0, 2}));
}

TEST_F(PointerTest, RingsAndLabelsFollowTheirSpot) {
    auto moving = spot({300, 200});
    ASSERT_TRUE(pointer.show({mark(moving)}));
    const auto label = labels()[0];
    moving->at = Point{700, 650};
    main.advance(100ms);
    EXPECT_EQ(rings()[0]->frame, ringFrame({700, 650}));
    // The label keeps its 180x34 size: centred on x 700 it starts at 610, and 30 below y 650 it
    // starts at 680.
    EXPECT_EQ(label->frame, (platform::Rect{610, 680, 180, 34}));
    // Near the bottom the label goes above the spot, keeping the size measured at first.
    moving->at = Point{700, 960};
    main.advance(100ms);
    EXPECT_EQ(label->frame, (platform::Rect{610, 896, 180, 34}));
}

TEST_F(PointerTest, EndedRingsFadeThenGo) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    const auto ring = rings()[0];
    FakeWindows::pressDone(*labels()[0]);
    // Done starts a fade: the ring stays visible while it fades, then is destroyed once the fade
    // has run.
    EXPECT_TRUE(ring->fading);
    EXPECT_TRUE(ring->visible);
    main.advance(250ms);
    EXPECT_FALSE(ring->visible);
    EXPECT_TRUE(ring->destroyed);
}

TEST_F(PointerTest, ANewShowWakesOldWaitersWithFalse) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    const auto old = wait();
    // A second show replaces the first set at once. The old waiter is told false, and the counts
    // start over for the new marks.
    ASSERT_TRUE(pointer.show({mark(spot({500, 500}))}));
    main.runUntilIdle();
    EXPECT_EQ(*old, false);
    EXPECT_EQ(pointer.shownCount(), 1);
    EXPECT_EQ(pointer.doneCount(), 0);
    EXPECT_EQ(rings().size(), 1u) << "the old ring went at once, without fading";
    EXPECT_EQ(status.steps().get(), (Steps{0, 1}));
}

TEST_F(PointerTest, AWaitThatTimesOutLeavesTheRings) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200})), mark(spot({600, 200}))}));
    const auto answer = wait(120s);
    desktop.click({300, 200});
    main.advance(1s);
    EXPECT_EQ(status.steps().get(), (Steps{1, 2}));
    // One click ended one of the two rings; the wait runs out at 120 s, and timing out removes
    // neither remaining window.
    main.advance(119s);
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(rings().size(), 1u);
    EXPECT_EQ(labels().size(), 1u);
}

TEST_F(PointerTest, EveryWaiterWakesWhenTheLastRingEnds) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    const auto first = wait(120s);
    // The two waiters have different limits, and both wake true when the only ring ends at about 1
    // s, inside either limit.
    const auto second = wait(5s);
    desktop.click({300, 200});
    main.advance(1s);
    EXPECT_EQ(*first, true);
    EXPECT_EQ(*second, true);
    EXPECT_EQ(main.pendingTimers(), 0u) << "each waiter cancels its time limit";
}

TEST_F(PointerTest, HandledAnswersAtOnceWhenNoRingIsLeft) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    desktop.click({300, 200});
    main.advance(1s);
    // With no ring left, handled() answers at once, and the answer is true because the ring ended
    // as done.
    EXPECT_EQ(*wait(), true);

    auto lost = spot({300, 200});
    ASSERT_TRUE(pointer.show({mark(lost)}));
    lost->at.reset();
    main.advance(100ms);
    // The lost spot ended the only ring undone, so the immediate answer is false.
    EXPECT_EQ(*wait(), false);
}

TEST_F(PointerTest, LabelDoneOnTheLastRingEndsItAndClears) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200})), mark(spot({600, 200}), "x")}));
    const auto answer = wait();
    FakeWindows::pressDone(*labels()[1]);
    // Done on the text ring ends it as done, moving the count to one of two.
    EXPECT_EQ(status.steps().get(), (Steps{1, 2}));
    FakeWindows::pressDone(*labels()[0]);
    EXPECT_TRUE(pointer.shown().empty());
    EXPECT_EQ(desktop.monitors(), 0u);
    EXPECT_EQ(status.steps().get(), std::nullopt);
    main.runUntilIdle();
    EXPECT_EQ(*answer, true);
}

TEST_F(PointerTest, StatusBoxDoneEndsEveryRingAsDone) {
    ASSERT_TRUE(pointer.show({mark(spot({100, 100})), mark(spot({400, 100})), mark(spot({700, 100}))}));
    const auto answer = wait();
    desktop.click({100, 100});
    main.advance(1s);
    ASSERT_EQ(status.steps().get(), (Steps{1, 3}));
    // The two remaining rings also end as done, so all three count and the waiter gets true.
    pointer.endAllAsDone();
    EXPECT_EQ(pointer.doneCount(), 3);
    EXPECT_EQ(status.steps().get(), std::nullopt);
    main.runUntilIdle();
    EXPECT_EQ(*answer, true);
}

TEST_F(PointerTest, ClearRemovesTheRingsAtOnceAndWakesWaitersWithFalse) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    const auto answer = wait();
    pointer.clear();
    EXPECT_TRUE(rings().empty());
    EXPECT_TRUE(labels().empty());
    EXPECT_EQ(desktop.monitors(), 0u);
    main.runUntilIdle();
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(main.pendingTimers(), 0u);
}

TEST_F(PointerTest, ClearWithoutRingsOnlyReportsNoSteps) {
    int stepReports = 0;
    auto watching = status.steps().subscribe([&](const auto&) { ++stepReports; });
    pointer.clear();
    // Even with nothing shown, clear reports empty steps exactly once and creates no window.
    EXPECT_EQ(stepReports, 1);
    EXPECT_EQ(status.steps().get(), std::nullopt);
    EXPECT_TRUE(windows.records().empty());
}

TEST_F(PointerTest, WithoutAClickMonitorRingsStillEndByDoneAndTime) {
    // Without a click monitor, clicks go unseen, but Done and the 180 s limit still end rings.
    desktop.setMonitorAvailable(false);
    ASSERT_TRUE(pointer.show({mark(spot({300, 200})), mark(spot({600, 200}))}));
    desktop.click({300, 200});
    main.advance(1s);
    EXPECT_EQ(pointer.shown().size(), 2u) << "the click went unseen";
    FakeWindows::pressDone(*labels()[0]);
    main.advance(180s);
    EXPECT_TRUE(pointer.shown().empty());
    // Only the Done press counts; the ring that timed out is not done.
    EXPECT_EQ(pointer.doneCount(), 1);
}

// Held: a coroutine the test owns and can destroy while it is suspended.
struct Held {
    // Starting at once lets the co_await register the waiter inside the call. Suspending at the
    // end means the frame is freed only by Held's destructor.
    struct promise_type {
        Held get_return_object() { return Held(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_always final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    explicit Held(std::coroutine_handle<promise_type> h) : handle(h) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { handle.destroy(); }
    std::coroutine_handle<promise_type> handle;
};

// resumed is set only if the pointer resumes this coroutine once handled() completes.
Held waitHeld(Pointer& pointer, bool& resumed) {
    co_await pointer.handled(120s);
    resumed = true;
}

TEST_F(PointerTest, AWaiterWhoseTaskIsDroppedIsNotResumed) {
    ASSERT_TRUE(pointer.show({mark(spot({300, 200}))}));
    bool resumed = false;
    { const auto held = waitHeld(pointer, resumed); }
    // Clear wakes every waiter, but the dropped one must not be resumed.
    pointer.clear();
    main.runUntilIdle();
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace app
