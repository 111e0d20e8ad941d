/*
 * Drives the stateful streamable-HTTP server transport through its public API, using scripted
 * session ids, and checks what each HTTP reply carries: status, headers, and the server-sent-event
 * chunks of streamed replies. The fixture builds a fresh transport over the test io executor and
 * feeds it HTTPRequests through handleRequest. It reads what the server side sees through
 * receive() and answers with send, sendRelated or sendResponse. Event ids are a stream id, an
 * underscore and one counter that every stream of the session shares, so each test can predict ids
 * such as 2_4 or _GET_stream_5. Most tests call initialize first, because requests made before it
 * are refused.
 */
#include "mcp/http/stateful_http_server_transport.hpp"

#include "mcp/json/json.hpp"
#include "mcp/protocol/mcp_error.hpp"
#include "tests/logging/recording_log_handler.hpp"
#include "tests/mcp/io_test_fixture.hpp"
#include "tests/mcp/transport/message_text.hpp"
#include "tests/support/unreadable_ids.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {
namespace {

// The id the default generator hands out; the headers helper sends it, and every reply after
// initialize is expected to echo it back in MCP-Session-Id.
constexpr std::string_view kSession = "session-1";

// Hands out its scripted ids in turn (the last one again when they run out) and counts calls.
class ScriptedSessionIDGenerator final : public SessionIDGenerator {
public:
    explicit ScriptedSessionIDGenerator(std::deque<std::string> ids) : ids_(std::move(ids)) {}
    // When only one id is left it is returned without being popped, so the last scripted id
    // answers every later call. Every make call here passes at least one id, which front() needs.
    std::string generateSessionID() override {
        ++calls;
        std::string id = ids_.front();
        if (ids_.size() > 1) ids_.pop_front();
        return id;
    }
    // Counts every call, including those whose id the transport refuses, so tests can tell whether
    // the transport asked for another id.
    int calls = 0;

private:
    std::deque<std::string> ids_;
};

// Builds the headers of a client that accepts both JSON and event streams. withSession false
// leaves out MCP-Session-Id, as the initialize posts here do. A version adds MCP-Protocol-Version;
// leaving it out makes request streams primed, as PrimesRequestStreamsByTheVersionHeader checks.
HTTPHeaders headers(std::optional<std::string> protocolVersion = std::nullopt, bool withSession = true) {
    HTTPHeaders result{
        {"Host", "127.0.0.1:8080"},
        {"Accept", "application/json, text/event-stream"},
        {"Content-Type", "application/json"},
    };
    if (withSession) result.emplace_back("MCP-Session-Id", std::string(kSession));
    if (protocolVersion) result.emplace_back("MCP-Protocol-Version", *protocolVersion);
    return result;
}

// Every helper request targets /mcp; the default headers carry the session id, so post suits any
// message sent after initialize.
HTTPRequest post(std::string body, HTTPHeaders requestHeaders = headers()) {
    return HTTPRequest{"POST", std::move(requestHeaders), std::move(body), "/mcp"};
}

// A GET with no body opens the standing stream; with a Last-Event-ID it asks the transport to
// replay the events stored after that id.
HTTPRequest get(std::optional<std::string> lastEventID = std::nullopt,
                std::optional<std::string> protocolVersion = std::nullopt) {
    HTTPHeaders requestHeaders = headers(std::move(protocolVersion));
    if (lastEventID) requestHeaders.emplace_back("Last-Event-ID", *lastEventID);
    return HTTPRequest{"GET", std::move(requestHeaders), std::nullopt, "/mcp"};
}

// The id is spliced in as raw JSON text, so callers pass 1 for a number or "1" with quotes for a
// string.
std::string initializeBody(std::string_view version, std::string_view id = "1") {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
           R"(,"method":"initialize","params":{"protocolVersion":")" + std::string(version) +
           R"(","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})";
}

// The id is raw JSON text, which lets tests send ids the transport must refuse, such as strings
// holding line breaks or a reserved name.
std::string request(std::string_view id, std::string_view method = "tools/list") {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) + R"("})";
}

// An empty success result for the given id; sending it ends the stream of the request with that
// id.
std::string result(std::string_view id) { return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":{}})"; }

// A progress notification whose number tells one from another in expected chunks. It has no id, so
// it is tied to no request unless it goes through sendRelated.
std::string notification(int n) {
    return R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":)" + std::to_string(n) +
           R"(,"progressToken":"t"}})";
}

// The expected SSE text of a priming event: an id with empty data, which gives the client an id to
// resume from before any message arrives.
std::string primingEvent(std::string_view id) { return "id: " + std::string(id) + "\ndata: \n\n"; }
// The expected SSE text of a message event; the message sits whole on a single data line.
std::string messageEvent(std::string_view id, std::string_view message) {
    return "id: " + std::string(id) + "\nevent: message\ndata: " + std::string(message) + "\n\n";
}

