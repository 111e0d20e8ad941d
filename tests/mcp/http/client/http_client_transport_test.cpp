/*
 * Runs the HTTP client transport against a scripted in-process server that records each request
 * and answers it from a lambda. The tests check how failed statuses become error text, which
 * headers each POST carries, how a session id is kept and dropped, how authorization challenges
 * are retried within the authorizer's limits, and how connect, disconnect and cancellation bound a
 * send. Most tests build a transport through makeTransport, which connects it before returning.
 * They then send, and inspect server.requests() and the transport's receive() stream. Some tests
 * go through a full Client so that the initialize handshake and the server's own requests also
 * pass through the transport.
 */
#include "mcp/http/client/http_client_transport.hpp"

#include "mcp/client/client.hpp"
#include "mcp/json/json.hpp"
#include "mcp/protocol/mcp_error.hpp"
#include "net/error.hpp"
#include "tests/mcp/http/client/transport_fixture.hpp"
#include "tests/mcp/transport/message_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include <atomic>
#include <cstdint>
#include <functional>

namespace mcp {
namespace {

using test_support::ChunkFeed;
using test_support::RecordedRequest;
using test_support::Reply;
using test_support::ScriptedHTTPServer;

// A request carrying both an id and a method, used as the default message by sendFailure and by
// several direct sends.
constexpr std::string_view kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Builds a 200 reply with an application/json Content-Type. The header is appended after any
// headers the caller passes, so a caller adding its own Content-Type would send two.
Reply json(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return Reply{.status = 200, .headers = std::move(headers), .body = std::move(body)};
}

// Answers every challenge with `answer` and counts the calls; hands out a new token each time.
// Given `answers`, answers the transport's answerChallenge calls with them in turn instead.
class StubAuthorizer final : public HTTPClientAuthorizer {
public:
    // With only a bool, answers_ stays disengaged, so answerChallenge defers to the base class and
    // handleChallenge returns `answer` for every challenge.
    StubAuthorizer(int maxAttempts, bool answer) : maxAttempts_(maxAttempts), answer_(answer) {}
    // Engaging answers_ switches answerChallenge to the scripted queue; answer_ is false, so any
    // handleChallenge call made in this mode declines.
    StubAuthorizer(int maxAttempts, std::deque<ChallengeAnswer> answers)
        : maxAttempts_(maxAttempts), answer_(false), answers_(std::move(answers)) {}

    // The transport reads this as its cap on posts for one send. The attempt-limit table shows
    // that limits of 0 and 1 both allow a single post and hand no challenge on.
    int maxAuthorizationAttempts() const override { return maxAttempts_; }
    // Throwing here fails the send before anything is posted; the refused-endpoint test expects
    // this text after "Authorization flow failed: ".
    void validateEndpointSecurity(const boost::urls::url&) override {
        if (refuseEndpoint) throw std::runtime_error("endpoint must use https");
    }
    // The token number is the count of challenges recorded so far, so a post made after n handled
    // challenges carries "Bearer token-n".
    std::optional<std::string> authorizationHeader(const boost::urls::url&) override {
        return "Bearer token-" + std::to_string(challenges.size());
    }
    // Records the status, the WWW-Authenticate value and the operation key of each challenge
    // before returning the fixed answer, so tests can check what the transport passed on.
    boost::asio::awaitable<bool> handleChallenge(int status, const net::HeaderMap& headers, const boost::urls::url&,
                                                 std::optional<std::string> operationKey, net::HTTPClient&) override {
        // The attempt-limit test expects the two WWW-Authenticate lines of one reply to come back
        // from get as a single comma-separated string.
        challenges.push_back({status, headers.get("WWW-Authenticate"), std::move(operationKey)});
        co_return answer_;
    }
    // Without a queue the base implementation decides. With a queue, each call records the
    // mayObtainToken flag it was given and pops the next scripted answer.
    boost::asio::awaitable<ChallengeAnswer> answerChallenge(RefusedPost refused, net::HTTPClient& session) override {
        if (!answers_) co_return co_await HTTPClientAuthorizer::answerChallenge(std::move(refused), session);
        mayObtainToken.push_back(refused.mayObtainToken);
        // Running out of scripted answers gives up rather than failing the coroutine.
        if (answers_->empty()) co_return ChallengeAnswer::giveUp;
        const auto answer = answers_->front();
        answers_->pop_front();
        co_return answer;
    }

