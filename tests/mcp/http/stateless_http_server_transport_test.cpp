/*
 * Checks a transport that turns each POST body into one message for a server and keeps the HTTP
 * call open until a response with the same id comes back. The fixture tests drive it by hand: they
 * start handleRequest, read what the server would be handed through receive()->next(), then answer
 * with send or sendResponse and run io until the reply ends. Several tests pin down order: the
 * body is read before any validator runs, validators run before the id is checked, and a second
 * request with a waiting id is refused. After disconnect, waiting calls get 500 and later ones
 * 404. The last tests put a real Server behind a fresh transport for each request, and run 200 of
 * them on a thread pool.
 */
#include "mcp/http/stateless_http_server_transport.hpp"

#include "mcp/catalogue/tool_methods.hpp"
#include "mcp/json/json.hpp"
#include "mcp/protocol/initialize.hpp"
#include "mcp/protocol/mcp_error.hpp"
#include "mcp/server/server.hpp"
#include "tests/mcp/io_test_fixture.hpp"
#include "tests/mcp/transport/message_text.hpp"
#include "tests/support/unreadable_ids.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {
namespace {

// Headers the default pipeline lets through: a loopback Host, a JSON Accept and a JSON
// Content-Type. Tests change one of them at a time, so that each refusal is traced to one check.
const HTTPHeaders kGoodHeaders{
    {"Host", "127.0.0.1:47293"},
    {"Accept", "application/json"},
    {"Content-Type", "application/json"},
};

// Fields go method, headers, body, path, as the requests built inline below show; the body and
// headers are moved in.
HTTPRequest post(std::string body, HTTPHeaders headers = kGoodHeaders) {
    return HTTPRequest{"POST", std::move(headers), std::move(body), "/mcp"};
}

// The status and what the client reads: the error's message, or the body.
std::string describe(const HTTPResponse& response) {
    // Putting the status first lets one string comparison check both the code and what the client
    // reads, for example "405 Invalid Request: Method Not Allowed".
    std::string text = std::to_string(response.statusCode());
    // An Error alternative is shown by its MCP error's description rather than a body. Every other
    // alternative falls through to the body text.
    if (const auto* error = std::get_if<HTTPResponse::Error>(&response.value())) {
        return text + " " + error->error.errorDescription();
    }
    // A response without a body, such as a 202, reads as the code alone, for example "202".
    if (const auto body = response.bodyData()) text += " " + *body;
    return text;
}

// Counts its calls and lets everything pass.
class CountingPipeline final : public HTTPRequestValidationPipeline {
public:
    // Returning nullopt lets the request go on. calls and lastContext are mutable because validate
    // is const; tests read them afterwards to learn whether the validators ran, and with what
    // context.
    std::optional<HTTPResponse> validate(const HTTPRequest&, const HTTPValidationContext& context) const override {
        ++calls;
        lastContext = context;
        return std::nullopt;
    }
    mutable int calls = 0;
    mutable std::optional<HTTPValidationContext> lastContext;
};

class StatelessHTTPServerTransportTest : public testing::IOTestFixture {
protected:
    // Every test starts with a transport on the default pipeline. A test that needs its own
    // pipeline calls make again, which replaces transport_.
    void SetUp() override { make(); }

    void TearDown() override {
        // A waiting request holds its transport; terminating ends every wait.
        await(transport_->disconnect());
        // Lets the waits woken by disconnect run to their end before the fixture and its io_ go
        // away.
        runReady();
    }

    std::shared_ptr<StatelessHTTPServerTransport> make(
        std::shared_ptr<const HTTPRequestValidationPipeline> pipeline = nullptr) {
        // Passing nullptr gives the default validation pipeline, as
        // DefaultPipelineRefusesBeforeTheServerSeesAnything relies on.
        transport_ = StatelessHTTPServerTransport::make(io_.get_executor(), std::move(pipeline));
        return transport_;
    }

    // Runs io until the HTTP call ends. It fits only requests that finish without a server answer,
    // such as refusals and 202s; a request with an id waits, so tests start those instead.
    HTTPResponse handle(HTTPRequest request) { return await(transport_->handleRequest(std::move(request))); }

    // Awaits the next message the server would read, as text; nullopt once the stream has ended.
    std::optional<std::string> nextMessage() { return testing::textOf(await(transport_->receive()->next())); }

