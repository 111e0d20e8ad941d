/*
 * Tests VirtualScheduler, a scheduler whose clock moves only on advance and whose posted work runs
 * only when runUntilIdle is called. The cases cover the order of posts and timers, cancellation
 * through TimerHandle, a wall clock that follows the virtual one, posts from another thread
 * awaited with waitForPost, and handles that outlive their scheduler.
 */
#include "platform/fake/virtual_scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(VirtualScheduler, PostedWorkRunsInOrderOnlyWhenDriven) {
    VirtualScheduler main;
    std::vector<std::string> log;
    main.post([&] {
        log.push_back("a");
        // Posted while "a" runs, so it queues behind "b"; runUntilIdle still runs it and counts it
        // in its 3.
        main.post([&] { log.push_back("c"); });
    });
    main.post([&] { log.push_back("b"); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(main.runUntilIdle(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(VirtualScheduler, TimersRunAtTheirDueTimeInOrder) {
    VirtualScheduler main;
    const auto start = main.now();
    std::vector<std::pair<std::string, Scheduler::Clock::duration>> log;
    auto note = [&](std::string name) {
        // name is captured by value because the note's argument is gone before the timer runs.
        return [&, name] { log.emplace_back(name, main.now() - start); };
    };
    main.after(20s, note("20s"));
    main.after(6s, note("6s first"));
    main.after(6s, note("6s second"));
    main.after(0s, note("now"));
    // A zero or negative delay is due at once; the two run at 0s in the order they were made.
    main.after(-5s, note("past"));
    main.advance(12s);
    // A timer made while timers run is due relative to the time of the one that made it.
    main.after(1s, note("13s"));
    // From 12s to 22s: the 13s and 20s timers run here, in due order.
    main.advance(10s);
    const decltype(log) want{{"now", 0s},  {"past", 0s}, {"6s first", 6s},
                             {"6s second", 6s}, {"13s", 13s}, {"20s", 20s}};
    EXPECT_EQ(log, want);
    EXPECT_EQ(main.now() - start, 22s);
}

TEST(VirtualScheduler, CancelledTimersNeverRun) {
    VirtualScheduler main;
    int runs = 0;
    auto timer = main.after(1s, [&] { ++runs; });
    auto other = main.after(2s, [&] { ++runs; });
    EXPECT_EQ(main.pendingTimers(), 2u);
    timer->cancel();
    // A second cancel of the same timer changes nothing, as the count below shows.
    timer->cancel();
    EXPECT_EQ(main.pendingTimers(), 1u);
    main.advance(5s);
    EXPECT_EQ(runs, 1);
    other->cancel();  // after it ran: no effect
    EXPECT_EQ(main.pendingTimers(), 0u);
}

TEST(VirtualScheduler, TimerCanCancelALaterOne) {
    VirtualScheduler main;
    int late = 0;
    std::shared_ptr<TimerHandle> later = main.after(2s, [&] { ++late; });
    // Runs at 1s and cancels the 2s timer before it is due.
    main.after(1s, [&] { later->cancel(); });
    main.advance(3s);
    EXPECT_EQ(late, 0);
}

TEST(VirtualScheduler, WallClockMovesWithTheVirtualClock) {
    VirtualScheduler main;
    const auto wall = main.wallNow();
    main.advance(90s);
    EXPECT_EQ(main.wallNow() - wall, 90s);
}

TEST(VirtualScheduler, PostFromOtherThreadsReachesTheMainThread) {
    VirtualScheduler main;
    int received = 0;
    // Joined whichever way the test leaves.
    std::jthread poster([&] {
        for (int i = 0; i < 100; ++i) main.post([&] { ++received; });
    });
    while (received < 100) {
        // Each round waits up to 5s for a post and then drains the queue; a round with no post
        // ends the test.
        ASSERT_TRUE(main.waitForPost(5s));
        main.runUntilIdle();
    }
    poster.join();
    EXPECT_EQ(received, 100);
}

TEST(VirtualScheduler, HandlesOutliveTheScheduler) {
    std::shared_ptr<TimerHandle> timer;
    {
        VirtualScheduler main;
        timer = main.after(1s, [] {});
    }
    // Cancelling after the scheduler is destroyed must neither run nor crash.
    timer->cancel();
}

}  // namespace
}  // namespace platform