    // One record per handleChallenge call, in call order.
    struct Challenge {
        int status;
        std::optional<std::string> wwwAuthenticate;
        std::optional<std::string> operationKey;
    };
    std::vector<Challenge> challenges;
    // What each answerChallenge call was told, when answering from `answers`.
    std::vector<bool> mayObtainToken;
    // Must be set before the transport sends, since validateEndpointSecurity reads it on each
    // call.
    bool refuseEndpoint = false;

private:
    int maxAttempts_;
    bool answer_;
    // A disengaged optional selects the bool mode; an engaged but empty deque stays in queue mode
    // and gives up on the first call.
    std::optional<std::deque<ChallengeAnswer>> answers_;
};

// The POST path alone: no standing GET stream beside it.
HTTPClientTransport::Options postOnly() {
    HTTPClientTransport::Options options;
    // With streaming off, a 405 on the POST reads as "Method not allowed"; the status table shows
    // that streaming changes that text to "Server does not support streaming".
    options.streaming = false;
    return options;
}

// Adds to the shared fixture a factory bound to the scripted server's /mcp URL and a sendFailure
// that sends kPing by default.
class HTTPClientTransportTest : public testing::HTTPClientTransportFixture {
protected:
    // Connects before returning, so every transport made here starts connected; the connection
    // test builds its transport directly to see the unconnected state.
    std::shared_ptr<HTTPClientTransport> makeTransport(const ScriptedHTTPServer& server,
                                                       HTTPClientTransport::Options options = postOnly()) {
        // value() throws if the server URL does not parse, which fails the test before any send.
        auto transport = HTTPClientTransport::make(io_.get_executor(),
                                                   boost::urls::parse_uri(server.url("/mcp")).value(), std::move(options));
        await(transport->connect());
        return transport;
    }

    // Forwards to the fixture's helper, which returns the text of the error the send fails with.
    std::string sendFailure(HTTPClientTransport& transport, std::string_view message = kPing) {
        return HTTPClientTransportFixture::sendFailure(transport, message);
    }
};

TEST_F(HTTPClientTransportTest, EachUnsuccessfulStatusFailsTheSendWithItsText) {
    // The server takes its status from the X-Status header and its content type from X-Type. Each
    // row's requestModifier adds both, so one server answers every row.
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // A request without X-Status is answered with 500.
        const int status = std::stoi(request.header("X-Status").value_or("500"));
        Reply reply{.status = status, .body = "no"};
        if (auto type = request.header("X-Type")) reply.headers.emplace_back("Content-Type", *type);
        return reply;
    });
    struct Case {
        int status;
        const char* contentType;
        bool streaming;
        const char* want;
    };
    // Most statuses have their own text, and 405 changes text with streaming on. 500 and 503 give
    // the server-error text even with a JSON content type. Any other status, redirects included,
    // reports its code and content type, with empty parentheses when no Content-Type is sent.
    constexpr Case kCases[] = {
        {400, nullptr, false, "Bad request"},
        {401, nullptr, false, "Authentication required"},
        {403, nullptr, false, "Access forbidden"},
        {404, nullptr, false, "Endpoint not found"},
        {405, nullptr, false, "Method not allowed"},
        {405, nullptr, true, "Server does not support streaming"},
        {408, nullptr, false, "Request timeout"},
        {429, nullptr, false, "Too many requests"},
        {503, nullptr, false, "Server error: 503"},
        {500, "application/json", false, "Server error: 500"},
        {418, "text/plain", false, "Unexpected HTTP response: 418 (text/plain)"},
        {302, nullptr, false, "Unexpected HTTP response: 302 ()"},
        {307, "text/html", false, "Unexpected HTTP response: 307 (text/html)"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(std::to_string(row.status) + (row.streaming ? " streaming" : ""));
        auto options = postOnly();
        options.streaming = row.streaming;
        // The modifier captures the row by value, so it does not depend on the loop variable
        // outliving the iteration.
        options.requestModifier = [row](net::HTTPRequest request) {
            request.headers.set("X-Status", std::to_string(row.status));
            if (row.contentType) request.headers.set("X-Type", row.contentType);
            return request;
        };
        // A new transport per row keeps one row's session and options from reaching the next,
        // while the server and its request log are shared.
        auto transport = makeTransport(server, std::move(options));
        EXPECT_EQ(sendFailure(*transport), row.want);
    }
    EXPECT_EQ(server.requests().size(), std::size(kCases)) << "no status is retried, no redirect followed";
}

// Without an authorizer, a 401 surfaces as MCPError with the internal-error code, and what() puts
// "Internal error: " before the status text.
TEST_F(HTTPClientTransportTest, AnUnresolvedChallengeReadsAsAnInternalError) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.status = 401}; });
    auto transport = makeTransport(server);
    // FAIL returns from the test body, so the catch only checks the error when the send threw
    // MCPError.
    try {
        await(transport->send(std::string(kPing)));
        FAIL() << "the send succeeded";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.code(), ErrorCode::internalError);
        EXPECT_STREQ(error.what(), "Internal error: Authentication required");
    }
}