    std::shared_ptr<StatelessHTTPServerTransport> transport_;
};

TEST_F(StatelessHTTPServerTransportTest, RefusesOtherMethodsWithAllowPOST) {
    for (const std::string_view method : {"GET", "PUT", "DELETE", "OPTIONS"}) {
        SCOPED_TRACE(method);
        const auto response = handle({std::string(method), kGoodHeaders, R"({"jsonrpc":"2.0","method":"x"})", "/mcp"});
        EXPECT_EQ(describe(response), "405 Invalid Request: Method Not Allowed");
        // The 405 names POST in Allow, so the client learns the one method taken. The body is a
        // well-formed notification, which shows that the method is refused before the body counts.
        EXPECT_EQ(response.headers(), (HTTPHeaders{{"Content-Type", "application/json"}, {"Allow", "POST"}}));
    }
}

TEST_F(StatelessHTTPServerTransportTest, RefusesBodiesThatAreNotOneMessageBeforeAnyValidatorRuns) {
    const auto pipeline = std::make_shared<CountingPipeline>();
    make(pipeline);
    // The default pipeline would refuse these headers. With the counting pipeline nothing refuses
    // them, so every expected text below comes from reading the body.
    const HTTPHeaders foreign{{"Host", "evil.example"}, {"Origin", "null"}};
    constexpr std::string_view kEmpty = "400 Parse error: Invalid JSON: Empty request body";
    constexpr std::string_view kNotOneMessage = "400 Parse error: Invalid JSON: Invalid JSON-RPC message";
    // One 0 plus kMaxJSONValues - 1 more gives an array of kMaxJSONValues elements. Together with
    // the object, its other members and the array itself, the message holds more values than the
    // limit allows.
    std::string tooManyValues = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[0)";
    for (std::size_t i = 1; i < kMaxJSONValues; ++i) tooManyValues += ",0";
    tooManyValues += "]}";
    // The expected text is built from the limit error's own message, so it follows that message.
    const std::string limitNamed = std::string("400 Parse error: Invalid JSON: ") + JSONValueLimitError().what();
    const struct {
        std::string_view name;
        std::optional<std::string> body;
        std::string_view want;
    } kCases[] = {
        {"no body", std::nullopt, kEmpty},
        {"empty body", "", kEmpty},
        {"not json", "{", kNotOneMessage},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kNotOneMessage},
        {"string", R"("x")", kNotOneMessage},
        {"no method, result or error", R"({"jsonrpc":"2.0","id":1})", kNotOneMessage},
        {"more values than one message may hold", std::move(tooManyValues), limitNamed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto response = handle({"POST", foreign, c.body, "/mcp"});
        EXPECT_EQ(describe(response), c.want);
        // Each body refusal carries only a JSON Content-Type, with no Allow.
        EXPECT_EQ(response.headers(), (HTTPHeaders{{"Content-Type", "application/json"}}));
    }
    // Zero calls shows that every case above was refused before any validator ran.
    EXPECT_EQ(pipeline->calls, 0);
}

// Taken for a notification, such a request got 202 while its sender waited for an answer.
TEST_F(StatelessHTTPServerTransportTest, RefusesARequestWhoseIDItCantTakeUnderTheNullID) {
    const auto pipeline = std::make_shared<CountingPipeline>();
    make(pipeline);
    // Each entry is an id the transport can't take. The test checks only how such a request is
    // refused, not what the ids hold.
    for (const auto& c : test_support::kUnreadableIDs) {
        SCOPED_TRACE(c.name);
        const auto response = handle(post(test_support::pingWithID(c.json)));
        EXPECT_EQ(describe(response), "400 Invalid Request: The id must be a string or a 64-bit integer");
        EXPECT_EQ(parseJSON(response.bodyData().value_or("")), parseJSON(test_support::kUnreadableIDRefusal));
    }
    // One validator call per case: the validators run first, and only then is the id found
    // unusable.
    EXPECT_EQ(pipeline->calls, std::ssize(test_support::kUnreadableIDs)) << "the validators come first";
    const auto nothing = start(transport_->receive()->next());
    runReady();
    // The read started above is still pending after the ready work has run, so none of the refused
    // requests reached the server's stream.
    EXPECT_FALSE(nothing->done) << "the server saw a request it can't answer";
}

TEST_F(StatelessHTTPServerTransportTest, DefaultPipelineRefusesBeforeTheServerSeesAnything) {
    // Copies the good headers, removes every header with that name regardless of case, then adds
    // the new value. An empty value leaves the header out, so "" stands for a missing header.
    const auto headersWith = [](std::string_view name, std::string value) {
        HTTPHeaders headers = kGoodHeaders;
        std::erase_if(headers, [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
        if (!value.empty()) headers.emplace_back(std::string(name), std::move(value));
        return headers;
    };
    const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const struct {
        std::string_view name;
        HTTPHeaders headers;
        std::string_view want;
    } kCases[] = {
        {"no Accept", headersWith("Accept", ""),
         "406 Invalid Request: Not Acceptable: Client must accept application/json"},
        {"Accept */*", headersWith("Accept", "*/*"),
         "406 Invalid Request: Not Acceptable: Client must accept application/json"},
        {"text body", headersWith("Content-Type", "text/plain"),
         "415 Invalid Request: Unsupported Media Type: Content-Type must be application/json"},
        {"foreign host", headersWith("Host", "evil.example:47293"),
         "421 Invalid Request: Misdirected Request: Host header not allowed"},
        {"null origin", headersWith("Origin", "null"), "403 Invalid Request: Forbidden: Origin not allowed"},
        {"unsupported version", headersWith("MCP-Protocol-Version", "1999-01-01"),
         "400 Invalid Request: Bad Request: Unsupported protocol version: 1999-01-01. Supported: 2024-11-05, "
         "2025-03-26, 2025-06-18, 2025-11-25"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Only one header differs from the good set in each case, so the text names the check that
        // failed.
        EXPECT_EQ(describe(handle(post(request, c.headers))), c.want);
    }
    // Nothing reached the server: the stream ends empty once the transport is terminated.
    await(transport_->disconnect());
    // The stream ends without a message, which shows that no refused request was handed on.
    EXPECT_EQ(nextMessage(), std::nullopt);
}

TEST_F(StatelessHTTPServerTransportTest, InitializeIsExemptFromTheVersionCheck) {
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})";
    HTTPHeaders headers = kGoodHeaders;
    // This version header fails the check for any other method, as the previous test shows.
    headers.emplace_back("MCP-Protocol-Version", "1999-01-01");

    // started rather than handled: a request with an id waits for the server's answer.
    const auto reply = start(transport_->handleRequest(post(initialize, headers)));
    EXPECT_EQ(nextMessage(), initialize);
    await(transport_->send(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    runUntil([&] { return reply->done; });
    // The version header was let through, and the answer came back with 200 and the server's
    // bytes.
    EXPECT_EQ(describe(*reply->value), R"(200 {"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(StatelessHTTPServerTransportTest, TellsTheValidatorsWhatTheMessageIs) {
    const auto pipeline = std::make_shared<CountingPipeline>();
    make(pipeline);
    // A lowercase method with no headers and no path still reaches the validators, which see
    // "POST". With no id, this initialize is a notification and not an initialization request.
    handle({"post", {}, R"({"jsonrpc":"2.0","method":"initialize"})", std::nullopt});
    ASSERT_TRUE(pipeline->lastContext);
    EXPECT_EQ(pipeline->lastContext->httpMethod, "POST");
    EXPECT_EQ(pipeline->lastContext->sessionID, std::nullopt);
    EXPECT_FALSE(pipeline->lastContext->isInitializationRequest) << "a notification named initialize";
    EXPECT_EQ(pipeline->lastContext->supportedProtocolVersions, Version::supported());

    const auto reply = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":"a","method":"initialize"})")));
    // This request waits for an answer, so the test runs io only until the second validator call
    // and leaves the request waiting; TearDown's disconnect ends it.
    runUntil([&] { return pipeline->calls == 2; });
    EXPECT_TRUE(pipeline->lastContext->isInitializationRequest);
}

TEST_F(StatelessHTTPServerTransportTest, AcknowledgesNotificationsAndClientResponsesAtOnce) {
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    const std::string clientResponse = R"({"jsonrpc":"2.0","id":"s-1","result":{}})";
    for (const auto& body : {notification, clientResponse}) {
        SCOPED_TRACE(body);
        const auto response = handle(post(body));
        EXPECT_EQ(response.statusCode(), 202);
        // Acknowledged at once, with no headers and no body, without waiting on the server.
        EXPECT_TRUE(response.headers().empty());
        EXPECT_EQ(response.bodyData(), std::nullopt);
    }
    EXPECT_EQ(nextMessage(), notification);
    // Both are still handed to the server, in the order they came.
    EXPECT_EQ(nextMessage(), clientResponse);
}

TEST_F(StatelessHTTPServerTransportTest, AnswersARequestWithExactlyTheServersBytes) {
    const std::string request = R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})";
    // Keys are in another order than a writer would choose, so an unchanged body shows that the
    // server's bytes are returned as sent, not encoded anew.
    const std::string answer = R"({"id":5,"jsonrpc":"2.0","result":{"tools":[]}})";

    const auto reply = start(transport_->handleRequest({"post", kGoodHeaders, request, std::nullopt}));
    EXPECT_EQ(nextMessage(), request);
    // The server's own traffic has no way to the client here and is dropped.
    await(transport_->send(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})"));
    // A server request, a response for id 6 that nobody waits on, and text that is not JSON: each
    // is sent without error and none ends the waiting request.
    await(transport_->send(R"({"jsonrpc":"2.0","id":"srv-1","method":"roots/list"})"));
    await(transport_->send(R"({"jsonrpc":"2.0","id":6,"result":{}})"));
    await(transport_->send("not json"));
    runReady();
    EXPECT_FALSE(reply->done);

    await(transport_->send(answer));
    runUntil([&] { return reply->done; });
    EXPECT_EQ(reply->value->statusCode(), 200);
    EXPECT_EQ(reply->value->bodyData(), answer);
    EXPECT_EQ(reply->value->headers(), (HTTPHeaders{{"Content-Type", "application/json"}}));
}

TEST_F(StatelessHTTPServerTransportTest, RoutesAResponseByTheIDItIsGivenWithoutReadingIt) {
    // Bytes that name no id of their own: only the given id can take them to their request.
    const std::string answer = "an answer the transport can't read";
    const auto byNumber = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})")));
    const auto byString = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})")));
    // Reading both messages runs io until each request is registered and waiting, so the answers
    // below have a request to go to.
    nextMessage();
    nextMessage();

    await(transport_->sendResponse(answer, ID(6)));
    runReady();
    EXPECT_FALSE(byNumber->done || byString->done) << "a response nobody waits for is dropped";

    // The string id "5" reaches the request whose id is the number 5; the id is compared by its
    // text, not by its JSON type.
    await(transport_->sendResponse(answer + " 5", ID("5")));
    await(transport_->sendResponse(answer + " a", ID("a")));
    runUntil([&] { return byNumber->done && byString->done; });
    EXPECT_EQ(describe(*byNumber->value), "200 " + answer + " 5") << "the string \"5\" names the request 5";
    EXPECT_EQ(describe(*byString->value), "200 " + answer + " a");

    await(transport_->disconnect());
    try {
        // After disconnect, sendResponse throws connectionClosed instead of dropping the answer.
        await(transport_->sendResponse(answer, ID(5)));
        ADD_FAILURE() << "sent after termination";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.kind(), MCPError::Kind::connectionClosed);
    }
}

