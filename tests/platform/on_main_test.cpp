/*
 * Checks onMain, which runs a Task-returning work function on a Scheduler's main thread and
 * resumes the calling Asio coroutine with the work's value or exception. The OnMainTurns fixture
 * keeps everything on the test thread: it alternates io_context polls with runs of the
 * VirtualScheduler and advances virtual time between rounds. The two free tests run the coroutines
 * on a thread pool while the test thread acts as the main thread, pumping waitForPost and
 * runUntilIdle until the coroutines finish or 30 s pass. expectClean is each co_spawn's completion
 * handler.
 */
#include "platform/on_main.hpp"

#include "platform/fake/virtual_scheduler.hpp"
#include "platform/sleep.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

namespace platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Fails the test when a coroutine ends with an exception it didn't handle.
void expectClean(std::exception_ptr error) {
    // A null pointer means the coroutine returned normally.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "coroutine threw: " << e.what();
    }
}

// Single-threaded: the io_context and the virtual main thread take turns on the test thread,
// as the program's host tests do.
class OnMainTurns : public ::testing::Test {
protected:
    // Ten turns on each side let hand-offs between the io_context and the main thread settle. Time
    // moves only between the two rounds, so a sleep set up in the first round ends in the second.
    void drive(Scheduler::Clock::duration virtualTime = {}) {
        for (int turn = 0; turn < 10; ++turn) {
            ioc.poll();
            main.runUntilIdle();
        }
        // Advancing after the first round means the work's sleep already exists when time moves.
        main.advance(virtualTime);
        for (int turn = 0; turn < 10; ++turn) {
            ioc.poll();
            main.runUntilIdle();
        }
    }

    asio::io_context ioc;
    VirtualScheduler main;
};

TEST_F(OnMainTurns, ValueArrivesAfterMainThreadWorkFinishes) {
    std::optional<std::string> got;
    asio::co_spawn(
        ioc,
        [&]() -> asio::awaitable<void> {
            // The task outlives the lambda call that made it: the captured text must survive.
            std::string prefix = "picked ";
            // prefix is copied into the lambda, so it lives as long as the task does; main is
            // captured by reference.
            auto work = [&main = main, prefix]() -> Task<std::string> {
                co_await sleep(main, 60s);
                co_return prefix + "Editor";
            };
            got = co_await onMain<std::string>(main, work);
        },
        expectClean);
    drive();
    // A drive with no virtual time leaves the 60 s sleep unfinished.
    EXPECT_FALSE(got) << "resumed before the main thread's minute passed";
    drive(60s);
    EXPECT_EQ(got, "picked Editor");
}