TEST_F(HTTPClientTransportTest, PostsTheMessageWithItsHeadersAndKeepsTheSession) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // Only the first answer hands out a session id. The second request is recognised by
        // carrying that id back and is answered with id 2, so the receive order can be checked.
        if (request.header("MCP-Session-Id")) return json(R"({"jsonrpc":"2.0","id":2,"result":{}})");
        return json(R"({"jsonrpc":"2.0","id":1,"result":{}})", {{"mcp-session-id", "session-1"}});
    });
    auto options = postOnly();
    // The version set in options goes on the first POST; updateNegotiatedProtocolVersion replaces
    // it before the second, as the header checks below show.
    options.protocolVersion = "2025-03-26";
    auto transport = makeTransport(server, std::move(options));

    await(transport->send(std::string(kPing)));
    EXPECT_EQ(await(transport->sessionID()), "session-1");
    await(transport->updateNegotiatedProtocolVersion("2025-06-18"));
    await(transport->send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/mcp");
    EXPECT_EQ(requests[0].body, kPing);
    // Every POST advertises both plain JSON and event-stream answers.
    EXPECT_EQ(requests[0].header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("MCP-Protocol-Version"), "2025-03-26");
    // The first POST has no session yet and, with no authorizer configured, no Authorization
    // header.
    EXPECT_EQ(requests[0].header("MCP-Session-Id"), std::nullopt);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header("MCP-Session-Id"), "session-1");
    EXPECT_EQ(requests[1].header("MCP-Protocol-Version"), "2025-06-18");

    // Both JSON answers were queued on the receive stream during their sends and come out in send
    // order.
    auto incoming = transport->receive();
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST_F(HTTPClientTransportTest, TheClientsHandshakeSetsTheVersionTheServerAnswered) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        const auto message = boost::json::parse(request.body).as_object();
        const auto* id = message.if_contains("id");
        // Notifications carry no id and get a bare 202.
        if (!id) return Reply{.status = 202};
        // Only the initialize answer names a protocol version; every other request gets an empty
        // result.
        const std::string result = message.at("method") == "initialize"
                                       ? R"({"protocolVersion":"2025-03-26","capabilities":{},)"
                                         R"("serverInfo":{"name":"s","version":"1"}})"
                                       : "{}";
        // Echoes the id as serialized JSON, so a string id keeps its quotes and a number stays a
        // number.
        return json(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(*id) + R"(,"result":)" + result + "}");
    });
    auto client = std::make_shared<Client>(io_.get_executor(), "probe", "1.0");
    await(client->connect(makeTransport(server)));
    await(client->ping());
    await(client->disconnect());

    const auto requests = server.requests();
    // The third request is the ping; its header shows that the version the server answered in
    // initialize was handed to the transport.
    ASSERT_EQ(requests.size(), 3u) << "initialize, initialized, ping";
    EXPECT_EQ(requests[2].header("MCP-Protocol-Version"), "2025-03-26");
}