TEST_F(StatelessHTTPServerTransportTest, KeepsTheHTTPRequestWhileItsRequestIsServed) {
    const auto request = post(R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})");
    // Before the request arrives, nothing is held under its id.
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), std::nullopt);

    const auto reply = start(transport_->handleRequest(request));
    nextMessage();
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), request);
    // The string "5" finds the request with numeric id 5, and id 6 finds nothing.
    EXPECT_EQ(await(transport_->httpRequestContext(ID("5"))), request);
    EXPECT_EQ(await(transport_->httpRequestContext(ID(6))), std::nullopt);

    // Answered under the string form of the id, which still ends the request and drops its
    // context.
    await(transport_->send(R"({"jsonrpc":"2.0","id":"5","result":{}})"));
    runUntil([&] { return reply->done; });
    EXPECT_EQ(reply->value->statusCode(), 200);
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), std::nullopt);
}

TEST_F(StatelessHTTPServerTransportTest, HandsTheServerTheValueItReadAndKeepsTheBodyAsItCame) {
    // Spaced out, so that what the server is handed tells the body's text from the value read
    // from it, which writes back compact.
    const auto notification = post(R"({ "jsonrpc": "2.0", "method": "notifications/initialized" })");
    const auto request = post(R"({ "jsonrpc": "2.0", "id": 5, "method": "tools/list" })");

    EXPECT_EQ(handle(notification).statusCode(), 202);
    // The server is handed the value read from the body, written back compact, not the spaced
    // text.
    EXPECT_EQ(nextMessage(), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    const auto reply = start(transport_->handleRequest(request));
    EXPECT_EQ(nextMessage(), R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})");
    // The stored HTTP request keeps the body spaced exactly as it came.
    EXPECT_EQ(await(transport_->httpRequestContext(ID(5))), request) << "the body is the handler's to read as it came";
    await(transport_->send(R"({"jsonrpc":"2.0","id":5,"result":{}})"));
    runUntil([&] { return reply->done; });
    EXPECT_EQ(describe(*reply->value), R"(200 {"jsonrpc":"2.0","id":5,"result":{}})");
}

