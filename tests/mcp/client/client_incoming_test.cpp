/*
 * Plays the server against the client through a ScriptedTransport. Each test delivers raw
 * messages, then checks which path the client took from its log lines and their metadata, and what
 * it sent back, read through answers(). settle() awaits a ping whose answer comes after everything
 * delivered before it, so earlier messages are known to be handled. The tests cover how each
 * message shape is dispatched, answers to server requests and how sending them can fail, the bound
 * on server requests served at once, cancellation from the server, oversized answers, and
 * notification handlers.
 */
#include "mcp/client/client.hpp"

#include "tests/mcp/client/client_fixture.hpp"

#include "mcp/catalogue/tool_methods.hpp"
#include "tests/mcp/server_harness.hpp"
#include "tests/support/unreadable_ids.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What the client does with each message from the server, played through a scripted
// transport.

namespace mcp {
namespace {

namespace asio = boost::asio;
using testing::errorText;

// Adds log lookups and a view of the client's answers to the fixture; all of them read script_, so
// a connect must come first.
class ClientIncoming : public testing::ClientFixture {
protected:
    // Lets everything delivered so far be handled: the loop reads in order, so a ping's
    // answer comes after it.
    void settle() { await(client_->ping()); }

    bool logged(std::string_view line) const {
        const auto lines = script_->logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Counts exact line matches, so a test can tell "logged once" apart from "logged twice".
    long countLogged(std::string_view line) const {
        const auto lines = script_->logLines();
        return std::count(lines.begin(), lines.end(), line);
    }

    // The answers the client sent, read as responses.
    std::vector<Response<AnyMethod>> answers() const {
        std::vector<Response<AnyMethod>> responses;
        for (const auto& message : script_->sentMessages()) {
            const auto* object = message.objectValue();
            // A sent object without "method" is an answer; the client's own requests and
            // notifications, and anything that is not an object, are skipped.
            if (object != nullptr && !object->contains("method")) responses.push_back(decode<Response<AnyMethod>>(message));
        }
        return responses;
    }
};

// The exact warning for messages the client can't classify. Without its "warning " prefix it is
// the message key metadataOf looks up.
constexpr std::string_view kUnexpected =
    "warning Unexpected message received by client (not single/batch response or notification)";

TEST_F(ClientIncoming, EachShapeTakesItsPath) {
    // For each shape: the log line it must produce, and whether it counts as unexpected.
    constexpr struct {
        std::string_view name, bytes, line;
        bool unexpected;
    } kCases[] = {
        {"empty batch", "[]", "trace Processing batch response", false},
        {"notification inside a batch", R"([{"jsonrpc":"2.0","method":"notifications/x"}])", kUnexpected, true},
        {"error with a null id", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})",
         kUnexpected, true},
        {"request from the server", R"({"jsonrpc":"2.0","id":"x","method":"m"})",
         "trace Processing incoming request from server", false},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/x"})", "trace Processing notification", false},
        {"answer nobody waits for", R"({"jsonrpc":"2.0","id":"gone","result":{}})",
         "warning Attempted to handle response for already removed request", false},
        {"error answer nobody waits for", R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})",
         "warning Attempted to handle response for already removed request", false},
        {"garbage", "not json at all", kUnexpected, true},
        {"a bare number", "42", kUnexpected, true},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // Dropping the client makes connectScripted build a fresh one for each row.
        client_.reset();
        connectScripted();
        script_->deliver(std::string(row.bytes));
        settle();
        EXPECT_TRUE(logged(row.line));
        // The warning appears once for unexpected rows and never for the others; an empty batch,
        // for example, is a batch response.
        EXPECT_EQ(countLogged(kUnexpected), row.unexpected ? 1 : 0);
        if (row.unexpected) {
            const auto metadata = script_->metadataOf(kUnexpected.substr(std::string_view("warning ").size()));
            ASSERT_TRUE(metadata);
            // The metadata carries the raw message text.
            EXPECT_EQ(metadata->at("message").description(), row.bytes);
        }
        await(client_->disconnect());
    }
}

TEST_F(ClientIncoming, InvalidUTF8IsLoggedWithoutItsText) {
    connectScripted();
    // Bytes that are not valid UTF-8.
    script_->deliver("\xff\xfe{");
    settle();
    const auto metadata = script_->metadataOf(kUnexpected.substr(std::string_view("warning ").size()));
    ASSERT_TRUE(metadata);
    // The metadata leaves the message text out for such bytes.
    EXPECT_FALSE(metadata->contains("message"));
}