TEST_F(HTTPClientTransportTest, AnExpiredSessionIsForgottenSoTheNextPostGoesWithoutIt) {
    std::atomic<int> answered = 0;
    ScriptedHTTPServer server([&](const RecordedRequest&) {
        // Only the first answer succeeds and sets session "old"; every later answer is a 404.
        if (answered++ == 0) return json(R"({"jsonrpc":"2.0","id":1,"result":{}})", {{"MCP-Session-Id", "old"}});
        return Reply{.status = 404};
    });
    auto transport = makeTransport(server);
    await(transport->send(std::string(kPing)));
    // A 404 while a session is held reads as "Session expired" and clears the session. The next
    // 404, sent without a session, is the plain "Endpoint not found".
    EXPECT_EQ(sendFailure(*transport), "Session expired");
    EXPECT_EQ(await(transport->sessionID()), std::nullopt);
    EXPECT_EQ(sendFailure(*transport), "Endpoint not found");
    // The third request, sent after the expiry, carries no session header.
    EXPECT_EQ(server.requests().at(2).header("MCP-Session-Id"), std::nullopt);
}

TEST_F(HTTPClientTransportTest, AChallengeStillGivesItsSessionID) {
    ScriptedHTTPServer server([](const RecordedRequest&) {
        return Reply{.status = 401, .headers = {{"MCP-Session-Id", "s-401"}}};
    });
    auto transport = makeTransport(server);
    // The session id in a 401 answer is kept even though the send fails, and the second POST sends
    // it back.
    EXPECT_EQ(sendFailure(*transport), "Authentication required");
    EXPECT_EQ(await(transport->sessionID()), "s-401");
    EXPECT_EQ(sendFailure(*transport), "Authentication required");
    EXPECT_EQ(server.requests().at(1).header("MCP-Session-Id"), "s-401");
}

TEST_F(HTTPClientTransportTest, JSONAnswersArriveWholeAndOtherAnswersYieldNothing) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // A charset parameter after application/json is still read as JSON, and a batch array is
        // passed on as one message rather than split.
        if (request.body == "batch") {
            return Reply{.headers = {{"Content-Type", "application/json; charset=utf-8"}},
                         .body = R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}}])"};
        }
        // A JSON answer with an empty body still yields a message, and that message's text is
        // empty.
        if (request.body == "empty") return json("");
        // Neither this HTML answer nor the 202 adds anything to the receive stream.
        if (request.body == "html") return Reply{.headers = {{"Content-Type", "text/html"}}, .body = "<p>"};
        return Reply{.status = 202};
    });
    auto transport = makeTransport(server);
    // Sends are awaited one by one, so the received list follows this order: the batch, then the
    // empty body.
    for (const char* message : {"notification", "batch", "html", "empty"}) await(transport->send(std::string(message)));
    // The disconnect ends the receive stream, so the loop below stops at nullopt instead of
    // waiting.
    await(transport->disconnect());

    std::vector<std::string> received;
    auto incoming = transport->receive();
    while (auto message = await(incoming->next())) received.push_back(message->text());
    EXPECT_EQ(received, (std::vector<std::string>{
                            R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}}])", ""}));
}

TEST_F(HTTPClientTransportTest, AnAnswerBeyondTheSizeLimitFailsTheSendClearly) {
    // A 2002-byte body against a 1000-byte limit. The padding is whitespace, so the body would
    // parse, and only its size fails the send.
    ScriptedHTTPServer server([](const RecordedRequest&) { return json(std::string(2000, ' ') + "{}"); });
    auto options = postOnly();
    options.maxMessageBytes = 1000;
    auto transport = makeTransport(server, std::move(options));
    EXPECT_EQ(sendFailure(*transport), "Response too large: more than 1000 bytes");
}

