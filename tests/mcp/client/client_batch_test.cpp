/*
 * Drives a Client against ClientFixture's scripted transport. Its results map holds answers by
 * method, deliver pushes server messages, sentMessages and sentWithMethod return what the client
 * wrote, and logLines returns its log. A cancelled waiter must end with an error, leave nothing
 * pending and send exactly one notifications/cancelled. A batch must go out as one JSON array
 * whose answers are matched back to their requests by id. One case repeats cancellation over a
 * stdio transport on real pipes, and the last floods the client with batches answered inside their
 * own send.
 */
#include "mcp/client/client_batch.hpp"

#include "tests/mcp/client/client_fixture.hpp"

#include "mcp/async/cancellation_error.hpp"
#include "mcp/transport/stdio_transport.hpp"
#include "tests/mcp/transport/pipe.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The client's own cancellation of its requests, and batches, through a scripted transport.

namespace mcp {
namespace {

namespace asio = boost::asio;
using testing::errorText;

class ClientBatchAndCancellation : public testing::ClientFixture {
protected:
    // Sends a ping under `id` and waits for its answer, in one coroutine.
    auto startPing(ID id) {
        // The client and id are coroutine parameters rather than captures: parameters are copied
        // into the coroutine frame, while this lambda object is a temporary that dies once the
        // awaitable is made.
        return start([](std::shared_ptr<Client> client, ID requestID) -> asio::awaitable<Empty> {
            auto request = makeRequest<Ping>(std::move(requestID));
            auto context = co_await client->send(std::move(request));
            co_return co_await context.value();
        }(client_, std::move(id)));
    }