TEST_F(OnMainTurns, ExceptionArrivesWithItsMessage) {
    std::optional<std::string> caught;
    asio::co_spawn(
        ioc,
        [&]() -> asio::awaitable<void> {
            auto work = []() -> Task<int> {
                // Thrown inside the coroutine, the exception travels with the task to the awaiting
                // caller.
                throw std::runtime_error("There's no picture to point at. Call look first.");
                co_return 0;
            };
            try {
                co_await onMain<int>(main, work);
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
        },
        expectClean);
    drive();
    EXPECT_EQ(caught, "There's no picture to point at. Call look first.");
}

TEST_F(OnMainTurns, WorkFunctionThrowingBeforeItsTaskIsRethrown) {
    bool caught = false;
    asio::co_spawn(
        ioc,
        [&]() -> asio::awaitable<void> {
            // Without co_await or co_return this lambda is not a coroutine, so calling it throws
            // before any task exists.
            auto work = []() -> Task<void> { throw std::logic_error("no task"); };
            try {
                co_await onMain<void>(main, work);
            } catch (const std::logic_error&) {
                caught = true;
            }
        },
        expectClean);
    drive();
    EXPECT_TRUE(caught);
}

TEST_F(OnMainTurns, VoidWorkCompletes) {
    int order = 0, workAt = 0, resumedAt = 0;
    asio::co_spawn(
        ioc,
        [&]() -> asio::awaitable<void> {
            auto work = [&]() -> Task<void> {
                // workAt 1 then resumedAt 2 shows that the caller resumes only after the work has
                // ended.
                workAt = ++order;
                co_return;
            };
            co_await onMain<void>(main, work);
            resumedAt = ++order;
        },
        expectClean);
    drive();
    EXPECT_EQ(workAt, 1);
    EXPECT_EQ(resumedAt, 2);
}

// A stop requested off the main thread reaches the work's token on the main thread, where
// its callback may touch the windows the work holds; the work ends through it.
TEST(OnMain, AStopRequestedOnAnyThreadReachesTheWorkOnTheMainThread) {
    VirtualScheduler main;
    // One pool thread runs the caller, away from the test thread that acts as the main thread.
    asio::thread_pool pool(1);
    const auto mainThread = std::this_thread::get_id();
    std::stop_source gone;
    std::atomic<bool> waiting = false, finished = false;
    std::atomic<int> callbacksOffMain = 0;
    std::optional<std::string> caught;

    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
            auto work = [&](std::stop_token stop) -> Task<int> {
                // The callback counts only runs off the main thread; zero is expected.
                const std::stop_callback onStop(stop, [&] {
                    if (std::this_thread::get_id() != mainThread) ++callbacksOffMain;
                });
                waiting = true;
                // The hour is virtual and never advanced, so only the stop can end this sleep.
                co_await sleep(main, 1h, stop);
                co_return 0;
            };
            try {
                co_await onMain<int>(main, work, gone.get_token());
            } catch (const Cancelled& error) {
                caught = error.what();
            }
            finished = true;
        },
        expectClean);

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The stop is requested only once the work is waiting on the main thread, so it reaches
    // running work.
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        main.waitForPost(10ms);
        main.runUntilIdle();
    }
    ASSERT_TRUE(waiting);
    // The stop comes from a third thread, neither the main thread nor the pool.
    std::thread([&] { gone.request_stop(); }).join();
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        main.waitForPost(10ms);
        main.runUntilIdle();
    }
    // Stopping the pool on timeout keeps join from hanging.
    if (!finished) pool.stop();
    pool.join();

    ASSERT_TRUE(finished) << "the work should end by its stop, long before its hour";
    EXPECT_EQ(caught, "cancelled");
    EXPECT_EQ(callbacksOffMain, 0);
}

// Two Asio threads, the test thread as the main thread: every one of 1,000 concurrent calls
// runs its work on the main thread and resumes exactly once, on its own strand, with its own
// value or its own exception.
TEST(OnMain, ThousandConcurrentCallsEachResumeOnceWithTheirOutcome) {
    constexpr int kCalls = 1000;
    VirtualScheduler main;
    asio::thread_pool pool(2);
    const auto mainThread = std::this_thread::get_id();

    std::array<std::atomic<int>, kCalls> resumes{};
    std::array<std::atomic<bool>, kCalls> right{};
    std::atomic<int> finished = 0;
    std::atomic<int> workOffMain = 0;

    for (int i = 0; i < kCalls; ++i) {
        // Each call has its own strand, so after resuming it can check that it is back on that
        // strand.
        auto strand = asio::make_strand(pool);
        asio::co_spawn(
            strand,
            [&, i, strand]() -> asio::awaitable<void> {
                bool ok = false;
                auto work = [&, i]() -> Task<int> {
                    if (std::this_thread::get_id() != mainThread) ++workOffMain;
                    // Odd calls throw and even calls return double: call 3 throws "call 3", call 4
                    // returns 8.
                    if (i % 2) throw std::runtime_error("call " + std::to_string(i));
                    co_return i * 2;
                };
                try {
                    const int got = co_await onMain<int>(main, work);
                    ok = got == i * 2;
                } catch (const std::runtime_error& e) {
                    ok = (i % 2) && e.what() == "call " + std::to_string(i);
                }
                // Resumptions are counted, so a second resume of the same call shows up as 2.
                ++resumes[i];
                right[i] = ok && strand.running_in_this_thread();
                ++finished;
            },
            expectClean);
    }

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (finished < kCalls && std::chrono::steady_clock::now() < deadline) {
        main.waitForPost(10ms);
        main.runUntilIdle();
    }
    // On timeout the pool is stopped so that join returns and the asserts can report.
    if (finished < kCalls) pool.stop();
    pool.join();

    ASSERT_EQ(finished, kCalls);
    EXPECT_EQ(workOffMain, 0);
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(resumes[i], 1) << "call " << i;
        EXPECT_TRUE(right[i]) << "call " << i;
    }
}

}  // namespace
}  // namespace platform