TEST_F(HTTPClientTransportTest, AChallengeIsAnsweredUpToTheAuthorizersAttemptLimit) {
    ScriptedHTTPServer server([](const RecordedRequest&) {
        return Reply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"a\""},
                                                {"WWW-Authenticate", "Bearer scope=\"tools\""}}};
    });
    struct Case {
        const char* name;
        int maxAttempts;
        bool answer;
        std::size_t posts;
        std::size_t challenges;
    };
    // The last post's refusal is not handed on: a token obtained for it would never be used.
    for (const auto& row : {Case{"always again", 3, true, 3, 2}, Case{"gives up", 3, false, 1, 1},
                            Case{"one attempt", 1, true, 1, 0}, Case{"no attempts", 0, true, 1, 0}}) {
        SCOPED_TRACE(row.name);
        // The server is shared across rows, so request counts are taken relative to the log size
        // before the row.
        const auto before = server.requests().size();
        // A fresh authorizer per row restarts the token numbering at token-0.
        auto authorizer = std::make_shared<StubAuthorizer>(row.maxAttempts, row.answer);
        auto options = postOnly();
        options.authorizer = authorizer;
        auto transport = makeTransport(server, std::move(options));

        // The method is padded with a space and a newline, so the recorded operation key
        // "tools/call" shows it was trimmed.
        EXPECT_EQ(sendFailure(*transport, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\" tools/call\\n\"}"),
                  "Authentication required");

        const auto requests = server.requests();
        ASSERT_EQ(requests.size() - before, row.posts);
        ASSERT_EQ(authorizer->challenges.size(), row.challenges);
        for (std::size_t post = 0; post < row.posts; ++post) {
            // Post k carries token-k because exactly one challenge is recorded between consecutive
            // posts.
            EXPECT_EQ(requests[before + post].header("Authorization"), "Bearer token-" + std::to_string(post));
        }
        for (const auto& challenge : authorizer->challenges) {
            EXPECT_EQ(challenge.status, 401);
            EXPECT_EQ(challenge.operationKey, "tools/call");
            EXPECT_EQ(challenge.wwwAuthenticate, "Basic realm=\"a\", Bearer scope=\"tools\"");
        }
    }
}

// Posts with a token another message obtained count apart from those for the message's own
// authorizations: each kind at most as often as the policy allows resends, so that a server
// refusing every token still ends the send. Once no post is left for a token obtained for the
// message, the authorizer is told so; once no post is left at all, it is not asked.
TEST_F(HTTPClientTransportTest, PostsWithATokenAnotherMessageObtainedCountApart) {
    using Answer = HTTPClientAuthorizer::ChallengeAnswer;
    // Every post is refused, so only the transport's counting ends each send.
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.status = 401}; });
    const struct {
        const char* name;
        std::deque<Answer> answers;
        std::size_t posts;
        std::vector<bool> mayObtainToken;
    } cases[] = {
        {"newer tokens first", {Answer::postAgainWithNewerToken, Answer::postAgainWithNewerToken, Answer::postAgain,
                                Answer::postAgain}, 5, {true, true, true, true}},
        {"own tokens first", {Answer::postAgain, Answer::postAgain, Answer::postAgainWithNewerToken,
                              Answer::postAgainWithNewerToken}, 5, {true, true, false, false}},
        {"newer tokens past their share", {Answer::postAgainWithNewerToken, Answer::postAgainWithNewerToken,
                                           Answer::postAgainWithNewerToken, Answer::postAgainWithNewerToken},
         5, {true, true, true, true}},
        {"own token on the last post", {Answer::postAgain, Answer::postAgain, Answer::postAgain}, 3, {true, true, false}},
    };
    // In the first three rows, two resends of each kind give 5 posts. In the last row the third
    // call arrives after both own resends are used: it is told it may not obtain a token, and its
    // postAgain is not honoured, so the send ends at 3 posts.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto before = server.requests().size();
        // A limit of 3 with a scripted queue; queue mode also records the mayObtainToken flag of
        // each call.
        auto authorizer = std::make_shared<StubAuthorizer>(3, row.answers);
        auto options = postOnly();
        options.authorizer = authorizer;
        auto transport = makeTransport(server, std::move(options));
        EXPECT_EQ(sendFailure(*transport), "Authentication required");
        EXPECT_EQ(server.requests().size() - before, row.posts);
        EXPECT_EQ(authorizer->mayObtainToken, row.mayObtainToken);
    }
}

