/*
 * Plays the server against the client through a ScriptedTransport from ClientFixture, or through
 * real pipes for the stdio case. Each test makes a client, connects it (mostly through
 * connectScripted, which finishes the handshake), then delivers raw JSON through the script. It
 * then checks what the client sent, logged, or failed with. Coroutines are launched with start and
 * driven by runUntil or await until a predicate holds, all on the fixture's one strand, so the
 * order of delivery decides the order of handling. The tests cover the handshake and version
 * check, failed connects and handshakes, request id matching, batches, the message loop when its
 * stream ends or fails, disconnect, and the stdio line limit.
 */
#include "mcp/client/client.hpp"

#include "tests/mcp/client/client_fixture.hpp"

#include "mcp/catalogue/tool_methods.hpp"
#include "mcp/client/client_batch.hpp"
#include "mcp/json/json.hpp"
#include "mcp/transport/stdio_transport.hpp"
#include "tests/mcp/transport/pipe.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

// The client's connection, handshake, requests and message loop, through a scripted
// transport.

namespace mcp {
namespace {

namespace asio = boost::asio;
using testing::errorText;

// Adds a helper that starts a call under a chosen id, and a log lookup. Both work on client_ and
// script_, which the fixture's make and connect helpers set.
class ClientConnection : public testing::ClientFixture {
protected:
    // Sends a "tools/call" under `id` and waits for its answer, in one coroutine.
    auto startCall(ID id) {
        // The coroutine takes its inputs as parameters: a lambda's captures die with the
        // lambda, before the coroutine runs.
        return start([](std::shared_ptr<Client> client, ID requestID) -> asio::awaitable<CallTool::Result> {
            // Named first: GCC 12 copies a temporary inside a co_await expression bytewise.
            auto request = makeRequest<CallTool>(requestID, {.name = "x"});
            // A failure in either step, send or the awaited answer, ends up in the started
            // outcome's error. That is how the duplicate and unsendable cases below fail before
            // any answer arrives.
            auto context = co_await client->send(std::move(request));
            co_return co_await context.value();
        }(client_, std::move(id)));
    }

