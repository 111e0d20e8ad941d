/*
 * Tests AsyncQueue, a single-consumer queue that can be finished with or without an error. Items
 * pushed before finish are delivered in order, then the end or the error on every later read. A
 * waiting receiver is woken by a later push. Cancelling a pending receive aborts it without taking
 * an item, only one receiver may wait at a time, and pushes from other threads keep their order.
 * With a capacity set, waitForRoom holds producers to it. Coroutine tests use runCoroutine; tests
 * of the callback form of receive poll a bare io_context by hand.
 */
#include "mcp/transport/async_queue.hpp"

#include "tests/mcp/coroutine_runner.hpp"

#include "mcp/protocol/mcp_error.hpp"
#include "tests/support/long_wait.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace mcp {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;
using testing::runCoroutine;

// The second finish is ignored, so the end stays clean rather than becoming an error. A push after
// the end returns false, and next keeps returning nullopt.
TEST(AsyncQueue, DeliversEverythingPushedBeforeTheEnd) {
    runCoroutine([]() -> awaitable<void> {
        auto queue = AsyncQueue<std::string>::make();
        EXPECT_TRUE(queue->push("a"));
        EXPECT_TRUE(queue->push("b"));
        queue->finish();
        queue->finish(std::make_exception_ptr(MCPError::connectionClosed()));
        EXPECT_FALSE(queue->push("after the end"));
        EXPECT_EQ(co_await queue->next(), "a");
        EXPECT_EQ(co_await queue->next(), "b");
        EXPECT_EQ(co_await queue->next(), std::nullopt);
        EXPECT_EQ(co_await queue->next(), std::nullopt);
    });
}

// The error comes only after the queued item, and is rethrown on each later next: both attempts
// must throw it.
TEST(AsyncQueue, DeliversTheErrorAfterTheItems) {
    runCoroutine([]() -> awaitable<void> {
        auto queue = AsyncQueue<int>::make();
        queue->push(1);
        queue->finish(std::make_exception_ptr(MCPError::connectionClosed()));
        EXPECT_EQ(co_await queue->next(), 1);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                co_await queue->next();
                ADD_FAILURE() << "no error";
            } catch (const MCPError& error) {
                EXPECT_EQ(error, MCPError::connectionClosed());
            }
        }
    });
}

TEST(AsyncQueue, AWaitingReceiverGetsLaterItems) {
    runCoroutine([]() -> awaitable<void> {
        auto queue = AsyncQueue<int>::make();
        auto executor = co_await boost::asio::this_coro::executor;
        // The push is posted, so it runs only after the coroutine suspends in next; this tests a
        // receiver that is already waiting.
        boost::asio::post(executor, [queue] {
            queue->push(7);
            queue->finish();
        });
        EXPECT_EQ(co_await queue->next(), 7);
        EXPECT_EQ(co_await queue->next(), std::nullopt);
    });
}

// A pending receive cancelled with the terminal type completes with operation_aborted. A later
// push then goes to the next receive, so the cancelled receive took nothing.
TEST(AsyncQueue, CancelledReceiveReturnsAtOnceAndLosesNothing) {
    boost::asio::io_context io;
    auto queue = AsyncQueue<int>::make();
    boost::asio::cancellation_signal signal;
    std::optional<std::exception_ptr> outcome;
    queue->receive(boost::asio::bind_cancellation_slot(
        signal.slot(), boost::asio::bind_executor(io, [&](std::exception_ptr error, std::optional<int>) { outcome = error; })));
    // With nothing queued, polling leaves the receive pending.
    io.poll();
    EXPECT_FALSE(outcome.has_value());

    signal.emit(boost::asio::cancellation_type::terminal);
    // restart is needed because poll left the context stopped once it ran out of ready work.
    io.restart();
    io.poll();
    ASSERT_TRUE(outcome.has_value());
    try {
        std::rethrow_exception(*outcome);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }

    queue->push(3);
    std::optional<int> received;
    queue->receive(boost::asio::bind_executor(io, [&](std::exception_ptr, std::optional<int> item) { received = item; }));
    io.restart();
    io.poll();
    EXPECT_EQ(received, 3);
}

TEST(AsyncQueue, RefusesASecondWaitingReceiver) {
    boost::asio::io_context io;
    auto queue = AsyncQueue<int>::make();
    std::optional<int> first;
    std::exception_ptr secondError;
    queue->receive(boost::asio::bind_executor(io, [&](std::exception_ptr, std::optional<int> item) { first = item; }));
    // The second receive completes at once with a logic_error. The first keeps waiting and still
    // gets the item pushed later.
    queue->receive(boost::asio::bind_executor(io, [&](std::exception_ptr error, std::optional<int>) { secondError = error; }));
    io.poll();
    EXPECT_THROW(std::rethrow_exception(secondError), std::logic_error);
    queue->push(1);
    io.restart();
    io.poll();
    EXPECT_EQ(first, 1);
}