TEST_F(ClientIncoming, ServerRequestsAreAnsweredUnderTheirIDs) {
    client_ = makeClient();
    // The handler throws an MCPError for the name "mcp" and a plain exception for any other name.
    client_->withMethodHandler<CallTool>([](CallTool::Parameters params) -> asio::awaitable<CallTool::Result> {
        if (params.name == "mcp") throw MCPError::invalidParams("no such argument");
        throw std::runtime_error("boom");
    });
    connectScripted();

    // Four requests: one with no handler, one whose handler fails plainly, one that fails with an
    // MCPError, and a ping served without a registered handler.
    script_->deliver(R"({"jsonrpc":"2.0","id":"r1","method":"roots/list"})");
    script_->deliver(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"std"}})");
    script_->deliver(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"mcp"}})");
    script_->deliver(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    runUntil([&] { return answers().size() == 4; });

    auto responses = answers();
    // The sort puts the numeric ids first and "r1" last, which is the order the expectations
    // index.
    std::sort(responses.begin(), responses.end(), [](const auto& a, const auto& b) {
        return a.id->description() < b.id->description();
    });
    // A plain exception becomes an internal error (-32603) carrying its what() text.
    EXPECT_EQ(responses[0], (Response<AnyMethod>{ID(2), MCPError::internalError("boom")}));
    // An MCPError keeps its own code and message.
    EXPECT_EQ(responses[1], (Response<AnyMethod>{ID(3), MCPError::invalidParams("no such argument")}));
    // A ping is answered with an empty object.
    EXPECT_EQ(responses[2], (Response<AnyMethod>{ID(4), Value(Value::Object{})}));
    // An unknown method gets method-not-found (-32601), naming the method.
    EXPECT_EQ(responses[3], (Response<AnyMethod>{ID("r1"), MCPError::methodNotFound("Unknown method: roots/list")}));
    EXPECT_EQ(responses[3].error()->code(), -32601);
    EXPECT_EQ(responses[0].error()->code(), -32603);
    EXPECT_TRUE(logged("warning No handler registered for method"));
}

// A request whose id can't be read is no notification: its handler doesn't run, and the server,
// which waits for an answer, gets an Invalid Request under the null id.
TEST_F(ClientIncoming, AServerRequestWhoseIDCantBeReadIsAnsweredAsInvalidUnderTheNullID) {
    // Each row gives an id the client can't read; pingWithID puts it into a ping request.
    for (const auto& row : test_support::kUnreadableIDs) {
        SCOPED_TRACE(row.name);
        client_ = makeClient();
        int pings = 0;
        // Counts handler runs, to show the ping is never handled.
        client_->withMethodHandler<Ping>([&pings](Empty) -> asio::awaitable<Empty> {
            ++pings;
            co_return Empty{};
        });
        connectScripted();
        script_->deliver(test_support::pingWithID(row.json));
        settle();
        const auto sent = script_->sentMessages();
        // The refusal is the first sent message without a method.
        const auto refusal = std::find_if(sent.begin(), sent.end(), [](const Value& message) {
            return message.objectValue() != nullptr && !message.objectValue()->contains("method");
        });
        ASSERT_NE(refusal, sent.end());
        // It must equal the expected Invalid Request answer exactly.
        EXPECT_EQ(*refusal, parseJSON(test_support::kUnreadableIDAnswer));
        EXPECT_EQ(pings, 0);
        await(client_->disconnect());
    }
}

// The handler's own answer that can't be sent is followed by one error answer saying why; an
// error answer (no handler, a failed handler) goes once, and when it can't be sent that is logged.
TEST_F(ClientIncoming, AnAnswerThatCantBeSentIsFollowedByOneErrorAnswerAtMost) {
    const struct {
        std::string_view name, request;
        int failingSends;
        // The outcome of each answer the client tried to send, as an error code or "result".
        std::vector<std::string> attempts;
        bool loggedFailure;
    } cases[] = {
        {"no handler", R"({"jsonrpc":"2.0","id":1,"method":"roots/list"})", 1, {"-32601"}, true},
        {"a failed handler", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})", 1, {"-32603"},
         true},
        {"an answer that can't go", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 1, {"result", "-32603"}, false},
        {"an answer and its error answer that can't go", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 2,
         {"result", "-32603"}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        client_ = makeClient();
        client_->withMethodHandler<CallTool>(
            [](CallTool::Parameters) -> asio::awaitable<CallTool::Result> { throw std::runtime_error("boom"); });
        connectScripted();
        // A shared_ptr lets the non-mutable lambda decrement the count.
        script_->onSend = [failing = std::make_shared<int>(row.failingSends)](const Value& message) {
            // The post-decrement test makes the first failingSends answers throw: with 2, the
            // result and its error answer both fail.
            if (!message.objectValue()->contains("method") && (*failing)-- > 0) throw std::runtime_error("pipe broke");
        };
        script_->deliver(std::string(row.request));
        // The script keeps every answer it was given, even one whose send threw, so attempts lists
        // both tries.
        runUntil([&] { return answers().size() == row.attempts.size(); });
        settle();

        std::vector<std::string> attempts;
        for (const auto& answer : answers()) {
            attempts.push_back(answer.succeeded() ? "result" : std::to_string(answer.error()->code()));
        }
        EXPECT_EQ(attempts, row.attempts);
        // Only a failed error answer is logged. A failed result is followed by an error answer
        // instead, as in the third row: the result fails, -32603 goes out, and nothing is logged.
        ASSERT_EQ(countLogged("error Failed to send error response"), row.loggedFailure ? 1 : 0);
        if (row.loggedFailure) {
            EXPECT_EQ(script_->metadataOf("Failed to send error response")->at("error").description(), "pipe broke");
        }
        if (row.attempts.size() == 2) {
            // The error answer carries the send failure's text, under the same id.
            EXPECT_EQ(answers()[1], (Response<AnyMethod>{ID(1), MCPError::internalError("pipe broke")}));
        }
        await(client_->disconnect());
    }
}

