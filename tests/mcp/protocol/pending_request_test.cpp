/*
 * Tests AnyPendingRequest, which holds a waiting caller's continuation without its type: a value
 * or exception given to resume reaches the coroutine awaiting a PendingRequest<T>, with the value
 * read as T. awaitResumedWith builds the pending request through asio's async_initiate, posts the
 * resume call so it runs once the coroutine waits, and returns the T it received or lets the error
 * propagate.
 */
#include "mcp/protocol/pending_request.hpp"

#include "mcp/protocol/initialize.hpp"
#include "mcp/json/json.hpp"
#include "mcp/protocol/mcp_error.hpp"
#include "tests/mcp/coroutine_runner.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace mcp {
namespace {

namespace asio = boost::asio;
using testing::runCoroutine;

// Awaits a `T` through an `AnyPendingRequest` that `resume` is given once the caller waits.
template <class T>
T awaitResumedWith(std::function<void(AnyPendingRequest&)> resume) {
    std::optional<T> result;
    runCoroutine([&]() -> asio::awaitable<void> {
        std::optional<AnyPendingRequest> pending;
        auto initiation = [&pending](auto continuation) {
            pending.emplace(PendingRequest<T>{std::move(continuation)});
        };
        auto waiting = asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
            std::move(initiation), asio::use_awaitable);
        auto executor = co_await asio::this_coro::executor;
        // Posting defers resume until the coroutine has suspended in the co_await below. Awaiting
        // runs the initiation, so by then pending holds the continuation.
        asio::post(executor, [&pending, &resume] { resume(*pending); });
        result.emplace(co_await std::move(waiting));
    });
    return std::move(*result);
}

TEST(AnyPendingRequest, PassesAValueThroughToAValueCaller) {
    // An object with its member order, a fractional number and a string that looks like a link all
    // come through equal.
    const Value value = decodeJSON<Value>(R"({"b":[1,2.5],"a":"data:,x"})");
    EXPECT_EQ(awaitResumedWith<Value>([&](AnyPendingRequest& pending) { pending.resume(value); }), value);
}

TEST(AnyPendingRequest, ReadsTheValueAsTheCallersType) {
    const auto result = awaitResumedWith<Initialize::Result>([](AnyPendingRequest& pending) {
        pending.resume(decodeJSON<Value>(R"({"protocolVersion":"2025-06-18","capabilities":{},"serverInfo":{"name":"s","version":"1"}})"));
    });
    EXPECT_EQ(result.protocolVersion, "2025-06-18");
    EXPECT_EQ(result.serverInfo.name, "s");
}

TEST(AnyPendingRequest, AValueOfAnotherShapeIsATypeMismatch) {
    // The value lacks protocolVersion and serverInfo, so reading it as Initialize::Result throws
    // TypeMismatchError in the caller.
    EXPECT_THROW(awaitResumedWith<Initialize::Result>([](AnyPendingRequest& pending) {
                     pending.resume(decodeJSON<Value>(R"({"capabilities":{}})"));
                 }),
                 TypeMismatchError);
}

// Too big to hold in its type is no other type: the caller learns the limit it broke.
TEST(AnyPendingRequest, AValueTooBigForItsTypeIsRefusedForItsSize) {
    EXPECT_THROW(awaitResumedWith<std::vector<Initialize::Result>>([](AnyPendingRequest& pending) {
                     // tooMany is one element more than kMaxJSONMemory allows for
                     // Initialize::Result objects. The size limit is reported first, even though
                     // the null elements could not be read as Initialize::Result either.
                     const std::size_t tooMany = kMaxJSONMemory / sizeof(Initialize::Result) + 1;
                     pending.resume(Value(Value::Array(tooMany)));
                 }),
                 JSONValueLimitError);
}

TEST(AnyPendingRequest, PassesTheVeryErrorOn) {
    try {
        awaitResumedWith<Value>([](AnyPendingRequest& pending) {
            // The exception_ptr is rethrown in the caller, and the error caught there equals the
            // one given.
            pending.resume(std::make_exception_ptr(MCPError::serverError(-32050, "Declined")));
        });
        FAIL() << "no error";
    } catch (const MCPError& error) {
        EXPECT_EQ(error, MCPError::serverError(-32050, "Declined"));
    }
}

TEST(AnyPendingRequest, ResumesOnlyOnce) {
    // Only the first resume reaches the caller. The later value and the connectionClosed error are
    // dropped, so the result is Value(1).
    EXPECT_EQ(awaitResumedWith<Value>([](AnyPendingRequest& pending) {
                  pending.resume(Value(1));
                  pending.resume(Value(2));
                  pending.resume(std::make_exception_ptr(MCPError::connectionClosed()));
              }),
              Value(1));
}

}  // namespace
}  // namespace mcp