// The status and what the client reads: the error's message, or the body.
std::string describe(const HTTPResponse& response) {
    std::string text = std::to_string(response.statusCode());
    // Only Error replies add text, so a stream or 202 reply describes as its bare status, for
    // example "200".
    if (const auto* error = std::get_if<HTTPResponse::Error>(&response.value())) {
        return text + " " + error->error.errorDescription();
    }
    return text;
}

// The headers each opened stream reply must carry, in this order; EXPECT_EQ compares the whole
// vector, so order matters.
const HTTPHeaders kStreamHeaders{
    {"Content-Type", "text/event-stream"},
    {"Cache-Control", "no-cache, no-transform"},
    {"Connection", "keep-alive"},
    {"MCP-Session-Id", std::string(kSession)},
};

// SetUp builds a transport for each test. A test may call make again to rebuild it with other ids,
// a retry interval or a logger, which replaces both generator_ and transport_.
class StatefulHTTPServerTransportTest : public testing::IOTestFixture {
protected:
    void SetUp() override { make(); }

    // Disconnects so that open streams and the receive stream end, then runs the handlers this
    // made ready.
    void TearDown() override {
        await(transport_->disconnect());
        runReady();
    }

    // retry, when set, is written as a retry: line in priming events (see
    // CarriesTheRetryIntervalInPrimingEvents). Without a logger the transport keeps the default
    // one that LogsNowhereUnderItsOwnLabelByDefault checks.
    void make(std::deque<std::string> ids = {std::string(kSession)}, std::optional<std::int64_t> retry = std::nullopt,
              std::optional<logging::Logger> logger = std::nullopt) {
        generator_ = std::make_shared<ScriptedSessionIDGenerator>(std::move(ids));
        transport_ = StatefulHTTPServerTransport::make(io_.get_executor(), generator_, nullptr, retry, std::move(logger));
    }

    // For a stream reply this returns once the reply exists; its body is read later through
    // streamOf.
    HTTPResponse handle(HTTPRequest httpRequest) { return await(transport_->handleRequest(std::move(httpRequest))); }

    // The next message the server side receives, as text, or nullopt once the transport has ended
    // its receive stream.
    std::optional<std::string> nextMessage() { return testing::textOf(await(transport_->receive()->next())); }

    // Opens the session with the given version and lets the server answer it.
    void initialize(std::string_view version = "2025-06-18") {
        // Posted without a session id because none exists yet; the transport draws one from
        // generator_, which gives session-1 by default.
        const auto reply = handle(post(initializeBody(version), headers(std::nullopt, false)));
        ASSERT_EQ(reply.statusCode(), 200);
        // The server takes the initialize request off the receive stream before answering it. The
        // result then uses event 1_2 for primed versions, or 1_1 for 2024-11-05, and the counters
        // in later tests start after these.
        nextMessage();
        send(result("1"));
    }

    void send(const std::string& message) { await(transport_->send(message)); }

    // Null for replies that are not streams, such as errors and 202 acknowledgements.
    static std::shared_ptr<AsyncQueue<std::string>> streamOf(const HTTPResponse& response) {
        const auto* stream = std::get_if<HTTPResponse::Stream>(&response.value());
        return stream ? stream->body : nullptr;
    }

    // Every chunk of a stream up to its end.
    std::vector<std::string> readToEnd(const HTTPResponse& response) {
        std::vector<std::string> chunks;
        const auto stream = streamOf(response);
        // A non-stream reply fails the test but still yields an empty vector, so the caller's own
        // comparison reports as well.
        if (!stream) ADD_FAILURE() << "not a stream: " << describe(response);
        while (stream) {
            auto chunk = await(stream->next());
            if (!chunk) break;
            chunks.push_back(std::move(*chunk));
        }
        return chunks;
    }

    // "<end>" stands for a finished stream, so a test can expect the end in a single comparison.
    std::string nextChunk(const HTTPResponse& response) { return await(streamOf(response)->next()).value_or("<end>"); }

    // Starts reading the stream's next chunk and runs what is ready; the read is still
    // pending when the stream has nothing to give yet.
    std::shared_ptr<Outcome<std::optional<std::string>>> startReading(const HTTPResponse& response) {
        // start launches the read without waiting for it, unlike await, so a test can check that
        // the read is still pending before the server sends anything.
        auto pending = start(streamOf(response)->next());
        runReady();
        return pending;
    }

    std::shared_ptr<ScriptedSessionIDGenerator> generator_;
    std::shared_ptr<StatefulHTTPServerTransport> transport_;
};

TEST_F(StatefulHTTPServerTransportTest, InitializeOpensTheSessionAndStreamsItsResult) {
    // Both 2025 versions get a priming event first, which takes counter 1, so the result is event
    // 2. 2024-11-05 gets no priming, so its result is the first event, 1_1.
    const struct {
        std::string_view version;
        std::vector<std::string> want;
    } kCases[] = {
        {"2025-06-18", {primingEvent("1_1"), messageEvent("1_2", result("1"))}},
        {"2025-03-26", {primingEvent("1_1"), messageEvent("1_2", result("1"))}},
        {"2024-11-05", {messageEvent("1_1", result("1"))}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.version);
        // A fresh transport for each case restarts the event counter, so every case expects ids
        // counted from 1.
        make();
        const auto reply = handle(post(initializeBody(c.version), headers(std::nullopt, false)));
        EXPECT_EQ(reply.statusCode(), 200);
        EXPECT_EQ(reply.headers(), kStreamHeaders);
        // The server side receives the initialize message with the same text that was posted.
        EXPECT_EQ(nextMessage(), initializeBody(c.version));
        send(result("1"));
        EXPECT_EQ(readToEnd(reply), c.want);
    }
}