    // Matches a whole log line, level word first, such as "debug Client connected". script_ must
    // already be set.
    bool logged(std::string_view line) const {
        const auto lines = script_->logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ClientConnection, TheHandshakeSendsInitializeThenTheNotification) {
    // The sampling capability is given so the initialize request can be checked to carry exactly
    // it.
    makeClient(Client::Capabilities{.sampling = Client::Capabilities::Sampling{}});
    // The scripted answer declares tools with listChanged, and serverCapabilities must reflect it
    // afterwards.
    connectScripted(R"({"tools":{"listChanged":true}})");

    const auto sent = script_->sentMessages();
    // Exactly two messages are sent, the initialize request and then the initialized notification.
    ASSERT_EQ(sent.size(), 2u);
    const auto initialize = decode<Request<Initialize>>(sent[0]);
    EXPECT_TRUE(initialize.id.isString());
    // The client picks its own string id. Only its length of 36 is fixed, so the value itself is
    // not compared.
    EXPECT_EQ(initialize.id.stringValue()->size(), 36u);
    EXPECT_EQ(initialize.params.protocolVersion, "2025-11-25");
    EXPECT_EQ(initialize.params.clientInfo, (Client::Info{.name = "test-client", .version = "2.0"}));
    EXPECT_EQ(initialize.params.capabilities, Client::Capabilities{.sampling = Client::Capabilities::Sampling{}});
    // The notification has no id and no params.
    EXPECT_EQ(sent[1], parseJSON(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

    // negotiatedVersion records the version the client handed to the transport once the handshake
    // succeeded.
    EXPECT_EQ(script_->negotiatedVersion, "2025-11-25");
    EXPECT_EQ(client_->serverCapabilities()->tools, (ServerCapabilities::Tools{.listChanged = true}));
    EXPECT_TRUE(logged("debug Client connected"));
}

// The transport is told what each message is instead of reading it back: what it is told
// must be what the message says.
TEST_F(ClientConnection, EachMessageTellsTheTransportItsRequestsAndMethod) {
    makeClient();
    connectScripted();
    // Each call adds one outgoing message: a ping, a cancellation, and a batch of two requests.
    await(client_->ping());
    await(client_->cancelRequest(ID("gone")));
    await(client_->withBatch([](Client::Batch& batch) -> asio::awaitable<void> {
        auto first = makeRequest<Ping>(ID("b1"));
        co_await batch.addRequest(std::move(first));
        auto second = makeRequest<Ping>(ID("b2"));
        co_await batch.addRequest(std::move(second));
    }));
    // A ping from the server makes the client send an answer. With the handshake's two messages
    // that makes six, which runUntil waits for because the answer goes out from the loop.
    script_->deliver(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
    runUntil([&] { return script_->sent.size() == 6; });

    // The indexes line up with the send order above.
    const std::string_view kinds[] = {"initialize", "initialized", "ping", "cancellation", "batch", "answer"};
    ASSERT_EQ(script_->outlines.size(), std::size(kinds));
    for (std::size_t index = 0; index < std::size(kinds); ++index) {
        SCOPED_TRACE(kinds[index]);
        ASSERT_TRUE(script_->outlines[index]);
        // outlineOf recomputes the outline from the sent message, so a mismatch means the client
        // described that message wrongly to the transport.
        EXPECT_EQ(*script_->outlines[index], OutgoingMessage::outlineOf(script_->sent[index]));
    }
    // The batch outline lists both request ids in the order they were added.
    EXPECT_EQ(script_->outlines[4]->requestIDs, (std::vector<ID>{ID("b1"), ID("b2")}));
    // An answer carries an empty outline, with no request ids and no method.
    EXPECT_EQ(script_->outlines[5], OutgoingMessage::Outline{});
}

TEST_F(ClientConnection, AVersionTheClientDoesNotSpeakEndsTheConnection) {
    struct Case {
        const char* version;
        const char* want;
    };
    // The first version is quoted back in the error. The second, which holds backslashes and extra
    // text, is only described, never echoed.
    const Case kCases[] = {
        {"1999-01-01",
         R"(Internal error: The server answered with protocol version "1999-01-01", which this client does not support)"},
        {R"(2025-06-18\r\nX-Injected: 1)",
         "Internal error: The server answered with a protocol version, which this client does not support"},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.version);
        makeClient();
        // Each case gets a fresh transport, since the previous one was disconnected.
        script_ = std::make_shared<testing::ScriptedTransport>();
        script_->protocolVersion = test.version;
        // start is used rather than await, so the failure lands in the outcome instead of being
        // thrown.
        const auto connecting = start(client_->connect(script_));
        runUntil([&] { return connecting->done; });
        EXPECT_EQ(errorText(*connecting), test.want);
        // A refused version leaves no connection, disconnects the transport exactly once, records
        // the version nowhere, and sends no initialized notification.
        EXPECT_FALSE(client_->connection());
        EXPECT_EQ(script_->disconnectCalls, 1);
        EXPECT_EQ(script_->negotiatedVersion, std::nullopt) << "the version is never handed to the transport";
        EXPECT_EQ(client_->serverVersion(), std::nullopt);
        EXPECT_TRUE(script_->sentWithMethod("notifications/initialized").empty());
    }
    // Every supported revision is taken.
    for (const auto& version : Version::supported()) {
        makeClient();
        script_ = std::make_shared<testing::ScriptedTransport>();
        script_->protocolVersion = version;
        // Each supported version completes the handshake and is handed to the transport.
        await(client_->connect(script_));
        EXPECT_EQ(script_->negotiatedVersion, version);
        // Each connection is closed before makeClient replaces client_, because TearDown
        // disconnects only the last client.
        await(client_->disconnect());
    }
}

TEST_F(ClientConnection, ASecondHandshakeSendsTheNewCapabilitiesAndClearsInstructions) {
    makeClient();
    script_ = std::make_shared<testing::ScriptedTransport>();
    await(client_->connect(script_));
    // Capabilities changed after connecting take effect only at the next initialize.
    client_->setCapabilities(Client::Capabilities{.roots = Client::Capabilities::Roots{}});
    // initialize runs the whole handshake again over the same transport.
    await(client_->initialize());

    const auto initializes = script_->sentWithMethod("initialize");
    ASSERT_EQ(initializes.size(), 2u);
    EXPECT_EQ(decode<Request<Initialize>>(initializes[1]).params.capabilities.roots, Client::Capabilities::Roots{});
    // Each handshake ends with its own initialized notification.
    EXPECT_EQ(script_->sentWithMethod("notifications/initialized").size(), 2u);
    EXPECT_EQ(client_->instructions(), std::nullopt);
}

TEST_F(ClientConnection, AFailedTransportConnectLeavesNoConnection) {
    makeClient();
    script_ = std::make_shared<testing::ScriptedTransport>();
    // connectFailure makes the transport's own connect throw, before anything is sent.
    script_->connectFailure = std::make_exception_ptr(MCPError::transportError(std::runtime_error("refused")));
    // The transport's error reaches the caller as an MCPError.
    EXPECT_THROW(await(client_->connect(script_)), MCPError);
    EXPECT_FALSE(client_->connection());
    EXPECT_TRUE(script_->sent.empty());
    // Whatever the transport did start ends: the caller has nothing to let go.
    EXPECT_EQ(script_->disconnectCalls, 1);
}

// A handshake that fails once used to leave the transport connected (and listening) until the
// caller disconnected the client and the transport by hand.
TEST_F(ClientConnection, AFailedHandshakeLetsTheTransportGo) {
    struct Case {
        const char* name;
        std::function<void(testing::ScriptedTransport&)> script;
        const char* want;
    };
    // Three ways a handshake fails after the transport connected: the send throws, the server
    // answers with an error, or the stream ends.
    const Case kCases[] = {
        {"the initialize request can't be sent",
         [](testing::ScriptedTransport& script) {
             // Every send throws, the initialize request included.
             script.sendFailure = std::make_exception_ptr(MCPError::connectionClosed());
         },
         "Connection closed"},
        {"the server answers initialize with an error",
         [](testing::ScriptedTransport& script) {
             // This turns off the script's automatic initialize answer, so onSend answers in its
             // place.
             script.answerInitialize = false;
             script.onSend = [&script](const Value& message) {
                 // The reply reuses the client's own id read from the sent message, so it matches
                 // the pending request. Code -32602 surfaces as "Invalid params".
                 const auto* id = message.objectValue()->find("id");
                 script.deliver(R"({"jsonrpc":"2.0","id":)" + writeJSON(*id) +
                                R"(,"error":{"code":-32602,"message":"Unsupported capabilities"}})");
             };
         },
         "Invalid params: Unsupported capabilities"},
        {"the stream ends before the answer",
         [](testing::ScriptedTransport& script) {
             script.answerInitialize = false;
             // The stream ends on the first send, so the pending initialize fails as a lost
             // connection.
             script.onSend = [&script](const Value&) { script.endStream(); };
         },
         "Internal error: Client connection lost"},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        makeClient();
        script_ = std::make_shared<testing::ScriptedTransport>();
        test.script(*script_);
        const auto connecting = start(client_->connect(script_));
        runUntil([&] { return connecting->done; });
        EXPECT_EQ(errorText(*connecting), test.want);
        EXPECT_FALSE(client_->connection());
        // In every case the transport is disconnected once and left unconnected, and no request
        // stays pending.
        EXPECT_EQ(script_->disconnectCalls, 1);
        EXPECT_FALSE(script_->connected);
        EXPECT_EQ(client_->pendingRequestCount(), 0u);
        // The callback is dropped before the next case replaces script_.
        script_->onSend = nullptr;
    }
}

TEST_F(ClientConnection, RequestsThatCannotBeSentFailAtOnce) {
    makeClient();
    // With no connection yet, the call fails at once instead of waiting.
    const auto unconnected = startCall(ID("a"));
    runUntil([&] { return unconnected->done; });
    EXPECT_EQ(errorText(*unconnected), "Internal error: Client connection not initialized");
    // A notification with no connection throws straight from notify.
    EXPECT_THROW(await(client_->notify(makeMessage<InitializedNotification>())), MCPError);

    connectScripted();
    // Clearing the script's canned results keeps the calls below pending until an answer is
    // delivered by hand.
    script_->results.clear();
    const auto first = startCall(ID("same"));
    // The wait ends once "same" is registered, so the second call is really a duplicate.
    runUntil([&] { return client_->pendingRequestCount() == 1; });
    const auto duplicate = startCall(ID("same"));
    runUntil([&] { return duplicate->done; });
    EXPECT_EQ(errorText(*duplicate), "Internal error: Request ID same is already pending");
    // The refused duplicate leaves the first request waiting.
    EXPECT_FALSE(first->done);

    // From here on every send throws.
    script_->sendFailure = std::make_exception_ptr(MCPError::connectionClosed());
    const auto unsendable = startCall(ID("b"));
    runUntil([&] { return unsendable->done; });
    EXPECT_EQ(errorText(*unsendable), "Connection closed");
    // The request that could not be sent is not left pending; only "same" remains.
    EXPECT_EQ(client_->pendingRequestCount(), 1u);
}

TEST_F(ClientConnection, AnswersMatchIDsByKindAndValue) {
    connectScripted();
    script_->results.clear();
    const auto call = startCall(ID("7"));
    runUntil([&] { return client_->pendingRequestCount() == 1; });
    // The number 7 does not match the string id "7", so this answer belongs to nobody and is only
    // logged.
    script_->deliver(R"({"jsonrpc":"2.0","id":7,"result":{"content":[]}})");
    // The string id matches. Its content is not a list, so reading the result as CallTool::Result
    // fails.
    script_->deliver(R"({"jsonrpc":"2.0","id":"7","result":{"content":"not a list"}})");
    runUntil([&] { return call->done; });
    // Only the string id settled it, with a result that doesn't read as the awaited type.
    EXPECT_THROW(std::rethrow_exception(call->error), TypeMismatchError);
    EXPECT_TRUE(logged("warning Attempted to handle response for already removed request"));
}

TEST_F(ClientConnection, BatchAnswersSettleEachRequestInTheirOrder) {
    connectScripted();
    script_->results.clear();
    const auto first = startCall(ID(1));
    const auto second = startCall(ID(2));
    runUntil([&] { return client_->pendingRequestCount() == 2; });
    // One batch answers id 2 with an error, names an unknown id, and then answers id 1. Each
    // element settles its own request, and the unknown one is only logged.
    script_->deliver(R"([{"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params"}},)"
                     R"({"jsonrpc":"2.0","id":"unknown","result":{}},)"
                     R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}}])");
    runUntil([&] { return first->done && second->done; });
    // Empty error text means the first call succeeded.
    EXPECT_EQ(errorText(*first), "");
    try {
        std::rethrow_exception(second->error);
    } catch (const MCPError& error) {
        // The second call keeps the server's own error code.
        EXPECT_EQ(error.code(), ErrorCode::invalidParams);
    }
    EXPECT_TRUE(logged("warning Received response in batch for unknown or already handled request ID"));
}

TEST_F(ClientConnection, AStreamThatEndsForGoodEndsTheLoopWithoutSpinning) {
    connectScripted();
    script_->results.clear();
    const auto call = startCall(ID("waiting"));
    runUntil([&] { return client_->pendingRequestCount() == 1; });

    // With its default arguments, endStream ends the stream for good, and the pending call fails
    // as a lost connection.
    script_->endStream();
    runUntil([&] { return call->done; });
    EXPECT_EQ(errorText(*call), "Internal error: Client connection lost");
    // Nothing is left to run: the loop asked once more, found the end again and stopped.
    runReady();
    // Two receive calls in all; any more would mean the loop kept asking an ended stream.
    EXPECT_EQ(script_->receiveCalls, 2);
    EXPECT_TRUE(logged("debug Client message handling loop task is terminating."));
    // Either the context stopped, or polling found no handler left to run.
    EXPECT_TRUE(io_.stopped() || io_.poll() == 0);
}

TEST_F(ClientConnection, AStreamThatEndsIsAskedForAgainWhileItDelivers) {
    connectScripted();
    // No error, and not final: the loop asks for a stream again instead of stopping.
    script_->endStream(nullptr, false);
    // The next stream still delivers: the ping's answer comes through it.
    await(client_->ping());
    // The second receive call got the stream that carried the ping's answer.
    EXPECT_EQ(script_->receiveCalls, 2);
}

TEST_F(ClientConnection, ATemporarilyUnavailableStreamIsAskedForAgain) {
    connectScripted();
    // A try-again error is handled like an end that is not final: it is retried and not logged as
    // an error.
    script_->endStream(std::make_exception_ptr(boost::system::system_error(
                           std::make_error_code(std::errc::resource_unavailable_try_again))),
                       false);
    await(client_->ping());
    EXPECT_EQ(script_->receiveCalls, 2);
    EXPECT_FALSE(logged("error Error in message handling loop"));
}

TEST_F(ClientConnection, AFailedStreamIsLoggedAndEndsTheLoop) {
    connectScripted();
    // An MCPError on the stream ends the loop, even though it is not marked final.
    script_->endStream(std::make_exception_ptr(MCPError::connectionClosed()), false);
    const auto late = start(client_->ping());
    runUntil([&] { return late->done; });
    // A ping sent after the loop ended fails as a lost connection, and its text carries the
    // stream's error.
    EXPECT_EQ(errorText(*late), "Internal error: Client connection lost: Connection closed");
    EXPECT_TRUE(logged("error Error in message handling loop"));
    // The logged metadata keeps the stream's error under "error".
    EXPECT_EQ(script_->metadataOf("Error in message handling loop")->at("error").description(), "Connection closed");
}

TEST_F(ClientConnection, DisconnectLogsItsStepsThroughTheTransportItHeld) {
    connectScripted();
    await(client_->disconnect());
    EXPECT_EQ(script_->disconnectCalls, 1);
    auto lines = script_->logLines();
    // Earlier lines come from the handshake, so the comparison starts at the first disconnect
    // line.
    const auto from = std::find(lines.begin(), lines.end(), "debug Initiating client disconnect...");
    ASSERT_NE(from, lines.end());
    // The order: pending requests are cancelled first, then the loop is asked to stop, the
    // transport is disconnected, and the loop's end is awaited last.
    EXPECT_EQ(std::vector<std::string>(from, lines.end()),
              (std::vector<std::string>{"debug Initiating client disconnect...", "debug Pending requests cancelled.",
                                        "debug Message loop task cancellation requested.", "debug Transport disconnected.",
                                        "debug Client message loop task finished.", "debug Client disconnect complete."}));
    // A second disconnect, like one without a connection, finds nothing to do.
    await(client_->disconnect());
    // The second disconnect neither reaches the transport nor logs a line.
    EXPECT_EQ(script_->disconnectCalls, 1);
    EXPECT_EQ(script_->logLines().size(), lines.size());
}

// Over stdio, an answer line past the transport's limit was skipped, and the call it answered
// waited for good. The call fails now: with the limit named when the line's id comes first,
// and by the end of the connection, also named, when it doesn't.
TEST_F(ClientConnection, ACallWhoseAnswerLineIsOverTheLimitFailsOverStdio) {
    // The client reads from toClient and writes to fromClient; the test plays the server on the
    // other ends.
    testing::Pipe toClient;
    testing::Pipe fromClient;
    makeClient();
    std::string written;
    // The id of the latest line the client wrote whose text holds `part`, once there is one.
    const auto idOfLineWith = [&](std::string_view part) -> std::optional<std::string> {
        // What the client wrote so far is appended to written, so a line that arrives in pieces is
        // read whole later.
        written += testing::readAvailable(fromClient.readEnd());
        std::optional<std::string> id;
        // Only newline-ended lines are parsed; a trailing part waits for the next poll. The latest
        // matching line wins.
        for (std::size_t start = 0, end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
            const auto line = written.substr(start, end - start);
            // The id is kept as JSON text (a string id keeps its quotes), so it can be pasted
            // straight into an answer.
            if (line.find(part) != std::string::npos) id = writeJSON(*parseJSON(line).objectValue()->find("id"));
        }
        return id;
    };
    const auto waitForLineWith = [&](std::string_view part) {
        // Clearing first stops a line from an earlier wait, such as the previous ping, from
        // matching again.
        written.clear();
        std::optional<std::string> id;
        pollUntil([&] { return (id = idOfLineWith(part)).has_value(); });
        return *id;
    };
    // The line limit handed to the transport as make's last argument.
    constexpr std::size_t kLimit = 4096;
    const auto connecting = start(
        client_->connect(StdioTransport::make(io_.get_executor(), toClient.readEnd(), fromClient.writeEnd(), std::nullopt, kLimit)));
    const auto initializeID = waitForLineWith("\"initialize\"");
    testing::writeAll(toClient.writeEnd(), initializeAnswerLine(initializeID));
    pollUntil([&] { return connecting->done; });
    ASSERT_FALSE(connecting->error) << errorText(*connecting);
    // A JSON string of 8192 x's plus its quotes, twice the limit, so any line that holds it is
    // over.
    const std::string big = "\"" + std::string(2 * kLimit, 'x') + "\"";

    const auto first = start(client_->ping());
    const auto firstID = waitForLineWith("\"ping\"");
    // The id comes before the oversized value, so the transport reads it and fails only this ping,
    // naming 4096.
    testing::writeAll(toClient.writeEnd(), R"({"jsonrpc":"2.0","id":)" + firstID + R"(,"result":{"pad":)" + big + "}}\n");
    pollUntil([&] { return first->done; });
    EXPECT_EQ(errorText(*first), "Internal error: Response too large: more than 4096 bytes");

    const auto second = start(client_->ping());
    const auto secondID = waitForLineWith("\"ping\"");
    // Here the id comes after the oversized value and is never reached. No call can be named, so
    // the connection closes and the ping fails as a lost connection.
    testing::writeAll(toClient.writeEnd(), R"({"jsonrpc":"2.0","result":{"pad":)" + big + "},\"id\":" + secondID + "}\n");
    pollUntil([&] { return second->done; });
    EXPECT_EQ(errorText(*second),
              "Internal error: Client connection lost: Internal error: Message too large: a line of more than 4096 "
              "bytes; the connection is closed");
}

}  // namespace
}  // namespace mcp