TEST_F(ClientIncoming, AServerRequestHandlerMayAwaitTheServer) {
    // The handler's own request is answered while the handler runs: the loop must not wait
    // for the handler before reading on.
    client_ = makeClient();
    client_->withMethodHandler<CallTool>([this](CallTool::Parameters) -> asio::awaitable<CallTool::Result> {
        co_await client_->ping();
        co_return CallTool::Result{.content = {Tool::Content::text("asked back")}};
    });
    connectScripted();
    script_->deliver(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"x"}})");
    // The answer arrives only once the handler's own ping was answered while the handler was still
    // pending.
    runUntil([&] { return answers().size() == 1; });
    EXPECT_TRUE(answers()[0].succeeded());
}

// Each served request of the server holds a task: of a flood, no more than the bound are
// served at once and the rest are refused at once, each answered once under its own id, and
// the client's own call, answered behind the flood, still completes.
TEST_F(ClientIncoming, AFloodOfServerRequestsIsServedAFewAtATime) {
    // Far above the bound, so most of the flood must be refused.
    constexpr int kFlood = 1000;
    constexpr auto kBound = Client::kMaxServerRequestsInProgress;
    testing::Gate gate;
    std::size_t running = 0;
    std::size_t most = 0;
    client_ = makeClient();
    client_->withMethodHandler<CallTool>([&](CallTool::Parameters) -> asio::awaitable<CallTool::Result> {
        // most records the peak number of handlers running at once.
        most = std::max(most, ++running);
        co_await gate.wait();
        --running;
        co_return CallTool::Result{};
    });
    connectScripted();
    script_->results.clear();
    // The client's own call, whose answer is delivered after the whole flood.
    const auto call = start([](std::shared_ptr<Client> client) -> asio::awaitable<CallTool::Result> {
        auto request = makeRequest<CallTool>(ID("mine"), {.name = "x"});
        auto context = co_await client->send(std::move(request));
        co_return co_await context.value();
    }(client_));
    runUntil([&] { return client_->pendingRequestCount() == 1; });

    for (int id = 0; id < kFlood; ++id) {
        script_->deliver(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                         R"(,"method":"tools/call","params":{"name":"slow"}})");
    }
    script_->deliver(R"({"jsonrpc":"2.0","id":"mine","result":{"content":[]}})");
    runUntil([&] { return call->done; });
    EXPECT_EQ(errorText(*call), "");
    // The peak equals the bound exactly: the first kBound requests run, each parked at the gate.
    EXPECT_EQ(most, kBound);
    EXPECT_EQ(client_->serverRequestsInProgress(), kBound);
    // The other kFlood - kBound requests were refused without waiting for the gate.
    EXPECT_EQ(answers().size(), kFlood - kBound) << "the refusals went out at once";

    // One release for each parked handler lets them all finish.
    for (std::size_t i = 0; i < kBound; ++i) gate.release();
    runUntil([&] { return answers().size() == kFlood; });
    std::map<std::string, int> answered;
    std::size_t served = 0;
    for (const auto& answer : answers()) {
        ++answered[answer.id->description()];
        if (answer.succeeded()) {
            ++served;
        } else {
            EXPECT_EQ(answer, (Response<AnyMethod>{*answer.id, MCPError::internalError(
                                                                   "Too many requests in progress: at most " +
                                                                   std::to_string(kBound) + " at once")}));
        }
    }
    // One entry per id, each counted once, so no request went unanswered or was answered twice.
    EXPECT_EQ(answered.size(), std::size_t{kFlood}) << "every request answered under its own id";
    EXPECT_TRUE(std::all_of(answered.begin(), answered.end(), [](const auto& entry) { return entry.second == 1; }));
    EXPECT_EQ(served, kBound);
    EXPECT_EQ(client_->serverRequestsInProgress(), 0u);
}