TEST_F(StatefulHTTPServerTransportTest, RefusesASecondInitializeWithoutAskingForAnotherID) {
    initialize();
    // A second initialize on the open session is refused without asking the generator for an id,
    // so calls stays at the one made by initialize.
    const auto again = handle(post(initializeBody("2025-06-18", "2")));
    EXPECT_EQ(describe(again), "400 Invalid Request: Bad Request: Session already initialized");
    EXPECT_EQ(again.headers(), (HTTPHeaders{{"Content-Type", "application/json"}, {"MCP-Session-Id", "session-1"}}));
    EXPECT_EQ(generator_->calls, 1);
}

TEST_F(StatefulHTTPServerTransportTest, RefusesAnInvalidGeneratedSessionIDAndAsksAgainNextTime) {
    // Empty, spaced, non-ASCII, tab and control-character ids are each refused. The kSession
    // scripted after each one shows that the next initialize asks for a fresh id.
    for (const std::string bad : {"", "has space", "caf\xC3\xA9", "tab\there", "bell\x07"}) {
        SCOPED_TRACE(bad);
        make({bad, std::string(kSession)});
        const auto refused = handle(post(initializeBody("2025-06-18"), headers(std::nullopt, false)));
        EXPECT_EQ(describe(refused), "500 Internal error: Internal error: Invalid session ID generated");
        // No session exists yet, so the refusal carries no MCP-Session-Id.
        EXPECT_EQ(refused.headers(), (HTTPHeaders{{"Content-Type", "application/json"}}));

        const auto opened = handle(post(initializeBody("2025-06-18"), headers(std::nullopt, false)));
        EXPECT_EQ(opened.headers(), kStreamHeaders);
        // Two calls: the refused id, then the one that opened the session.
        EXPECT_EQ(generator_->calls, 2);
    }
}