TEST_F(StatelessHTTPServerTransportTest, PairsConcurrentRequestsByTheirIDs) {
    const auto first = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":1,"method":"a"})")));
    const auto second = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":"two","method":"b"})")));
    nextMessage();
    nextMessage();
    // Answers arrive in the opposite order to the requests; each goes to the request with its id.
    await(transport_->send(R"({"jsonrpc":"2.0","id":"two","result":"B"})"));
    await(transport_->send(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})"));
    runUntil([&] { return first->done && second->done; });
    EXPECT_EQ(describe(*first->value),
              R"(200 {"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})");
    EXPECT_EQ(describe(*second->value), R"(200 {"jsonrpc":"2.0","id":"two","result":"B"})");
}

TEST_F(StatelessHTTPServerTransportTest, RefusesASecondRequestWithTheSameIDWhileTheFirstWaits) {
    const auto firstRequest = post(R"({"jsonrpc":"2.0","id":7,"method":"a"})");
    const auto first = start(transport_->handleRequest(firstRequest));
    nextMessage();

    // "7" names the same request as 7, so it counts as a duplicate and is refused without reaching
    // the server.
    const auto duplicate = handle(post(R"({"jsonrpc":"2.0","id":"7","method":"b"})"));
    EXPECT_EQ(describe(duplicate), "400 Invalid Request: Bad Request: Duplicate request id");
    // The refusal leaves the first request and its stored context in place.
    EXPECT_EQ(await(transport_->httpRequestContext(ID(7))), firstRequest);

    await(transport_->send(R"({"jsonrpc":"2.0","id":7,"result":"first"})"));
    runUntil([&] { return first->done; });
    EXPECT_EQ(describe(*first->value), R"(200 {"jsonrpc":"2.0","id":7,"result":"first"})");

    // Once answered, the id may be used again.
    const auto again = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":7,"method":"c"})")));
    // The reused id reaches the server like any new request.
    EXPECT_EQ(nextMessage(), R"({"jsonrpc":"2.0","id":7,"method":"c"})");
    await(transport_->send(R"({"jsonrpc":"2.0","id":7,"result":"again"})"));
    runUntil([&] { return again->done; });
    EXPECT_EQ(again->value->statusCode(), 200);
}