TEST_F(ClientIncoming, TheServersCancellationStopsTheHandlerAndSuppressesTheAnswer) {
    testing::Gate gate;
    bool aborted = false;
    client_ = makeClient();
    client_->withMethodHandler<CallTool>([&](CallTool::Parameters) -> asio::awaitable<CallTool::Result> {
        try {
            // Cancelling the handler ends this wait with a system_error, which is recorded and
            // rethrown.
            co_await gate.wait();
        } catch (const boost::system::system_error&) {
            aborted = true;
            throw;
        }
        co_return CallTool::Result{};
    });
    connectScripted();
    script_->deliver(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"slow"}})");
    // A count of one means the handler is parked at the gate.
    runUntil([&] { return gate.waiting() == 1; });
    EXPECT_EQ(client_->serverRequestsInProgress(), 1u);

    // A cancellation for id 7 that gives no reason.
    script_->deliver(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
    // The first settle lets the notification be handled, runUntil waits for the abort, and the
    // second settle lets anything the abort would send go out.
    settle();
    runUntil([&] { return aborted; });
    settle();
    EXPECT_TRUE(answers().empty());
    EXPECT_FALSE(logged("error Failed to send error response")) << "nothing was to be sent";
    EXPECT_EQ(client_->serverRequestsInProgress(), 0u);
    const auto metadata = script_->metadataOf("Received cancellation notification");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->at("requestId").description(), "7");
    // An absent reason is logged as "none".
    EXPECT_EQ(metadata->at("reason").description(), "none");
}

TEST_F(ClientIncoming, TheServersCancellationNeverFailsTheClientsOwnRequest) {
    connectScripted();
    script_->results.clear();
    const auto call = start([](std::shared_ptr<Client> client) -> asio::awaitable<CallTool::Result> {
        // Named first: GCC 12 copies a temporary inside a co_await expression bytewise.
        auto request = makeRequest<CallTool>(ID("shared"), {.name = "x"});
        auto context = co_await client->send(std::move(request));
        co_return co_await context.value();
    }(client_));
    runUntil([&] { return client_->pendingRequestCount() == 1; });

    // The cancellation names an id the client used for its own request; it reaches only server
    // requests, so the call still takes the answer that follows.
    script_->deliver(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"shared","reason":"r"}})");
    script_->deliver(R"({"jsonrpc":"2.0","id":"shared","result":{"content":[]}})");
    runUntil([&] { return call->done; });
    EXPECT_EQ(errorText(*call), "");
}

TEST_F(ClientIncoming, AnAnswerTooBigToReadFailsItsRequestNamingTheLimit) {
    connectScripted();
    script_->results.clear();
    const auto call = start([](std::shared_ptr<Client> client) -> asio::awaitable<CallTool::Result> {
        auto request = makeRequest<CallTool>(ID("big"), {.name = "x"});
        auto context = co_await client->send(std::move(request));
        co_return co_await context.value();
    }(client_));
    runUntil([&] { return client_->pendingRequestCount() == 1; });

    // The id comes after the values, where the reader never gets.
    std::string answer = R"({"jsonrpc":"2.0","result":{"content":[],"structuredContent":[0)";
    // Together with the enclosing objects and array, this puts more than kMaxJSONValues values
    // into the message.
    for (std::size_t i = 1; i < kMaxJSONValues; ++i) answer += ",0";
    answer += R"(]},"id":"big"})";
    script_->deliver(std::move(answer));
    runUntil([&] { return call->done; });
    // The id is never read, yet the only pending call fails, and the text names the limit.
    EXPECT_EQ(errorText(*call), "Internal error: Response too large: The given data holds more than " +
                                    std::to_string(kMaxJSONValues) + " JSON values, the most one message may hold");
}

TEST_F(ClientIncoming, NotificationHandlersAllRunInOrderDespiteAFailure) {
    std::vector<int> ran;
    client_ = makeClient();
    for (int handler = 1; handler <= 3; ++handler) {
        // Three handlers for one notification, the second of which throws.
        client_->onNotification<ToolListChangedNotification>([&ran, handler](Message<ToolListChangedNotification>) -> asio::awaitable<void> {
            ran.push_back(handler);
            if (handler == 2) throw std::runtime_error("second fails");
            co_return;
        });
    }
    connectScripted();
    script_->deliver(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    // A notification no handler listens for is dropped without an answer.
    script_->deliver(R"({"jsonrpc":"2.0","method":"notifications/nobody/listens"})");
    settle();
    // All three handlers ran in registration order; the one failure is logged once and stops none
    // of the others.
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(countLogged("error Error handling notification"), 1);
    EXPECT_TRUE(answers().empty());
}

}  // namespace
}  // namespace mcp