TEST(AsyncQueue, KeepsTheOrderOfAnotherThreadsPushes) {
    runCoroutine([]() -> awaitable<void> {
        auto queue = AsyncQueue<int>::make();
        constexpr int kCount = 10000;
        // One producer thread and one consumer coroutine. The 10,000 items must arrive as 0 to
        // 9,999 in order, followed by the end.
        std::thread producer([queue] {
            for (int i = 0; i < kCount; ++i) queue->push(i);
            queue->finish();
        });
        int expected = 0;
        while (auto item = co_await queue->next()) {
            EXPECT_EQ(*item, expected);
            ++expected;
        }
        producer.join();
        EXPECT_EQ(expected, kCount);
    });
}

// A receiver's cancellation emitted on its strand while another thread pushes: whichever wins,
// the receiver completes exactly once, and every item reaches it in the end. The thread
// sanitizer run checks that the receiver's cancellation slot is touched on its strand only.
TEST(AsyncQueue, CancellationRacingAPushFromAnotherThreadLosesNothing) {
    boost::asio::io_context io;
    auto strand = boost::asio::make_strand(io);
    auto work = boost::asio::make_work_guard(io);
    // The work guard keeps run from returning while the context is idle between rounds.
    std::thread runner([&] { io.run(); });
    // The runner stops before what its handlers use goes, whichever way the test leaves.
    const auto stopRunner = [&] {
        io.stop();
        runner.join();
    };
    auto queue = AsyncQueue<int>::make();
    constexpr int kRounds = 2000;
    int received = 0;
    int cancelled = 0;
    // In each round a receive is started on the strand with a terminal cancel posted behind it,
    // while another thread pushes the round number. Either the receive gets the item, or it is
    // cancelled and the item stays queued. completed is a promise, so completing twice would
    // throw.
    for (int round = 0; round < kRounds; ++round) {
        boost::asio::cancellation_signal signal;
        std::promise<void> completed;
        std::promise<void> emitted;
        boost::asio::dispatch(strand, [&] {
            queue->receive(boost::asio::bind_cancellation_slot(
                signal.slot(), boost::asio::bind_executor(strand, [&](std::exception_ptr error, std::optional<int> item) {
                    if (item) ++received;
                    if (error) ++cancelled;
                    completed.set_value();
                })));
            boost::asio::post(strand, [&] {
                signal.emit(boost::asio::cancellation_type::terminal);
                emitted.set_value();
            });
        });
        std::thread producer([&, round] { queue->push(round); });
        producer.join();
        // On timeout the runner is stopped first, because its handlers refer to this round's
        // locals, which are gone once FAIL returns.
        if (completed.get_future().wait_for(test_support::kLongWait) != std::future_status::ready ||
            emitted.get_future().wait_for(test_support::kLongWait) != std::future_status::ready) {
            stopRunner();
            FAIL() << "round " << round << " never ended";
        }
    }
    // After finish, the items left by cancelled rounds are drained on the strand. next holds true
    // when the end arrives, and by then received must equal the number of rounds.
    queue->finish();
    for (bool ended = false; !ended;) {
        std::promise<bool> next;
        boost::asio::dispatch(strand, [&] {
            queue->receive(boost::asio::bind_executor(strand, [&](std::exception_ptr, std::optional<int> item) {
                if (item) ++received;
                next.set_value(!item);
            }));
        });
        ended = next.get_future().get();
    }
    // Releasing the guard before stopping lets nothing new keep the context alive.
    work.reset();
    stopRunner();
    EXPECT_EQ(received, kRounds) << cancelled << " receives were cancelled";
}

// A producer that waits for room before each push holds the queue to its capacity; each item
// taken lets one more in, and finishing the queue lets every waiting producer go.
TEST(AsyncQueue, WaitForRoomHoldsProducersToTheCapacity) {
    // With capacity 2, the first poll lets two pushes in, then the producer waits. Taking item 0
    // lets exactly one more in, so size stays at 2. Finishing frees the producer: its remaining
    // pushes return false, but the count still reaches 5.
    boost::asio::io_context io;
    auto queue = AsyncQueue<int>::make(2);
    int pushed = 0;
    const auto produce = [&]() -> awaitable<void> {
        for (int i = 0; i < 5; ++i) {
            co_await queue->waitForRoom();
            queue->push(i);
            ++pushed;
        }
    };
    bool produced = false;
    boost::asio::co_spawn(io, produce(), [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        produced = true;
    });
    // The spawned producer keeps the context busy while it waits: run only what is ready.
    const auto runAll = [&] {
        // The context must be restarted before each poll, because poll leaves it stopped once no
        // ready work remains.
        io.restart();
        io.poll();
    };
    runAll();
    EXPECT_EQ(pushed, 2);
    EXPECT_EQ(queue->size(), 2U);

    std::optional<int> taken;
    boost::asio::co_spawn(io, queue->next(), [&](std::exception_ptr, std::optional<int> item) { taken = item; });
    runAll();
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(pushed, 3);
    EXPECT_EQ(queue->size(), 2U);

    queue->finish();
    runAll();
    EXPECT_TRUE(produced);
    EXPECT_EQ(pushed, 5);
}

}  // namespace
}  // namespace mcp