TEST_F(StatelessHTTPServerTransportTest, TerminatingFailsWaitingRequestsAndEndsTheStream) {
    const auto reply = start(transport_->handleRequest(post(R"({"jsonrpc":"2.0","id":1,"method":"slow"})")));
    nextMessage();
    const auto serverReading = start(transport_->receive()->next());

    await(transport_->disconnect());
    runUntil([&] { return reply->done && serverReading->done; });
    // A waiting request fails with 500 and a JSON Content-Type once the transport ends.
    EXPECT_EQ(describe(*reply->value), "500 Internal error: Error processing request: Connection closed");
    EXPECT_EQ(reply->value->headers(), (HTTPHeaders{{"Content-Type", "application/json"}}));
    EXPECT_FALSE(serverReading->error);
    // The server's pending read ends with nullopt, not an error, so a server loop can stop
    // cleanly.
    EXPECT_EQ(serverReading->value.value(), std::nullopt) << "the server's stream ends";
    EXPECT_EQ(await(transport_->httpRequestContext(ID(1))), std::nullopt);

    for (const std::string_view method : {"POST", "GET"}) {
        SCOPED_TRACE(method);
        const auto refused = handle({std::string(method), kGoodHeaders, R"({"jsonrpc":"2.0","method":"x"})", "/mcp"});
        // After termination, both methods get 404; GET would otherwise get 405, so termination is
        // checked before the method.
        EXPECT_EQ(describe(refused), "404 Invalid Request: Not Found: Transport has been terminated");
    }
    try {
        await(transport_->send(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
        ADD_FAILURE() << "sent after termination";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.kind(), MCPError::Kind::connectionClosed);
    }
    // A second disconnect completes without throwing.
    await(transport_->disconnect());
}

TEST_F(StatelessHTTPServerTransportTest, ConnectsOnlyOnce) {
    // The first connect succeeds. The loop then shows that connecting again fails both while
    // connected and after disconnect, so a transport can't be restarted.
    await(transport_->connect());
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "second connect" : "after termination");
        try {
            await(transport_->connect());
            ADD_FAILURE() << "connected again";
        } catch (const MCPError& error) {
            EXPECT_EQ(std::string(error.what()), "Internal error: Transport already started");
        }
        await(transport_->disconnect());
    }
}