    bool logged(std::string_view line) const {
        const auto lines = script_->logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The messages sent after the handshake.
    std::vector<Value> sentAfterHandshake() const {
        auto sent = script_->sentMessages();
        // The first two sent messages are taken as the handshake; this assumes at least two were
        // sent.
        sent.erase(sent.begin(), sent.begin() + 2);
        return sent;
    }
};

TEST_F(ClientBatchAndCancellation, CancellingReleasesTheWaiterThenTellsTheServer) {
    connectScripted();
    // With no scripted results the server never answers the ping, so it stays pending until
    // cancelled.
    script_->results.clear();
    const auto ping = startPing(ID("c1"));
    runUntil([&] { return client_->pendingRequestCount() == 1; });

    // Cancelling ends the waiter with CancellationError, and the notice carries the reason that
    // was given.
    await(client_->cancelRequest(ID("c1"), std::string("r")));
    runReady();
    ASSERT_TRUE(ping->done);
    EXPECT_THROW(std::rethrow_exception(ping->error), CancellationError);
    EXPECT_EQ(script_->sentWithMethod("notifications/cancelled"),
              std::vector<Value>{parseJSON(
                  R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c1","reason":"r"}})")});

    // A late answer for the removed "c1" must only log a warning. The later, answered ping gives
    // the client a turn to handle that answer before the log is checked.
    script_->deliver(R"({"jsonrpc":"2.0","id":"c1","result":{}})");
    script_->results.emplace("ping", "{}");
    await(client_->ping());
    EXPECT_TRUE(logged("warning Attempted to handle response for already removed request"));
}

TEST_F(ClientBatchAndCancellation, CancellingAnUnknownIDStillTellsTheServer) {
    connectScripted();
    // The notice goes out even though no request 5 is pending, and it has no reason member when
    // none is given.
    await(client_->cancelRequest(ID(5)));
    EXPECT_EQ(script_->sentWithMethod("notifications/cancelled"),
              std::vector<Value>{
                  parseJSON(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})")});
}

// Races `call` against a timer of `wait`: true when the timer won.
asio::awaitable<bool> raceAgainstTimer(asio::awaitable<void> call, std::chrono::milliseconds wait) {
    using asio::experimental::awaitable_operators::operator||;
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    // operator|| resumes when the first of the two operations completes and cancels the other;
    // index 1 of the resulting variant means the timer came first.
    const auto first = co_await (std::move(call) || timer.async_wait(asio::use_awaitable));
    co_return first.index() == 1;
}

// The ways a caller awaits a request: a typed request, and the context of `send`.
asio::awaitable<void> callTool(std::shared_ptr<Client> client) {
    auto calling = client->callTool("look");
    co_await std::move(calling);
}

asio::awaitable<void> sendAndAwait(std::shared_ptr<Client> client) {
    auto request = makeRequest<Ping>(ID("sent"));
    auto context = co_await client->send(std::move(request));
    co_await context.value();
}

TEST_F(ClientBatchAndCancellation, ACancelledWaiterGivesItsRequestUpOnce) {
    struct Case {
        const char* name;
        std::function<asio::awaitable<void>(std::shared_ptr<Client>)> call;
        bool answered;
    };
    // With no answer scripted, the 10 ms timer wins and cancels the call. With an answer scripted,
    // the call wins well within 60 s. Either way the pending count must fall to zero, and only a
    // lost race sends a notice.
    const Case kCases[] = {
        {"a typed request loses to the timer", callTool, false},
        {"the context of send loses to the timer", sendAndAwait, false},
        {"a typed request answered at once wins", callTool, true},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        connectScripted(R"({"tools":{}})");
        script_->results.clear();
        if (test.answered) script_->results.emplace("tools/call", R"({"content":[]})");
        const auto race = start(raceAgainstTimer(test.call(client_), std::chrono::milliseconds(test.answered ? 60000 : 10)));
        runUntil([&] { return race->done; });
        ASSERT_FALSE(race->error) << errorText(*race);
        EXPECT_EQ(*race->value, !test.answered);
        runUntil([&] { return client_->pendingRequestCount() == 0; });
        const auto notices = script_->sentWithMethod("notifications/cancelled");
        if (test.answered) {
            EXPECT_TRUE(notices.empty());
        } else {
            ASSERT_EQ(notices.size(), 1u);
            const auto sent = sentAfterHandshake();
            const Value& params = *notices[0].objectValue()->find("params");
            EXPECT_EQ(params.objectValue()->size(), 1u) << "no reason";
            // The notice names the request by the id of the first message sent after the
            // handshake, which is the cancelled request itself.
            EXPECT_EQ(*params.objectValue()->find("requestId"), *sent[0].objectValue()->find("id"));
        }
        await(client_->disconnect());
    }
}

// A waiter cancelled while its request is still going out can no longer begin to wait; the
// request must still be given up and the server told, or it stays pending for nobody.
TEST_F(ClientBatchAndCancellation, AWaiterCancelledWhileItsRequestGoesOutGivesItUp) {
    const struct {
        const char* name;
        std::function<asio::awaitable<void>(std::shared_ptr<Client>)> call;
    } kCases[] = {{"a typed request", callTool}, {"the context of send", sendAndAwait}};
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        connectScripted(R"({"tools":{}})");
        script_->results.clear();
        asio::cancellation_signal signal;
        // onSend emits a terminal cancellation on the waiter's slot at the moment its request is
        // written, so the cancellation lands before the waiter has begun to wait.
        script_->onSend = [&](const Value& message) {
            if (!message.objectValue()->contains("method")) return;
            const auto method = message.objectValue()->find("method")->stringValue();
            if (method && (*method == "tools/call" || *method == "ping")) signal.emit(asio::cancellation_type::terminal);
        };
        // The optional tells "not finished" apart from "finished without error", which a null
        // exception_ptr alone could not.
        auto ended = std::make_shared<std::optional<std::exception_ptr>>();
        asio::co_spawn(io_.get_executor(), test.call(client_),
                       asio::bind_cancellation_slot(signal.slot(), [ended](std::exception_ptr error) { *ended = error; }));
        runUntil([&] { return ended->has_value(); });
        EXPECT_TRUE(**ended) << "the cancelled waiter ends with an error";
        runUntil([&] { return client_->pendingRequestCount() == 0; });
        EXPECT_EQ(script_->sentWithMethod("notifications/cancelled").size(), 1u);
        // onSend captures this iteration's signal by reference, so it is cleared before that
        // signal goes out of scope and before the disconnect sends anything.
        script_->onSend = nullptr;
        await(client_->disconnect());
    }
}

TEST_F(ClientBatchAndCancellation, ACancelledWaiterGivesItsRequestUpOverStdio) {
    testing::Pipe toClient;
    testing::Pipe fromClient;
    makeClient();
    std::string written;
    // The lines the client has written whose text holds `part`.
    const auto linesWith = [&](std::string_view part) {
        // All output read so far is kept and every complete line is scanned again on each call, so
        // earlier matches are returned again, and a trailing partial line waits for the next read.
        written += testing::readAvailable(fromClient.readEnd());
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
            const auto line = written.substr(start, end - start);
            if (line.find(part) != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    const auto connecting =
        start(client_->connect(StdioTransport::make(io_.get_executor(), toClient.readEnd(), fromClient.writeEnd())));
    pollUntil([&] { return !linesWith("\"initialize\"").empty(); });
    // The id is copied, as JSON, from the client's own initialize line, so the answer matches
    // whatever id the client chose.
    const auto id = writeJSON(*parseJSON(linesWith("\"initialize\"")[0]).objectValue()->find("id"));
    testing::writeAll(toClient.writeEnd(), initializeAnswerLine(id));
    pollUntil([&] { return connecting->done; });
    ASSERT_FALSE(connecting->error) << errorText(*connecting);

    // Nothing ever answers over the pipe, so the 10 ms timer must win.
    const auto race = start(raceAgainstTimer(sendAndAwait(client_), std::chrono::milliseconds(10)));
    pollUntil([&] { return race->done; });
    ASSERT_FALSE(race->error) << errorText(*race);
    EXPECT_TRUE(*race->value);
    pollUntil([&] { return !linesWith("notifications/cancelled").empty(); });
    const auto notices = linesWith("notifications/cancelled");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(parseJSON(notices[0]),
              parseJSON(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"sent"}})"));
    EXPECT_EQ(client_->pendingRequestCount(), 0u);
    await(client_->disconnect());
    // Disconnecting must not send a second notice.
    EXPECT_EQ(linesWith("notifications/cancelled").size(), 1u);
}

TEST_F(ClientBatchAndCancellation, ABatchGoesOutAsOneArrayAndEachAnswerFindsItsRequest) {
    connectScripted();
    script_->results.clear();
    std::vector<RequestContext<Empty>> pings;
    std::vector<RequestContext<ListTools::Result>> lists;
    // The three requests are only collected while the body runs; the whole batch is sent once it
    // returns, as the single array checked below.
    await(client_->withBatch([&](Client::Batch& batch) -> asio::awaitable<void> {
        auto first = makeRequest<Ping>(ID("p"));
        pings.push_back(co_await batch.addRequest(std::move(first)));
        auto second = makeRequest<ListTools>(ID("t"), {});
        lists.push_back(co_await batch.addRequest(std::move(second)));
        auto third = makeRequest<Ping>(ID("e"));
        pings.push_back(co_await batch.addRequest(std::move(third)));
    }));

    const auto sent = sentAfterHandshake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], parseJSON(R"([{"jsonrpc":"2.0","id":"p","method":"ping","params":{}},)"
                                 R"({"jsonrpc":"2.0","id":"t","method":"tools/list","params":{}},)"
                                 R"({"jsonrpc":"2.0","id":"e","method":"ping","params":{}}])"));
    EXPECT_TRUE(logged("debug Sending batch request"));