TEST_F(HTTPClientTransportTest, ARefusedEndpointSendsNothing) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return json("{}"); });
    auto authorizer = std::make_shared<StubAuthorizer>(3, true);
    authorizer->refuseEndpoint = true;
    auto options = postOnly();
    options.authorizer = authorizer;
    auto transport = makeTransport(server, std::move(options));
    EXPECT_EQ(sendFailure(*transport), "Authorization flow failed: endpoint must use https");
    // No request reached the server, so the endpoint check runs before the first POST.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HTTPClientTransportTest, TheOperationKeyIsTheTrimmedMethodOfARequestOrNotificationSentAsText) {
    struct Case {
        const char* message;
        std::optional<std::string> want;
    };
    // Only a single object whose method is a string that stays non-blank after trimming gives a
    // key. Responses, batches, blank or non-string methods and unparsable text give none.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":" tools/call\n"})", "tools/call"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notifications/initialized"},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", std::nullopt},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", std::nullopt},
        {R"({"jsonrpc":"2.0","id":1,"method":"  "})", std::nullopt},
        {R"({"method":7})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [message, want] : cases) {
        SCOPED_TRACE(message);
        // outlineOf pulls the method out of the raw text, and operationKey trims it and rejects
        // what is left blank; the attempt-limit test shows this key reaching handleChallenge.
        EXPECT_EQ(HTTPClientTransport::operationKey(OutgoingMessage::outlineOf(message).method), want);
    }
}

TEST_F(HTTPClientTransportTest, AnAnswerIsReadOnceOnItsWayToTheClientAndWhatTheClientSendsNever) {
    // Switches the server between plain JSON answers and one-event SSE answers, case by case.
    std::atomic<bool> asEventStream = false;
    ScriptedHTTPServer server([&](const RecordedRequest& request) {
        const auto message = boost::json::parse(request.body).as_object();
        const auto* id = message.if_contains("id");
        if (!id) return Reply{.status = 202};
        const std::string result = message.at("method") == "initialize"
                                       ? R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                                         R"("serverInfo":{"name":"s","version":"1"}})"
                                       : "{}";
        const std::string answer = R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(*id) + R"(,"result":)" + result + "}";
        if (!asEventStream) return json(answer);
        // The event carries an id line as well as data, so the SSE path is read with an event id
        // present.
        return Reply{.headers = {{"Content-Type", "text/event-stream"}}, .body = "id: e1\ndata: " + answer + "\n\n"};
    });
    auto client = std::make_shared<Client>(io_.get_executor(), "probe", "1.0");
    await(client->connect(makeTransport(server)));
    const struct {
        std::string_view name;
        bool eventStream;
        std::function<boost::asio::awaitable<void>()> exchange;
        std::uint64_t wantReads;
    } kCases[] = {
        {"a JSON answer", false, [&] { return client->ping(); }, 1},
        {"an event-stream answer", true, [&] { return client->ping(); }, 1},
        {"a notification, answered with nothing", false, [&] { return client->notifyRootsChanged(); }, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        asEventStream = c.eventStream;
        // Each case compares the fixture's JSON read counter before and after. An answer is parsed
        // once whether it comes as JSON or as an event stream, and a notification answered with
        // 202 adds no read.
        const auto before = jsonReadCount();
        await(c.exchange());
        EXPECT_EQ(jsonReadCount() - before, c.wantReads);
    }
    await(client->disconnect());
}

TEST_F(HTTPClientTransportTest, SendingNeedsAConnectionAndEndsWithTheDisconnect) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return json("{}"); });
    // Made without makeTransport so that it starts unconnected.
    auto transport =
        HTTPClientTransport::make(io_.get_executor(), boost::urls::parse_uri(server.url("/mcp")).value(), postOnly());
    // A send before connect fails without reaching the server.
    EXPECT_EQ(sendFailure(*transport), "Transport not connected");
    EXPECT_TRUE(server.requests().empty());

    await(transport->connect());
    // A second connect and a second disconnect are both accepted. After the disconnect, sends fail
    // again and a new connect throws MCPError, so a disconnected transport cannot be connected
    // again.
    await(transport->connect());
    await(transport->disconnect());
    await(transport->disconnect());
    EXPECT_EQ(sendFailure(*transport), "Transport not connected");
    EXPECT_THROW(await(transport->connect()), MCPError);
}