TEST_F(StatefulHTTPServerTransportTest, AnswersItsOwnRefusalsWithTheSessionID) {
    // Before initialize there is no session, so even a request that carries a session id is
    // refused.
    const auto beforeSession = handle(post(request("1")));
    EXPECT_EQ(describe(beforeSession), "400 Invalid Request: Bad Request: Session not initialized");

    initialize();
    const auto put = handle({"PUT", headers(), request("2"), "/mcp"});
    EXPECT_EQ(describe(put), "405 Invalid Request: Method Not Allowed");
    EXPECT_EQ(put.headers(), (HTTPHeaders{{"Content-Type", "application/json"},
                                          {"MCP-Session-Id", "session-1"},
                                          {"Allow", "GET, POST, DELETE"}}));
    // Params hold kMaxJSONValues zeros, so together with the object, the array and the other
    // members, the message holds more values than the limit allows.
    std::string tooManyValues = R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[0)";
    for (std::size_t i = 1; i < kMaxJSONValues; ++i) tooManyValues += ",0";
    tooManyValues += "]}";
    // The expected text is built from the error's own what(), so the test doesn't pin the wording
    // of the limit.
    const std::string limitNamed =
        std::string("400 Parse error: Invalid JSON: ") + JSONValueLimitError().what();
    // The request id is written into the SSE id: line of its events, so a line break, carriage
    // return or NUL in it could start new fields, as the injected event in one case shows.
    // _GET_stream is refused because the standing stream uses that name as its stream id.
    const struct {
        std::string_view name;
        HTTPRequest request;
        std::string_view want;
    } kCases[] = {
        {"empty body", post(""), "400 Parse error: Invalid JSON: Empty request body"},
        {"more values than one message may hold", post(std::move(tooManyValues)), limitNamed},
        {"batch", post("[" + request("2") + "]"), "400 Parse error: Invalid JSON: Invalid JSON-RPC message"},
        {"wrong session", post(request("2"), {{"Accept", "application/json, text/event-stream"},
                                              {"Content-Type", "application/json"},
                                              {"MCP-Session-Id", "other"}}),
         "404 Invalid Request: Not Found: Invalid or expired session ID"},
        {"json only", post(request("2"), {{"Accept", "application/json"}, {"Content-Type", "application/json"}}),
         "406 Invalid Request: Not Acceptable: Client must accept both application/json and text/event-stream"},
        {"reserved id", post(request(R"("_GET_stream")")),
         "400 Invalid Request: Bad Request: Request id _GET_stream is reserved"},
        {"id with line breaks", post(request(R"("1\n\nevent: injected\ndata: x")")),
         "400 Invalid Request: Bad Request: Request id can't hold a line break or NUL"},
        {"id with a carriage return", post(request(R"("1\r")")),
         "400 Invalid Request: Bad Request: Request id can't hold a line break or NUL"},
        {"id with NUL", post(request(R"("1\u0000")")),
         "400 Invalid Request: Bad Request: Request id can't hold a line break or NUL"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto refused = handle(c.request);
        EXPECT_EQ(describe(refused), c.want);
        // Index 1 because Content-Type comes first. Every refusal after initialize carries this
        // session's id, even the wrong-session one.
        EXPECT_EQ(refused.headers().at(1), (std::pair<std::string, std::string>{"MCP-Session-Id", "session-1"}));
    }
}

// Taken for a notification, such a request got 202 while its sender waited for an answer.
TEST_F(StatefulHTTPServerTransportTest, RefusesARequestWhoseIDItCantTakeUnderTheNullID) {
    initialize();
    // Each case is refused with a body that matches the shared refusal text. The bodies are
    // compared as parsed JSON, so key order and spacing don't matter.
    for (const auto& c : test_support::kUnreadableIDs) {
        SCOPED_TRACE(c.name);
        const auto refused = handle(post(test_support::pingWithID(c.json)));
        EXPECT_EQ(describe(refused), "400 Invalid Request: The id must be a string or a 64-bit integer");
        EXPECT_EQ(parseJSON(refused.bodyData().value_or("")), parseJSON(test_support::kUnreadableIDRefusal));
        EXPECT_EQ(refused.headers().at(1), (std::pair<std::string, std::string>{"MCP-Session-Id", "session-1"}));
    }
    // A read started now would finish if any refused request had reached the server, so it must
    // still be pending.
    const auto nothing = start(transport_->receive()->next());
    runReady();
    EXPECT_FALSE(nothing->done) << "the server saw a request it can't answer";

    // The lowest 64-bit integer is still an id the transport takes: its stream gets priming event
    // 3, and its result is event 4.
    const auto lowest = handle(post(request("-9223372036854775808")));
    EXPECT_EQ(lowest.statusCode(), 200);
    // The read started earlier receives this request, which shows that it is the first message to
    // reach the server.
    runUntil([&] { return nothing->done; });
    EXPECT_EQ(testing::textOf(*nothing->value), request("-9223372036854775808"));
    send(R"({"jsonrpc":"2.0","id":-9223372036854775808,"result":{}})");
    EXPECT_EQ(readToEnd(lowest).back(),
              messageEvent("-9223372036854775808_4", R"({"jsonrpc":"2.0","id":-9223372036854775808,"result":{}})"));
}

TEST_F(StatefulHTTPServerTransportTest, AcknowledgesNotificationsWithTheSessionHeader) {
    initialize();
    const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // A notification gets 202 with only the session header and no body, since no response will
    // follow it.
    const auto reply = handle(post(initialized));
    EXPECT_EQ(reply.statusCode(), 202);
    EXPECT_EQ(reply.headers(), (HTTPHeaders{{"MCP-Session-Id", "session-1"}}));
    EXPECT_EQ(reply.bodyData(), std::nullopt);
    EXPECT_EQ(nextMessage(), initialized);
}

TEST_F(StatefulHTTPServerTransportTest, PrimesRequestStreamsByTheVersionHeader) {
    initialize();
    const struct {
        std::string_view name;
        std::optional<std::string> version;
        bool primed;
    } kCases[] = {
        {"2025-03-26", "2025-03-26", true},
        {"no header", std::nullopt, true},
        {"2024-11-05", "2024-11-05", false},
    };
    // Each case uses its own request id, counting up from 11.
    int id = 10;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string requestID = std::to_string(++id);
        const auto reply = handle(post(request(requestID), headers(c.version)));
        nextMessage();
        send(result(requestID));
        const auto chunks = readToEnd(reply);
        // A primed stream holds a priming event and then the result; an unprimed one holds only
        // the result.
        ASSERT_EQ(chunks.size(), c.primed ? 2u : 1u);
        EXPECT_NE(chunks.back().find("\nevent: message\ndata: " + result(requestID)), std::string::npos);
        if (c.primed) {
            // Only the text after the id line is checked, since the counter in the id depends on
            // the earlier cases.
            EXPECT_EQ(chunks.front().substr(chunks.front().find('\n')), "\ndata: \n\n");
        }
    }
}

TEST_F(StatefulHTTPServerTransportTest, CarriesTheRetryIntervalInPrimingEvents) {
    make({std::string(kSession)}, 1500);
    const auto reply = handle(post(initializeBody("2025-06-18"), headers(std::nullopt, false)));
    // The retry field sits between id and data and gives milliseconds, as SSE defines it.
    EXPECT_EQ(nextChunk(reply), "id: 1_1\nretry: 1500\ndata: \n\n");
}

