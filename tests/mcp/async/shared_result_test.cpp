/*
 * Tests a shared outcome that several coroutines can await. A SharedResult is made through make()
 * and held by pointer. It is settled once, by succeed or fail, and each value() awaitable resumes
 * with that outcome, whether it began waiting before or after. takeValue lets a single waiter move
 * the value out rather than copy it. OneShot holds the completion handler an async_initiate
 * initiation stores, and resumes it once with the outcome. The coroutines run on a local
 * io_context or through runCoroutine.
 */
#include "mcp/async/shared_result.hpp"

#include "mcp/async/one_shot.hpp"
#include "tests/mcp/coroutine_runner.hpp"

#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mcp {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using testing::runCoroutine;

// Completion handler for co_spawn: a non-null exception_ptr means a waiter coroutine ended by
// throwing, and that fails the test instead of being dropped.
void failOnError(std::exception_ptr error) {
    if (error) ADD_FAILURE() << "the waiter failed";
}

TEST(SharedResult, EveryWaiterBeforeAndAfterGetsTheValue) {
    asio::io_context io;
    auto result = SharedResult<std::string>::make();
    std::vector<std::string> seen;
    const auto waitFor = [&]() -> awaitable<void> { seen.push_back(co_await result->value()); };
    asio::co_spawn(io, waitFor(), failOnError);
    asio::co_spawn(io, waitFor(), failOnError);
    // poll runs the two spawned waiters only until they suspend on value(); nothing is settled
    // yet, so neither may have pushed anything.
    io.poll();
    EXPECT_TRUE(seen.empty());

    // Only the first settling call returns true. The later succeed and fail are refused and leave
    // "done" in place, so the third waiter, spawned after settling, still sees "done".
    EXPECT_TRUE(result->succeed("done"));
    EXPECT_FALSE(result->succeed("again"));
    EXPECT_FALSE(result->fail(std::make_exception_ptr(std::runtime_error("late"))));
    asio::co_spawn(io, waitFor(), failOnError);
    io.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"done", "done", "done"}));
}

TEST(SharedResult, EveryWaiterGetsTheError) {
    runCoroutine([]() -> awaitable<void> {
        auto result = SharedResult<int>::make();
        result->fail(std::make_exception_ptr(std::runtime_error("broken")));
        for (int i = 0; i < 2; ++i) {
            try {
                co_await result->value();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "broken");
            }
        }
    });
}

TEST(SharedResult, TheAwaitableOutlivesThePointerItCameFrom) {
    runCoroutine([]() -> awaitable<void> {
        auto result = SharedResult<int>::make();
        // The awaitable is taken before the result is settled, and the last pointer is dropped
        // before it is awaited, so it must keep the shared state alive by itself.
        auto waiting = result->value();
        result->succeed(7);
        result.reset();
        EXPECT_EQ(co_await std::move(waiting), 7);
    });
}

// The one waiter of an outcome takes the value itself, before or after it is set: a big
// result is not copied.
TEST(SharedResult, ItsOneWaiterTakesTheValueWithoutACopy) {
    for (const bool setFirst : {true, false}) {
        SCOPED_TRACE(setFirst ? "set before the wait" : "set during the wait");
        runCoroutine([setFirst]() -> awaitable<void> {
            auto result = SharedResult<std::string>::make();
            std::string value(1000, 'v');
            const char* bytes = value.data();
            if (setFirst) result->succeed(std::move(value));
            // takeValue is given an empty callable here. The check on data() shows that the taken
            // string is the very buffer the 1000-character value was built in, for both orders of
            // setting and waiting.
            auto waiting = result->takeValue([] {});
            if (!setFirst) result->succeed(std::move(value));
            const std::string taken = co_await std::move(waiting);
            EXPECT_EQ(taken, std::string(1000, 'v'));
            EXPECT_EQ(taken.data(), bytes);
        });
    }
}

TEST(OneShot, ResumesItsWaiterOnceWithTheOutcome) {
    runCoroutine([]() -> awaitable<void> {
        EXPECT_FALSE(OneShot<int>().isWaiting());
        std::optional<OneShot<int>> shot;
        const auto executor = co_await asio::this_coro::executor;
        // The initiation stores the handler in the OneShot, which then reports waiting, and posts
        // the succeed so that the coroutine is suspended before it is resumed with 3; once
        // resumed, isWaiting is false again.
        auto initiation = [&shot, executor](auto handler) {
            shot.emplace(std::move(handler));
            EXPECT_TRUE(shot->isWaiting());
            asio::post(executor, [&shot] { shot->succeed(3); });
        };
        const int value = co_await asio::async_initiate<decltype(asio::use_awaitable), OneShot<int>::Signature>(
            initiation, asio::use_awaitable);
        EXPECT_EQ(value, 3);
        EXPECT_FALSE(shot->isWaiting());
    });
}

}  // namespace
}  // namespace mcp