TEST_F(StatelessHTTPServerTransportTest, LogsNowhereUnderItsOwnLabelByDefault) {
    EXPECT_EQ(transport_->logger().label(), "mcp.transport.http.server.stateless");
    // The default level is critical, so under this label only critical messages are logged.
    EXPECT_EQ(transport_->logger().logLevel(), logging::LogLevel::critical);
}

// A server as the program runs it: tools/list names one tool after the path of the HTTP
// request its handler was given, so each reply shows which request the handler saw.
std::shared_ptr<Server> makeServer(const boost::asio::any_io_executor& executor) {
    // The capabilities declare tools so that the server serves tools/list.
    auto server = std::make_shared<Server>(executor, "probe", "1.0", std::nullopt, std::nullopt,
                                           Server::Capabilities{.tools = Server::Capabilities::Tools{}});
    server->withMethodHandler<ListTools>(
        [](ListTools::Parameters, const Server::HandlerContext& context) -> boost::asio::awaitable<ListTools::Result> {
            ListTools::Result result;
            // The tool takes its name from the path of the HTTP request, or "" when the handler
            // was given no HTTP context.
            result.tools.push_back(Tool{.name = context.httpContext ? context.httpContext->path.value_or("") : ""});
            co_return result;
        });
    return server;
}

// The request id and the first tool's name in a tools/list reply.
std::pair<std::int64_t, std::string> idAndToolName(const std::string& body) {
    const Value reply = parseJSON(body);
    const Value* id = reply.objectValue()->find("id");
    const Value* tools = reply.objectValue()->find("result")->objectValue()->find("tools");
    // Assumes a tools/list reply with at least one tool. An id that isn't an integer reads as -1.
    return {id->intValue().value_or(-1), *tools->arrayValue()->front().objectValue()->find("name")->stringValue()};
}

// Serves one HTTP request the way the program does: a fresh transport and server for it.
boost::asio::awaitable<HTTPResponse> serveWithFreshServer(HTTPRequest request) {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto transport = StatelessHTTPServerTransport::make(executor);
    auto server = makeServer(executor);
    // The server starts first so that it is reading the stream when the request is handed on.
    // Stopping it after the reply ends the transport too.
    co_await server->start(transport);
    auto response = co_await transport->handleRequest(std::move(request));
    co_await server->stop();
    co_return response;
}

class StatelessHTTPServerTransportWithServerTest : public testing::IOTestFixture {};