TEST_F(StatefulHTTPServerTransportTest, SharesOneEventCounterAmongStreams) {
    // 2024-11-05 gets no priming, so initialize uses only counter 1, leaving 2 and 3 for the
    // priming events of the two primed requests that follow.
    initialize("2024-11-05");  // event 1_1
    const auto two = handle(post(request("2"), headers("2025-06-18")));
    const auto three = handle(post(request("3"), headers("2025-06-18")));
    send(result("2"));
    send(result("3"));
    // The counter runs across both streams: 2 and 3 go to the priming events in posting order, and
    // 4 and 5 go to the results in sending order.
    EXPECT_EQ(readToEnd(two), (std::vector{primingEvent("2_2"), messageEvent("2_4", result("2"))}));
    EXPECT_EQ(readToEnd(three), (std::vector{primingEvent("3_3"), messageEvent("3_5", result("3"))}));
}

TEST_F(StatefulHTTPServerTransportTest, SendsTheServersOwnMessagesToTheStandingStreamOnly) {
    initialize();  // events 1_1, 1_2
    // With no standing stream open, the notification is only stored as event 3, and a later GET
    // without Last-Event-ID does not replay it.
    send(notification(0));  // 3: stored, no stream open
    const auto requestStream = handle(post(request("2")));  // 2_4
    const auto standing = handle(get());                     // _GET_stream_5
    EXPECT_EQ(standing.headers(), kStreamHeaders);
    EXPECT_EQ(nextChunk(standing), primingEvent("_GET_stream_5")) << "earlier messages are not sent";

    const std::string serverRequest = R"({"jsonrpc":"2.0","id":"s1","method":"roots/list"})";
    // Messages tied to no request go to the standing stream even while request 2's stream is open;
    // only result(2) goes to the request stream, as event 9.
    send(serverRequest);
    send(notification(1));
    send(notification(2));
    send(result("2"));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_6", serverRequest));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_7", notification(1)));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_8", notification(2)));
    EXPECT_EQ(readToEnd(requestStream), (std::vector{primingEvent("2_4"), messageEvent("2_9", result("2"))}));

    // A second standing stream while the first is open is a conflict.
    const auto second = handle(get());
    EXPECT_EQ(describe(second), "409 Invalid Request: Conflict: Only one SSE stream is allowed per session");
    EXPECT_EQ(second.headers().at(1), (std::pair<std::string, std::string>{"MCP-Session-Id", "session-1"}));
}

// What the server sends while serving a request (its progress, a question back) goes ahead of
// the request's response on the request's own stream while that is open, with or without a
// standing stream: the client reads the two apart, and progress arriving after the result is
// progress under a token it has forgotten.
TEST_F(StatefulHTTPServerTransportTest, CarriesWhatTheServerSendsWhileServingARequestOnItsOpenStream) {
    initialize();                                            // 1_1, 1_2
    const auto requestStream = handle(post(request("2")));  // 2_3
    nextMessage();
    const std::string serverRequest = R"({"jsonrpc":"2.0","id":"s1","method":"sampling/createMessage"})";
    // sendRelated names the request a message concerns, so the transport can route it to that
    // request's stream.
    const auto sendRelated = [&](const std::string& message, const ID& relatedRequestID) {
        await(transport_->sendRelated(message, relatedRequestID));
    };
    sendRelated(notification(1), ID(2));        // 2_4
    sendRelated(serverRequest, ID(2));          // 2_5
    // ID("9") names no request in flight, so the message is routed like an unrelated one; no
    // standing stream is open yet, so it is only stored.
    sendRelated(notification(2), ID("9"));      // _GET_stream_6: no such request in flight
    const auto standing = handle(get());        // _GET_stream_7
    EXPECT_EQ(nextChunk(standing), primingEvent("_GET_stream_7")) << "nothing stored for it is sent";
    // The string ID("2") still finds request 2, whose id arrived as a number, so the two forms
    // match.
    sendRelated(notification(3), ID("2"));      // 2_8: its stream is open, the standing one too
    send(notification(4));                      // _GET_stream_9: tied to no request
    send(result("2"));                          // 2_10
    sendRelated(notification(5), ID(2));        // _GET_stream_11: the request has been answered

    EXPECT_EQ(readToEnd(requestStream),
              (std::vector{primingEvent("2_3"), messageEvent("2_4", notification(1)), messageEvent("2_5", serverRequest),
                           messageEvent("2_8", notification(3)), messageEvent("2_10", result("2"))}));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_9", notification(4)));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_11", notification(5)));
}

// Once the request's stream is closed (its client went), what concerns it goes to the standing
// stream when one is open, as before.
TEST_F(StatefulHTTPServerTransportTest, SendsWhatConcernsARequestWhoseStreamClosedToTheStandingStream) {
    initialize();                                            // 1_1, 1_2
    const auto requestStream = handle(post(request("2")));  // 2_3
    nextMessage();
    const auto standing = handle(get());  // _GET_stream_4
    EXPECT_EQ(nextChunk(standing), primingEvent("_GET_stream_4"));
    // closeSSEStream ends request 2's reply while the request stays in flight with the server.
    await(transport_->closeSSEStream("2"));
    await(transport_->sendRelated(notification(1), ID(2)));  // _GET_stream_5
    // The closed reply holds only its priming event; the notification went to the standing stream.
    EXPECT_EQ(readToEnd(requestStream), (std::vector{primingEvent("2_3")}));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_5", notification(1)));
}