TEST_F(HTTPClientTransportTest, DisconnectCancelsASendWaitingForASlowAnswer) {
    // The server holds every answer for 10 seconds, so only cancellation can end the send quickly.
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.delay = std::chrono::seconds(10)}; });
    auto transport = makeTransport(server);
    auto sending = start(transport->send(std::string(kPing)));
    // Waits until the POST has reached the server, so the disconnect cancels a request already in
    // flight.
    pollUntil([&] { return server.requests().size() == 1; });

    const auto disconnectedAt = std::chrono::steady_clock::now();
    auto disconnecting = start(transport->disconnect());
    runUntil([&] { return sending->done && disconnecting->done; });
    // Far below the answer's 10 s, and far above what a busy machine takes to cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - disconnectedAt, std::chrono::seconds(5));
    try {
        // The send must fail with a system_error carrying net::Error::cancelled; any other
        // exception type escapes the catch and fails the test.
        std::rethrow_exception(sending->error);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), net::Error::cancelled);
    }
    // After the disconnect the receive stream yields nullopt instead of blocking.
    EXPECT_EQ(await(transport->receive()->next()), std::nullopt);
}

// A client answered the server's ping with "Method not found" unless the program had added a
// handler itself. Pinged in the event stream of its own ping's answer, it now answers with an
// empty result, in a POST of its own.
TEST_F(HTTPClientTransportTest, TheClientAnswersTheServersPing) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        const auto message = boost::json::parse(request.body).as_object();
        const auto* id = message.if_contains("id");
        const auto* method = message.if_contains("method");
        // The client's responses and its notifications lack an id or a method and get a bare 202.
        if (!id || !method) return Reply{.status = 202};
        const std::string answer = R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(*id) + R"(,"result":)" +
                                   (*method == "initialize" ? R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                                                              R"("serverInfo":{"name":"s","version":"1"}})"
                                                            : "{}") +
                                   "}";
        if (*method != "ping") return json(answer);
        // The answer to the client's ping is an event stream: first the server's own ping with id
        // "s1", then the answer to the client's ping.
        return Reply{.headers = {{"Content-Type", "text/event-stream"}},
                     .body = "data: {\"jsonrpc\":\"2.0\",\"id\":\"s1\",\"method\":\"ping\"}\n\ndata: " + answer + "\n\n"};
    });
    auto client = std::make_shared<Client>(io_.get_executor(), "probe", "1.0");
    await(client->connect(makeTransport(server)));
    await(client->ping());
    // Finds the client's reply to "s1" by searching request bodies for the quoted id.
    const auto answerToTheServer = [&]() -> std::optional<std::string> {
        for (const auto& request : server.requests()) {
            if (request.body.find(R"("s1")") != std::string::npos) return request.body;
        }
        return std::nullopt;
    };
    // The reply arrives as a POST of its own, so the test polls for it rather than checking as
    // soon as ping returns.
    pollUntil([&] { return answerToTheServer().has_value(); });
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(boost::json::parse(*answerToTheServer()), boost::json::parse(R"({"jsonrpc":"2.0","id":"s1","result":{}})"));
    await(client->disconnect());
}

}  // namespace
}  // namespace mcp