TEST_F(StatelessHTTPServerTransportWithServerTest, ServesARequestThroughTheServer) {
    const auto response = await(serveWithFreshServer(post(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})")));
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(response.headers(), (HTTPHeaders{{"Content-Type", "application/json"}}));
    // The handler saw this request's path, so the HTTP context reached it through the server.
    EXPECT_EQ(idAndToolName(*response.bodyData()), std::make_pair(std::int64_t{3}, std::string("/mcp")));

    const auto unknown = await(serveWithFreshServer(post(R"({"jsonrpc":"2.0","id":4,"method":"nope"})")));
    EXPECT_EQ(unknown.statusCode(), 200) << "the server's own error replies are JSON-RPC responses";
    // -32601 is the JSON-RPC code for an unknown method.
    EXPECT_NE(unknown.bodyData()->find("-32601"), std::string::npos) << *unknown.bodyData();

    const auto notification = await(serveWithFreshServer(post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")));
    EXPECT_EQ(notification.statusCode(), 202);

    const auto lowest = await(serveWithFreshServer(post(test_support::pingWithID("-9223372036854775808"))));
    // The lowest 64-bit id goes through the server and back without change.
    EXPECT_EQ(lowest.bodyData(), R"({"id":-9223372036854775808,"jsonrpc":"2.0","result":{}})");
}

TEST_F(StatelessHTTPServerTransportWithServerTest, StoppingTheServerEndsTheTransport) {
    auto transport = StatelessHTTPServerTransport::make(io_.get_executor());
    auto server = std::make_shared<Server>(io_.get_executor(), "probe", "1.0");
    // A handler that waits until the test lets it go, like a tool waiting for the user.
    boost::asio::steady_timer userAnswers(io_, std::chrono::hours(1));
    bool handlerStarted = false;
    server->withMethodHandler<ListTools>(
        [&](ListTools::Parameters) -> boost::asio::awaitable<ListTools::Result> {
            handlerStarted = true;
            co_await userAnswers.async_wait(boost::asio::use_awaitable);
            co_return ListTools::Result{};
        });
    await(server->start(transport));

    const auto reply = start(transport->handleRequest(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")));
    // Waits until the handler runs, so the request is in flight when the server stops.
    runUntil([&] { return handlerStarted; });
    await(server->stop());
    runUntil([&] { return reply->done; });
    EXPECT_EQ(describe(*reply->value), "500 Internal error: Error processing request: Connection closed");
    EXPECT_EQ(describe(await(transport->handleRequest(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")))),
              "404 Invalid Request: Not Found: Transport has been terminated");
    userAnswers.cancel();
    // Cancelling the wait lets the handler's coroutine end before the test and its io_ go away.
    runReady();
}

TEST(StatelessHTTPServerTransportConcurrency, AnswersEachOfManyConcurrentRequestsExactlyOnce) {
    constexpr int kRequests = 200;
    boost::asio::thread_pool pool(4);
    // The mutex guards replies, failures and finished, which the pool's threads update at the same
    // time. The promise is set once every request has been recorded.
    std::mutex mutex;
    std::vector<std::vector<std::string>> replies(kRequests);
    std::vector<std::string> failures;
    int finished = 0;
    std::promise<void> allFinished;

    const auto record = [&](int i, std::optional<std::string> reply) {
        std::lock_guard lock(mutex);
        if (reply) {
            // Replies are kept in a list per request, so a request answered twice shows up as a
            // list of two.
            replies[i].push_back(std::move(*reply));
        } else {
            failures.push_back("request " + std::to_string(i) + " failed");
        }
        if (++finished == kRequests) allFinished.set_value();
    };
    for (int i = 0; i < kRequests; ++i) {
        HTTPRequest request = post(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/list"})");
        // Each request gets its own path, so the tool name in a reply shows which HTTP request its
        // handler saw.
        request.path = "/mcp/" + std::to_string(i);
        auto serve = [request = std::move(request), i, &record]() -> boost::asio::awaitable<void> {
            const auto response = co_await serveWithFreshServer(request);
            record(i, response.statusCode() == 200 ? response.bodyData() : std::nullopt);
        };
        boost::asio::co_spawn(pool, std::move(serve), [&record, i](std::exception_ptr error) {
            // A coroutine that throws never reaches record, so the completion handler records its
            // failure instead.
            if (error) record(i, std::nullopt);
        });
    }
    const bool inTime = allFinished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // If the wait times out, stopping the pool keeps join from waiting on requests that never end.
    if (!inTime) pool.stop();
    pool.join();
    ASSERT_TRUE(inTime) << "not every request was answered";
    // The message is built only when the check fails, so front() is read only when failures has an
    // entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(replies[i].size(), 1u);
        // Each request got exactly one reply, carrying its own id and its own path.
        EXPECT_EQ(idAndToolName(replies[i].front()), std::make_pair(std::int64_t{i}, "/mcp/" + std::to_string(i)));
    }
}

}  // namespace
}  // namespace mcp