TEST_F(StatefulHTTPServerTransportTest, KeepsWhatTheServerSendsWhileServingARequestWhoseStreamClosedForItsResume) {
    initialize();                                            // 1_1, 1_2
    const auto requestStream = handle(post(request("3")));  // 3_3
    nextMessage();
    await(transport_->closeSSEStream("3"));
    await(transport_->sendRelated(notification(1), ID(3)));  // 3_4, stored only
    EXPECT_EQ(readToEnd(requestStream), (std::vector{primingEvent("3_3")}));

    // Resuming from the priming event replays stored event 4, then primes the new reply with a
    // fresh counter, and the later result arrives on this reply.
    const auto resumed = handle(get("3_3"));
    EXPECT_EQ(nextChunk(resumed), messageEvent("3_4", notification(1)));
    EXPECT_EQ(nextChunk(resumed), primingEvent("3_5"));
    send(result("3"));
    EXPECT_EQ(readToEnd(resumed), (std::vector{messageEvent("3_6", result("3"))}));
}

TEST_F(StatefulHTTPServerTransportTest, OpensAStandingStreamWithoutPrimingForOldClients) {
    initialize();
    // 2024-11-05 gets no priming on the standing stream either, so the first read waits until a
    // message is sent.
    const auto standing = handle(get(std::nullopt, "2024-11-05"));
    const auto first = startReading(standing);
    EXPECT_FALSE(first->done);
    send(notification(1));
    runUntil([&] { return first->done; });
    EXPECT_EQ(first->value, messageEvent("_GET_stream_3", notification(1)));
}

TEST_F(StatefulHTTPServerTransportTest, ResumingTheStandingStreamReplaysThenPrimesAndFinishesTheOldOne) {
    initialize();  // 1_1, 1_2
    const auto standing = handle(get());  // _GET_stream_3
    EXPECT_EQ(nextChunk(standing), primingEvent("_GET_stream_3"));
    send(notification(1));  // 4
    send(notification(2));  // 5

    // Last-Event-ID _GET_stream_3 replays stored events 4 and 5 and then a new priming event on
    // the new reply, which takes the old standing reply's place.
    const auto resumed = handle(get("_GET_stream_3"));
    EXPECT_EQ(resumed.headers(), kStreamHeaders);
    EXPECT_EQ(nextChunk(resumed), messageEvent("_GET_stream_4", notification(1)));
    EXPECT_EQ(nextChunk(resumed), messageEvent("_GET_stream_5", notification(2)));
    EXPECT_EQ(nextChunk(resumed), primingEvent("_GET_stream_6"));

    // The replaced reply gets what was sent to it before, then ends.
    EXPECT_EQ(readToEnd(standing), (std::vector{messageEvent("_GET_stream_4", notification(1)),
                                                messageEvent("_GET_stream_5", notification(2))}));
    send(notification(3));
    EXPECT_EQ(nextChunk(resumed), messageEvent("_GET_stream_7", notification(3)));

    // Resuming from the newest event replays nothing, primes with counter 8 and ends the reply it
    // replaces.
    const auto fromLast = handle(get("_GET_stream_7"));
    EXPECT_EQ(nextChunk(fromLast), primingEvent("_GET_stream_8"));
    EXPECT_EQ(nextChunk(resumed), "<end>");
}

TEST_F(StatefulHTTPServerTransportTest, RefusesAnUnknownLastEventIDAndKeepsTheStandingStream) {
    initialize();
    const auto standing = handle(get());
    nextChunk(standing);
    // An id never issued, an empty one, and one with the right prefix but a counter not yet
    // reached are all refused; the open standing stream is left as it was.
    for (const std::string lastEventID : {"nope", "", "_GET_stream_99"}) {
        SCOPED_TRACE(lastEventID);
        const auto refused = handle(get(lastEventID));
        EXPECT_EQ(describe(refused), "400 Invalid Request: Invalid Last-Event-ID");
        EXPECT_EQ(refused.headers().at(1), (std::pair<std::string, std::string>{"MCP-Session-Id", "session-1"}));
    }
    send(notification(1));
    EXPECT_EQ(nextChunk(standing), messageEvent("_GET_stream_4", notification(1)));
}

TEST_F(StatefulHTTPServerTransportTest, FinishesAResumedRequestStreamThatAlreadyHoldsItsResponse) {
    initialize();  // 1_1, 1_2
    const auto reply = handle(post(request("3")));  // 3_3
    EXPECT_EQ(nextChunk(reply), primingEvent("3_3"));
    await(transport_->closeSSEStream("3"));
    EXPECT_EQ(nextChunk(reply), "<end>");

    send(result("3"));  // 3_4, stored only
    // The replay from 3_3 gives the stored result, then priming, and then the reply ends, because
    // the request already has its answer.
    EXPECT_EQ(readToEnd(handle(get("3_3"))), (std::vector{messageEvent("3_4", result("3")), primingEvent("3_5")}));
    // Resuming after the response itself: nothing more will ever come, so the reply ends too.
    EXPECT_EQ(readToEnd(handle(get("3_4"))), (std::vector{primingEvent("3_6")}));
}