    // Answers arrive in a different order from the requests and are matched by id; the error
    // answered for "e" surfaces as MCPError on the second ping.
    script_->deliver(R"([{"jsonrpc":"2.0","id":"e","error":{"code":-32603,"message":"Internal error"}},)"
                     R"({"jsonrpc":"2.0","id":"t","result":{"tools":[{"name":"look","inputSchema":{"type":"object"}}]}},)"
                     R"({"jsonrpc":"2.0","id":"p","result":{}}])");
    EXPECT_EQ(await(pings[0].value()), Empty{});
    EXPECT_EQ(await(lists[0].value()).tools.at(0).name, "look");
    EXPECT_THROW(await(pings[1].value()), MCPError);
    EXPECT_EQ(client_->pendingRequestCount(), 0u);
}

TEST_F(ClientBatchAndCancellation, AnEmptyBatchSendsNothing) {
    connectScripted();
    // A body that adds nothing makes withBatch send nothing and only log a debug line.
    await(client_->withBatch([](Client::Batch&) -> asio::awaitable<void> { co_return; }));
    EXPECT_TRUE(sentAfterHandshake().empty());
    EXPECT_TRUE(logged("debug Batch requested but no requests were added."));
}

TEST_F(ClientBatchAndCancellation, WithoutAConnectionTheBodyIsNotCalled) {
    // makeClient without connecting, so withBatch fails before calling the body.
    makeClient();
    bool called = false;
    const auto batching = start(client_->withBatch([&](Client::Batch&) -> asio::awaitable<void> {
        called = true;
        co_return;
    }));
    runUntil([&] { return batching->done; });
    EXPECT_EQ(errorText(*batching), "Internal error: Client connection not initialized");
    EXPECT_FALSE(called);
}

TEST_F(ClientBatchAndCancellation, ABatchThatIsNotSentFailsItsRequests) {
    connectScripted();
    std::vector<RequestContext<Empty>> pings;
    // The body's exception comes out of withBatch, nothing is sent, and the request it had already
    // added fails with a runtime_error, leaving none pending.
    const auto batching = start(client_->withBatch([&](Client::Batch& batch) -> asio::awaitable<void> {
        auto request = makeRequest<Ping>(ID("never sent"));
        pings.push_back(co_await batch.addRequest(std::move(request)));
        throw std::runtime_error("changed my mind");
    }));
    runUntil([&] { return batching->done; });
    EXPECT_EQ(errorText(*batching), "changed my mind");
    EXPECT_TRUE(sentAfterHandshake().empty());
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_THROW(await(pings[0].value()), std::runtime_error);
    EXPECT_EQ(client_->pendingRequestCount(), 0u);
}

TEST_F(ClientBatchAndCancellation, TenThousandBatchesAnsweredAtOnceNeverHang) {
    // The scripted server answers inside the very send that carries the batch.
    connectScripted();
    constexpr int kBatches = 10'000;
    int answered = 0;
    for (int i = 0; i < kBatches; ++i) {
        // count refers to answered, which outlives runUntil. It rises only after both random-id
        // pings of one batch are answered, so reaching kBatches means no batch hung.
        start([](std::shared_ptr<Client> client, int& count) -> asio::awaitable<void> {
            std::vector<RequestContext<Empty>> pings;
            auto batching = client->withBatch([&pings](Client::Batch& batch) -> asio::awaitable<void> {
                for (int request = 0; request < 2; ++request) {
                    auto ping = makeRequest<Ping>(ID::random());
                    pings.push_back(co_await batch.addRequest(std::move(ping)));
                }
            });
            co_await std::move(batching);
            for (const auto& ping : pings) co_await ping.value();
            ++count;
        }(client_, answered));
    }
    // The long limit allows for ten thousand batches of two requests each.
    runUntil([&] { return answered == kBatches; }, std::chrono::seconds(240));
    EXPECT_EQ(client_->pendingRequestCount(), 0u);
}

}  // namespace
}  // namespace mcp