TEST_F(StatefulHTTPServerTransportTest, ResumedRequestStreamTakesTheOldOnesPlaceUntilTheResponse) {
    initialize();
    const auto reply = handle(post(request("3")));  // 3_3
    nextMessage();
    // Resuming while the original reply is still open replaces that reply, which ends after its
    // priming event.
    const auto resumed = handle(get("3_3"));
    EXPECT_EQ(nextChunk(resumed), primingEvent("3_4"));
    EXPECT_EQ(readToEnd(reply), (std::vector{primingEvent("3_3")})) << "the replaced reply ends";
    send(result("3"));
    EXPECT_EQ(readToEnd(resumed), (std::vector{messageEvent("3_5", result("3"))}));
}

TEST_F(StatefulHTTPServerTransportTest, KeepsOnlyTheNewestEventsForResumption) {
    initialize();
    const auto standing = handle(get());  // _GET_stream_3
    // Sends exactly kMaxStoredEvents notifications after priming event 3, which fills the store so
    // that event 3 is dropped.
    const auto total = StatefulHTTPServerTransport::kMaxStoredEvents;
    for (std::size_t i = 0; i < total; ++i) send(notification(static_cast<int>(i)));  // 4 .. 1003

    // Resuming from a dropped id is refused just like resuming from an unknown one.
    EXPECT_EQ(describe(handle(get("_GET_stream_3"))), "400 Invalid Request: Invalid Last-Event-ID");
    // Exactly as many as the store holds are kept: the oldest of them still resumes.
    const auto oldestKept = handle(get("_GET_stream_4"));
    EXPECT_EQ(nextChunk(oldestKept), messageEvent("_GET_stream_5", notification(1)));
    // With 1000 events, as the comment above counts them, counters run from 4 to 1003, so lastKept
    // is _GET_stream_1002 and the replay is event 1003, carrying notification 999.
    const auto lastKept = "_GET_stream_" + std::to_string(total + 2);
    const auto resumed = handle(get(lastKept));
    EXPECT_EQ(nextChunk(resumed), messageEvent("_GET_stream_" + std::to_string(total + 3),
                                               notification(static_cast<int>(total - 1))));
}

TEST_F(StatefulHTTPServerTransportTest, RefusesASecondRequestWithTheIDOfOneInFlight) {
    initialize();
    const auto first = handle(post(request("7")));
    nextMessage();
    await(transport_->closeSSEStream("7"));  // still in flight with the server
    // Number 7 and string "7" are the same id, so both collide with the request in flight.
    for (const std::string id : {"7", R"("7")"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(describe(handle(post(request(id)))), "400 Invalid Request: Bad Request: Duplicate request id");
    }
    // Once the request is answered, its id is free again.
    send(result("7"));
    const auto again = handle(post(request("7")));
    EXPECT_EQ(again.statusCode(), 200);
    EXPECT_EQ(nextMessage(), request("7"));
}

TEST_F(StatefulHTTPServerTransportTest, StreamsAResponseToTheRequestOfTheIDItIsGivenWithoutReadingIt) {
    initialize();
    const auto reply = handle(post(request("5")));
    nextMessage();
    // Bytes that name no id of their own: only the given id can take them to their stream.
    const std::string answer = "an answer the transport can't read";
    // sendResponse routes by the given ID alone, so text that isn't JSON still reaches request 5's
    // stream as its last event and ends it.
    await(transport_->sendResponse(answer, ID("5")));
    const auto chunks = readToEnd(reply);
    ASSERT_FALSE(chunks.empty());
    EXPECT_TRUE(chunks.back().ends_with("\nevent: message\ndata: " + answer + "\n\n")) << chunks.back();
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), std::nullopt) << "the request is over";

    // After disconnect, sending fails with connectionClosed instead of storing the message.
    await(transport_->disconnect());
    try {
        await(transport_->sendResponse(answer, ID(6)));
        ADD_FAILURE() << "sent after termination";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.kind(), MCPError::Kind::connectionClosed);
    }
}

TEST_F(StatefulHTTPServerTransportTest, KeepsTheHTTPRequestWhileItsStreamIsOpen) {
    initialize();
    const auto httpRequest = post(request("5"));
    const auto reply = handle(httpRequest);
    // The HTTP request is kept while its stream is open and is found by numeric and string id
    // alike; the result releases it.
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), httpRequest);
    EXPECT_EQ(await(transport_->httpRequestContext(ID("5"))), httpRequest);
    send(result("5"));
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), std::nullopt);
}

TEST_F(StatefulHTTPServerTransportTest, HandsTheServerTheValueItReadAndKeepsTheBodyAsItCame) {
    initialize();
    // Spaced out, so that what the server is handed tells the body's text from the value read
    // from it, which writes back compact.
    EXPECT_EQ(handle(post(R"({ "jsonrpc": "2.0", "method": "notifications/initialized" })")).statusCode(), 202);
    EXPECT_EQ(nextMessage(), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    const auto httpRequest = post(R"({ "jsonrpc": "2.0", "id": 5, "method": "tools/list" })");
    const auto reply = handle(httpRequest);
    EXPECT_EQ(reply.statusCode(), 200);
    EXPECT_EQ(nextMessage(), R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})");
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), httpRequest)
        << "the body is the handler's to read as it came";
    send(result("5"));
    EXPECT_EQ(readToEnd(reply), (std::vector<std::string>{primingEvent("5_3"), messageEvent("5_4", result("5"))}));
}

TEST_F(StatefulHTTPServerTransportTest, DeleteEndsTheSessionAndEveryStream) {
    initialize();
    const auto standing = handle(get());
    const auto pending = handle(post(request("2")));
    nextMessage();

    // DELETE with the session id ends the session. The reply is a bare 200 that echoes the id,
    // each open stream ends after its priming event, and the receive stream ends.
    const auto deleted = handle({"DELETE", headers(), std::nullopt, "/mcp"});
    EXPECT_EQ(deleted.statusCode(), 200);
    EXPECT_EQ(deleted.headers(), (HTTPHeaders{{"MCP-Session-Id", "session-1"}}));
    EXPECT_EQ(deleted.bodyData(), std::nullopt);
    // One chunk each: only the priming event was sent before termination.
    EXPECT_EQ(readToEnd(standing).size(), 1u);
    EXPECT_EQ(readToEnd(pending).size(), 1u);
    EXPECT_EQ(nextMessage(), std::nullopt) << "the server's stream ends";

    // Every method after termination, including a resume and a second DELETE, gets 404 with the
    // session id.
    for (const auto& later : {post(request("3")), get(), get("_GET_stream_3"), HTTPRequest{"DELETE", headers(), {}, {}}}) {
        SCOPED_TRACE(later.method);
        const auto refused = handle(later);
        EXPECT_EQ(describe(refused), "404 Invalid Request: Not Found: Session has been terminated");
        EXPECT_EQ(refused.headers(), (HTTPHeaders{{"Content-Type", "application/json"}, {"MCP-Session-Id", "session-1"}}));
    }
    try {
        send(result("2"));
        ADD_FAILURE() << "sent after termination";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.kind(), MCPError::Kind::connectionClosed);
    }
}

TEST_F(StatefulHTTPServerTransportTest, ConnectsOnlyOnce) {
    // The first connect succeeds and a second one is refused with an internal error.
    await(transport_->connect());
    try {
        await(transport_->connect());
        ADD_FAILURE() << "connected again";
    } catch (const MCPError& error) {
        EXPECT_EQ(std::string(error.what()), "Internal error: Transport already started");
    }
}

TEST_F(StatefulHTTPServerTransportTest, LogsTheSessionsCourse) {
    const auto journal = logging::testing::makeJournal();
    // The first scripted id is refused for its space, which logs an error, so the initialize after
    // it opens session-1.
    make({"bad id", std::string(kSession)}, std::nullopt,
         logging::Logger("test", logging::testing::RecordingLogHandler(journal)));
    await(transport_->connect());
    handle(post(initializeBody("2025-06-18"), headers(std::nullopt, false)));
    initialize();
    // Request 2's reply is closed before its result is sent, so the result is stored and logged at
    // debug. The notification is stored because no standing stream is open, and text that isn't
    // JSON can't be routed, so it only warns.
    handle(post(request("2")));
    await(transport_->closeSSEStream("2"));
    send(result("2"));
    send(notification(1));
    send("not json");
    await(transport_->disconnect());

    std::vector<std::string> lines;
    for (const auto& received : *journal) {
        // Each record becomes its level, its message and key=value pairs from its metadata, so a
        // record without metadata gives just level and message.
        std::string line = std::string(logging::rawValue(received.event.level)) + " " + received.event.message.value;
        for (const auto& [key, value] : received.event.metadata.value_or(logging::Metadata{})) {
            line += " " + key + "=" + value.description();
        }
        lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "debug Stateful HTTP server transport started",
                         "error Generated session ID contains invalid characters",
                         "info Session initialized sessionID=session-1",
                         "debug No active stream for request, message stored for replay requestID=2",
                         "debug No standalone GET stream connected, message stored for replay",
                         "warning Could not classify outgoing message for routing",
                         "info Terminating session sessionID=session-1",
                     }));
}

TEST_F(StatefulHTTPServerTransportTest, LogsNowhereUnderItsOwnLabelByDefault) {
    // By default the logger passes only critical records, so the transport logs almost nothing
    // unless a logger is given.
    EXPECT_EQ(transport_->logger().label(), "mcp.transport.http.server.stateful");
    EXPECT_EQ(transport_->logger().logLevel(), logging::LogLevel::critical);
}

}  // namespace
}  // namespace mcp
