/*
 * Drives HTTPClient against a ScriptedHTTPServer on loopback and checks what goes on the wire,
 * what comes back and how connections are opened, pooled, reused and closed. Each case builds a
 * client on the fixture's io_ executor. It runs coroutines through the fixture's start, await and
 * failure, and steps io_ with runUntil or poll until a condition holds. The server records each
 * request and counts accepted connections, so the cases assert on both sides of an exchange. The
 * areas covered are request formatting, streaming, per-host limits, idle and total time limits,
 * cancellation and shutdown, size limits, error classes, URL and header checks, resolvers and
 * address checks.
 */
#include "net/http_client.hpp"

#include "tests/net/net_test_fixture.hpp"
#include "tests/support/http/scripted_http_server.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>

namespace net {
namespace {

namespace asio = boost::asio;
using test_support::ChunkFeed;
using test_support::RecordedRequest;
using test_support::Reply;
using test_support::ScriptedHTTPServer;

// Gives each case a client factory and coroutines that consume a ResponseStream in different ways,
// so a case can pick how much of a body is read and when.
class HTTPClientTest : public testing::NetTestFixture {
protected:
    std::shared_ptr<HTTPClient> makeClient(HTTPClientOptions options = {}) {
        // Every client runs on io_, so the fixture's runUntil and io_.poll drive the client and
        // the helper coroutines together.
        return HTTPClient::make(io_.get_executor(), std::move(options));
    }

    // Starts `request` and reads its body piece by piece.
    static asio::awaitable<std::vector<std::string>> pieces(std::shared_ptr<HTTPClient> client, HTTPRequest request) {
        // start resumes once the response head is in, and the body is then read through the
        // stream.
        auto stream = co_await client->start(std::move(request));
        std::vector<std::string> read;
        while (true) {
            auto piece = co_await stream.readSome();
            // An empty piece is taken as the end of the body, so every piece gathered before it is
            // returned in arrival order.
            if (piece.empty()) co_return read;
            read.push_back(std::move(piece));
        }
    }

    // The same, recording each piece as it comes.
    static asio::awaitable<int> readInto(std::shared_ptr<HTTPClient> client, HTTPRequest request,
                                         std::vector<std::string>& seen, bool& ended) {
        auto stream = co_await client->start(std::move(request));
        while (true) {
            auto piece = co_await stream.readSome();
            if (piece.empty()) break;
            // Each piece is appended as soon as it is read, so the caller can watch seen grow
            // while the body is still open.
            seen.push_back(piece);
        }
        // ended is set only after the empty piece, which lets a case tell a first piece apart from
        // the end of the body.
        ended = true;
        // The status is read after the whole body has been consumed, from the same stream.
        co_return stream.status();
    }

    // Starts `request`, hands out its cancel handle and waits for a first piece.
    static asio::awaitable<int> readOnce(std::shared_ptr<HTTPClient> client, HTTPRequest request,
                                         CancelHandle& handle, bool& started) {
        auto stream = co_await client->start(std::move(request));
        // The handle is copied out before the read begins, so the caller can cancel while readSome
        // is still pending; started tells the caller's runUntil that the handle is now set.
        handle = stream.cancelHandle();
        started = true;
        // The piece is discarded; this read ends only with a piece, the end of the body or an
        // exception such as a cancel.
        co_await stream.readSome();
        co_return 0;
    }

    // Starts `request` and drops the stream without reading its body.
    static asio::awaitable<int> headOnly(std::shared_ptr<HTTPClient> client, HTTPRequest request) {
        auto stream = co_await client->start(std::move(request));
        // The stream is destroyed here with its body unread, which is the case
        // AStreamLeftUnreadClosesItsConnection checks.
        co_return stream.status();
    }
};

TEST_F(HTTPClientTest, SendsTheRequestAsGivenWithHostAndLength) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.status = 200, .body = "ok"}; });
    auto client = makeClient();
    // The fixture's request builds an HTTPRequest from a URL, a method and a body.
    auto post = request(server.url("/mcp?x=1"), "POST", R"({"a":1})");
    post.headers.add("Accept", "application/json, text/event-stream");
    post.headers.add("MCP-Session-Id", "abc");

    const auto response = await(client->fetch(post));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
    const auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.target, "/mcp?x=1");
    EXPECT_EQ(recorded.body, R"({"a":1})");
    // The Host value carries the port because the URL names one explicitly.
    EXPECT_EQ(recorded.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // 7 is the byte count of {"a":1}: two braces, two quotes, the letter a, a colon and the digit
    // 1.
    EXPECT_EQ(recorded.header("Content-Length"), "7");
    EXPECT_EQ(recorded.header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(recorded.header("MCP-Session-Id"), "abc");
    // The client adds no Accept-Encoding of its own.
    EXPECT_EQ(recorded.header("Accept-Encoding"), std::nullopt);
}

TEST_F(HTTPClientTest, ReturnsRedirectsAndErrorStatusesWithoutFollowingThem) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        if (request.target == "/old") {
            // A 307 with a Location is returned to the caller as a plain response.
            return Reply{.status = 307, .headers = {{"Location", "/new"}, {"Content-Type", "text/html"}}, .body = "moved"};
        }
        return Reply{.status = 500, .body = "no"};
    });
    auto client = makeClient();

    const auto redirected = await(client->fetch(request(server.url("/old"), "POST", "secret")));
    EXPECT_EQ(redirected.status, 307);
    // The lowercase lookup finds the field sent as Location, so header lookup ignores case.
    EXPECT_EQ(redirected.headers.get("location"), "/new");
    EXPECT_EQ(redirected.body, "moved");
    // Only one request is recorded, so the POST body was never resent to /new.
    EXPECT_EQ(server.requests().size(), 1u) << "the redirect was not followed";
}

TEST_F(HTTPClientTest, MergesRepeatedResponseFields) {
    ScriptedHTTPServer server([](const RecordedRequest&) {
        return Reply{.status = 401,
                     .headers = {{"WWW-Authenticate", "Basic realm=\"x\""}, {"www-authenticate", "Bearer realm=\"y\""}}};
    });
    auto client = makeClient();
    const auto response = await(client->fetch(request(server.url())));
    // The two fields differ only in case; they are merged into one value in arrival order, joined
    // by a comma and a space.
    EXPECT_EQ(response.headers.get("WWW-Authenticate"), "Basic realm=\"x\", Bearer realm=\"y\"");
}

TEST_F(HTTPClientTest, HandsOutEachPieceOfAStreamAsItArrives) {
    // The feed is shared with the server's handler, so the case decides when each body piece is
    // sent and when the body ends.
    const auto feed = std::make_shared<ChunkFeed>();
    ScriptedHTTPServer server([feed](const RecordedRequest&) {
        return Reply{.status = 200, .headers = {{"Content-Type", "text/event-stream"}}, .feed = feed};
    });
    auto client = makeClient();
    std::vector<std::string> seen;
    bool ended = false;
    // start runs readInto without waiting for it; seen and ended are locals of the case, which
    // outlive the coroutine because the case waits for it to finish.
    auto reading = start(readInto(client, request(server.url()), seen, ended));

    feed->push("data: 1\n\n");
    runUntil([&] { return seen.size() == 1; });
    EXPECT_EQ(seen[0], "data: 1\n\n");
    EXPECT_FALSE(ended) << "the first piece arrives before the body ends";
    feed->push("data: 2\n\n");
    // finish ends the body, so the next readSome returns empty and readInto completes.
    feed->finish();
    runUntil([&] { return reading->done; });
    EXPECT_EQ(seen, (std::vector<std::string>{"data: 1\n\n", "data: 2\n\n"}));
}

TEST_F(HTTPClientTest, SequentialRequestsShareOneConnection) {
    // Each reply echoes its request body, so every response can be matched to the request that
    // caused it.
    ScriptedHTTPServer server([](const RecordedRequest& request) { return Reply{.body = request.body}; });
    auto client = makeClient();
    for (int i = 0; i < 100; ++i) {
        const auto response = await(client->fetch(request(server.url(), "POST", std::to_string(i))));
        ASSERT_EQ(response.body, std::to_string(i));
    }
    // All 100 fetches run one after another, so each finds the previous connection idle and kept
    // alive.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

// Counts the connections it opens.
class CountingConnector final : public Connector {
public:
    asio::awaitable<boost::beast::tcp_stream> connect(asio::any_io_executor executor,
                                                      std::vector<asio::ip::tcp::endpoint> endpoints,
                                                      std::chrono::milliseconds timeout) override {
        // The count goes up before connecting, so an attempt that then fails is counted as well.
        ++opened;
        co_return co_await TCPConnector().connect(std::move(executor), std::move(endpoints), timeout);
    }

    int opened = 0;
};

// A server that made the client answer thousands of its requests at once once had it open a
// connection for each: a few are open per host, and the other requests wait their turn for one.
TEST_F(HTTPClientTest, KeepsAFewConnectionsPerHostAndQueuesTheRest) {
    constexpr int kRequests = 5;
    std::vector<std::shared_ptr<ChunkFeed>> feeds;
    for (int i = 0; i < kRequests; ++i) feeds.push_back(std::make_shared<ChunkFeed>());
    std::atomic<int> served = 0;
    // Each response takes the next feed in the order requests reach the handler; at throws if more
    // than kRequests arrive.
    ScriptedHTTPServer server([&](const RecordedRequest&) { return Reply{.feed = feeds.at(served++)}; });
    const auto connector = std::make_shared<CountingConnector>();
    auto client = makeClient({.maxConnectionsPerHost = 2,
                              .resolver = std::make_shared<testing::LoopbackResolver>(std::vector<std::string>{"127.0.0.1"}),
                              .connector = connector});
    std::vector<std::shared_ptr<Outcome<std::vector<std::string>>>> reads;
    for (int i = 0; i < kRequests; ++i) reads.push_back(start(pieces(client, request(server.url()))));
    // Only two requests reach the server: no feed has finished, so neither connection is freed for
    // the three queued ones.
    runUntil([&] { return server.requests().size() == 2; });
    // Everything that can run runs: a request that had no turn to wait would open its own now.
    io_.restart();
    io_.poll();
    EXPECT_EQ(connector->opened, 2);

    for (const auto& feed : feeds) {
        // Finishing every feed ends the first two bodies; each freed connection then serves a
        // queued request, and that request's feed is already finished.
        feed->push("x");
        feed->finish();
    }
    runUntil([&] {
        return std::all_of(reads.begin(), reads.end(), [](const auto& read) { return read->done; });
    });
    for (const auto& read : reads) {
        // error is checked first, because value is empty when the read failed.
        ASSERT_FALSE(read->error);
        EXPECT_EQ(*read->value, std::vector<std::string>{"x"});
    }
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kRequests));
    EXPECT_EQ(connector->opened, 2) << "a connection read to its end passes, kept alive, to the request waiting";
}

TEST_F(HTTPClientTest, AStreamLeftUnreadClosesItsConnection) {
    ScriptedHTTPServer server([](const RecordedRequest&) {
        // The body comes in two chunks 50 ms apart, so it is still open when headOnly drops its
        // stream.
        return Reply{.chunks = {"a", "b"}, .chunkDelay = std::chrono::milliseconds(50)};
    });
    auto client = makeClient();
    await(headOnly(client, request(server.url())));
    // The first connection was closed with its body unread, so this request needs a second one.
    await(pieces(client, request(server.url())));
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(HTTPClientTest, SendsAgainOnANewConnectionWhenTheServerClosedTheIdleOne) {
    // Keep-alive by default, yet the server closes right after the reply.
    ScriptedHTTPServer server([](const RecordedRequest&) {
        // The raw reply has no Connection: close, so the client keeps the connection, yet the
        // server closes it right after the reply.
        return Reply{.close = true, .raw = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    });
    auto client = makeClient();
    EXPECT_EQ(await(client->fetch(request(server.url()))).body, "ok");
    // Waits until the server has recorded the first request before the second fetch, so the second
    // fetch finds the closed connection in the pool.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(await(client->fetch(request(server.url()))).body, "ok");
    EXPECT_EQ(server.requests().size(), 2u);
    // The second fetch found the pooled connection dead and sent again on a new one without
    // failing: 2 requests, 2 connections.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(HTTPClientTest, AnIdleTimeoutEndsASilentExchangeButNotAStreamThatKeepsTalking) {
    // The gaps stay far under the timeout: a busy machine (the sanitizers, parallel tests) can
    // hold a chunk back by hundreds of milliseconds.
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // A 5 s delay before anything is sent, against the 300 ms timeout set below, gives
        // timedOut.
        if (request.target == "/silent") return Reply{.delay = std::chrono::seconds(5)};
        // 20 chunks 100 ms apart take about 2 s in all.
        return Reply{.chunks = std::vector<std::string>(20, "x"), .chunkDelay = std::chrono::milliseconds(100)};
    });
    auto client = makeClient();
    auto silent = request(server.url("/silent"));
    silent.timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(failure(client->fetch(silent)), Error::timedOut);

    // 2 s in all, but never 1 s without a byte.
    auto talking = request(server.url("/talking"));
    talking.timeout = std::chrono::seconds(1);
    std::string body;
    for (const auto& piece : await(pieces(client, talking))) body += piece;
    EXPECT_EQ(body, std::string(20, 'x')) << "the whole body, however its pieces came";
}

// A deadline bounds the exchange as a whole: a server that holds its head back, or drips its
// body, is given up on when the deadline passes, though no read waits the idle timeout.
TEST_F(HTTPClientTest, ADeadlineEndsTheWholeExchangeHoweverSteadilyBytesCome) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // /silent holds its head back for 20 s; /dripping sends 400 chunks 50 ms apart, also about
        // 20 s. Each gap is far under the 10-minute idle timeout, so only the deadline can end
        // either exchange.
        if (request.target == "/silent") return Reply{.delay = std::chrono::seconds(20)};
        return Reply{.chunks = std::vector<std::string>(400, "x"), .chunkDelay = std::chrono::milliseconds(50)};
    });
    auto client = makeClient();
    for (const std::string_view path : {"/silent", "/dripping"}) {
        SCOPED_TRACE(path);
        auto slow = request(server.url(std::string(path)));
        slow.timeout = std::chrono::minutes(10);
        const auto began = std::chrono::steady_clock::now();
        // The deadline is 300 ms away; the 5 s bound below allows for a slow machine while still
        // ruling out waiting for the 20 s replies.
        slow.deadline = began + std::chrono::milliseconds(300);
        const auto error = failure(client->fetch(slow));
        EXPECT_EQ(error, Error::timedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
    // Both requests reached the server, so both failures happened during an exchange that was
    // already under way.
    ASSERT_TRUE(server.waitForRequests(2));

    auto late = request(server.url("/dripping"));
    // A deadline already past fails the request before it is sent, so the server's count stays at
    // 2.
    late.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    EXPECT_EQ(failure(client->fetch(late)), Error::timedOut);
    EXPECT_EQ(server.requests().size(), 2u) << "a request past its deadline was sent";

    // A deadline that is not reached changes nothing.
    ScriptedHTTPServer quick([](const RecordedRequest&) { return Reply{.body = "ok"}; });
    auto timely = request(quick.url());
    timely.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    EXPECT_EQ(await(client->fetch(timely)).body, "ok");
}

TEST_F(HTTPClientTest, CancellingAStreamEndsTheReadUnderWayAtOnce) {
    const auto feed = std::make_shared<ChunkFeed>();
    ScriptedHTTPServer server([feed](const RecordedRequest&) { return Reply{.feed = feed}; });
    auto client = makeClient();
    CancelHandle handle;
    bool started = false;
    // The server sends no byte of the body and the request's own timeout lies far past the
    // wait's deadline: only the cancel can end the read in time, and it ends it as cancelled.
    auto silent = request(server.url());
    // Ten minutes is far past any runUntil wait, so a timeout cannot be what ends the read.
    silent.timeout = std::chrono::minutes(10);
    auto reading = start(readOnce(client, silent, handle, started));
    runUntil([&] { return started; });

    // Cancels from outside the coroutine while its readSome is pending.
    handle.cancel();
    runUntil([&] { return reading->done; });
    ASSERT_TRUE(reading->error);
    try {
        std::rethrow_exception(reading->error);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), Error::cancelled);
        // The error code's message text is also fixed as "cancelled".
        EXPECT_EQ(error.code().message(), "cancelled");
    }
}

TEST_F(HTTPClientTest, ShutdownCancelsEveryRequestAndRefusesNewOnes) {
    // The 5 s delay keeps both requests in flight when shutdown is called.
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.delay = std::chrono::seconds(5)}; });
    auto client = makeClient();
    auto first = start(client->fetch(request(server.url())));
    auto second = start(client->fetch(request(server.url())));
    // Waits until both requests reach the server, so shutdown cancels exchanges that have already
    // been sent.
    runUntil([&] { return server.requests().size() == 2; });
    client->shutdown();
    runUntil([&] { return first->done && second->done; });
    for (const auto& outcome : {first, second}) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), Error::cancelled);
        }
    }
    // After shutdown a new fetch fails at once with cancelled and is never sent, so the count
    // stays at 2.
    EXPECT_EQ(failure(client->fetch(request(server.url()))), Error::cancelled);
    EXPECT_EQ(server.requests().size(), 2u);
}

// A request waiting its turn for a connection ends with the shutdown, also while the request
// that holds the connection lingers: its stream is kept, unread, so its connection is never
// handed back to end the wait.
TEST_F(HTTPClientTest, ShutdownEndsARequestWaitingForAConnection) {
    const auto feed = std::make_shared<ChunkFeed>();
    ScriptedHTTPServer server([feed](const RecordedRequest&) { return Reply{.feed = feed}; });
    // One connection per host, so a second request must wait for the first to give its connection
    // back.
    auto client = makeClient({.maxConnectionsPerHost = 1});
    // holding's body is never fed or read, so its connection stays busy for the rest of the case.
    auto holding = await(client->start(request(server.url())));
    auto waiting = start(client->fetch(request(server.url())));
    // Everything that can run runs: the second request is queued for the one connection.
    io_.restart();
    io_.poll();
    ASSERT_FALSE(waiting->done);

    client->shutdown();
    runUntil([&] { return waiting->done; });
    ASSERT_TRUE(waiting->error) << "the waiting request succeeded";
    try {
        std::rethrow_exception(waiting->error);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), Error::cancelled);
    }
    // Shutdown also ends the held stream: its read fails as cancelled.
    EXPECT_EQ(failure(holding.readSome()), Error::cancelled);
    EXPECT_EQ(server.requests().size(), 1u) << "the waiting request was never sent";
}

TEST_F(HTTPClientTest, OversizedAnswersFailWithAClearError) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // With the limit of 99 set below, a Content-Length of 99 passes and 100 fails.
        if (request.target == "/length/99") return Reply{.body = std::string(99, 'x')};
        if (request.target == "/length/100") return Reply{.body = std::string(100, 'x')};
        // Chunked bodies are counted across chunks: 60 plus 39 is 99 and passes, while 60 plus 40
        // is 100 and fails.
        if (request.target == "/chunked/99") return Reply{.chunks = {std::string(60, 'x'), std::string(39, 'x')}};
        if (request.target == "/chunked/100") return Reply{.chunks = {std::string(60, 'x'), std::string(40, 'x')}};
        // A 2000-byte field is over the 1024-byte header limit, giving headerTooLarge.
        return Reply{.headers = {{"X-Big", std::string(2000, 'h')}}};
    });
    HTTPClientOptions options;
    options.maxBodyBytes = 99;
    options.maxHeaderBytes = 1024;
    auto client = makeClient(options);

    struct Case {
        const char* path;
        std::optional<Error> want;
    };
    for (const auto& [path, want] : {Case{"/length/99", std::nullopt}, Case{"/length/100", Error::bodyTooLarge},
                                     Case{"/chunked/99", std::nullopt}, Case{"/chunked/100", Error::bodyTooLarge},
                                     Case{"/header", Error::headerTooLarge}}) {
        SCOPED_TRACE(path);
        if (want) {
            EXPECT_EQ(failure(client->fetch(request(server.url(path)))), *want);
        } else {
            EXPECT_EQ(await(client->fetch(request(server.url(path)))).body.size(), 99u) << "exactly the limit";
        }
    }
}

// What the HTTP client fails with when the network fails, and nothing else, counts as a network
// failure: a server that can't be reached, or a connection that ends before the response does.
// The client's time-out and cancellation, and an answer it can't read, do not.
TEST_F(HTTPClientTest, TellsTheNetworksFailuresFromTheOthers) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // /closed closes with no bytes, /cut promises 10 body bytes and closes after 2, /slow
        // waits a minute, and /garbled sends a head that is not HTTP.
        if (request.target == "/closed") return Reply{.close = true, .raw = ""};
        if (request.target == "/cut") {
            return Reply{.close = true, .raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok"};
        }
        if (request.target == "/slow") return Reply{.delay = std::chrono::minutes(1)};
        if (request.target == "/garbled") return Reply{.close = true, .raw = "no HTTP here\r\n\r\n"};
        return Reply{.headers = {{"X-Big", std::string(2000, 'h')}}};
    });
    // A port nobody listens on: bound here, so that no other server takes it, and never listened.
    asio::ip::tcp::socket unheard(io_);
    unheard.open(asio::ip::tcp::v4());
    // Binding to port 0 takes a free port; with no listen, a connect to it fails.
    unheard.bind(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto closedPort = unheard.local_endpoint().port();
    HTTPClientOptions options;
    options.maxHeaderBytes = 1024;
    auto client = makeClient(options);
    // Only the slow row's time-out is meant to end its request: the others' lie far above their
    // work on a busy machine.
    const struct {
        std::string url;
        bool networkFailure;
        // A one-minute default, so only the slow row's 1 s timeout can fire.
        std::chrono::milliseconds timeout = std::chrono::minutes(1);
    } cases[] = {
        {server.url("/closed"), true},
        {server.url("/cut"), true},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", true},
        {server.url("/slow"), false, std::chrono::seconds(1)},
        {server.url("/garbled"), false},
        {server.url("/header"), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.url);
        auto made = request(row.url);
        made.timeout = row.timeout;
        const auto error = failure(client->fetch(std::move(made)));
        EXPECT_TRUE(error) << "the request succeeded";
        // Each row must fail, and isNetworkFailure must sort the failure into the row's class.
        EXPECT_EQ(isNetworkFailure(error), row.networkFailure) << error.message();
    }
    // Both the client's own cancel code and asio's operation_aborted are outside the network
    // class.
    EXPECT_FALSE(isNetworkFailure(make_error_code(Error::cancelled)));
    EXPECT_FALSE(isNetworkFailure(asio::error::operation_aborted));
}

// Connections come back to the pool as their responses end; it keeps as many per host as
// allowed and closes the rest, so the next round of requests opens only the difference.
TEST_F(HTTPClientTest, KeepsAtMostTheAllowedIdleConnectionsPerHost) {
    // Chunked, so that no body has ended with its head.
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.chunks = {"ok"}}; });
    // Three requests at once, each on its own connection, read to the end together.
    const auto round = [&](std::shared_ptr<HTTPClient> client) {
        std::vector<ResponseStream> streams;
        // All three streams are started before any is read, so each one holds its own connection.
        for (int i = 0; i < 3; ++i) streams.push_back(await(client->start(request(server.url()))));
        // readAll is given 100 as its bound, well above the 2-byte body.
        for (auto& stream : streams) EXPECT_EQ(await(stream.readAll(100)), "ok");
    };
    for (const std::size_t kept : {0u, 2u, 3u}) {
        SCOPED_TRACE(kept);
        const int before = server.connectionsAccepted();
        HTTPClientOptions options;
        options.maxIdleConnectionsPerHost = kept;
        auto client = makeClient(options);
        round(client);
        round(client);
        // The first round opens 3 connections and keeps kept of them; the second opens the rest.
        // kept 0 gives 6, 2 gives 4 and 3 gives 3.
        EXPECT_EQ(server.connectionsAccepted() - before, static_cast<int>(3 + 3 - kept));
        // Each kept value uses a fresh client, and counting starts from before, so earlier clients
        // do not affect the count.
        client->shutdown();
    }
}

TEST_F(HTTPClientTest, RefusesURLsItCannotSend) {
    auto client = makeClient();
    struct Case {
        const char* url;
        Error want;
    };
    for (const auto& [url, want] :
         {Case{"ftp://127.0.0.1/x", Error::unsupportedScheme}, Case{"http:/only/a/path", Error::invalidURL}}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failure(client->fetch(request(url))), want);
    }
}

TEST_F(HTTPClientTest, RefusesAHeaderHoldingCRLFOrNULBeforeWritingAnything) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.body = "ok"}; });
    auto client = makeClient();
    struct Case {
        const char* name;
        std::string field;
        std::string value;
    };
    const Case kCases[] = {
        {"CR LF in a value, smuggling a request",
         "MCP-Protocol-Version",
         "2025-06-18\r\n\r\nGET /smuggled/admin HTTP/1.1\r\nHost: x"},
        {"a lone LF in a value", "MCP-Session-Id", "s-1\nX-Injected: 1"},
        {"a lone CR in a value", "Last-Event-ID", "e-1\rX-Injected: 1"},
        {"NUL in a value", "MCP-Session-Id", std::string("s-1\0x", 5)},
        {"CR LF in a name", "X-A\r\nX-Injected", "1"},
        {"NUL in a name", std::string("X-A\0B", 5), "1"},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        auto post = request(server.url("/mcp"), "POST", "{}");
        // A valid header is added before the bad one, so a refusal must cover the whole request
        // and not just the bad field.
        post.headers.add("Authorization", "Bearer secret");
        post.headers.add(test.field, test.value);
        EXPECT_EQ(failure(client->fetch(post)), Error::unsafeHeader);
    }
    // No connection was accepted, so every bad header was refused before the client connected.
    EXPECT_EQ(server.connectionsAccepted(), 0) << "nothing was written";

    auto clean = request(server.url("/mcp"));
    // A tab inside a value is allowed and keeps the value as one field.
    clean.headers.add("MCP-Session-Id", "s-1\tstill one field");
    EXPECT_EQ(await(client->fetch(clean)).body, "ok") << "a tab is field text";
}

TEST_F(HTTPClientTest, ConnectsOnlyWhereItsResolverSays) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.body = "here"}; });
    // The resolver answers only for mcp.example.test, mapping it to loopback, and records each
    // name it is asked for.
    const auto resolver = std::make_shared<testing::LoopbackResolver>(std::vector<std::string>{"mcp.example.test"});
    HTTPClientOptions options;
    options.resolver = resolver;
    auto client = makeClient(options);
    const std::string port = std::to_string(server.port());

    EXPECT_EQ(await(client->fetch(request("http://mcp.example.test:" + port + "/"))).body, "here");
    // The Host field keeps the name from the URL, not the address it resolved to.
    EXPECT_EQ(server.requests().at(0).header("Host"), "mcp.example.test:" + port);

    // A name the resolver does not know fails with host_not_found and opens no connection.
    EXPECT_EQ(failure(client->fetch(request("http://elsewhere.example.test:" + port + "/"))),
              asio::error::host_not_found);
    EXPECT_EQ(resolver->asked(), (std::vector<std::string>{"mcp.example.test", "elsewhere.example.test"}));
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(HTTPClientTest, AnAddressCheckSeesTheAddressesBeforeAnyConnectionIsMade) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.body = "here"}; });
    HTTPClientOptions options;
    options.resolver = std::make_shared<testing::LoopbackResolver>(std::vector<std::string>{"mcp.example.test"});
    auto client = makeClient(options);
    const std::string url = "http://mcp.example.test:" + std::to_string(server.port()) + "/";

    std::vector<asio::ip::tcp::endpoint> seen;
    auto refused = request(url);
    // The check receives the resolved endpoints before connecting, and a throw from it refuses the
    // request.
    refused.addressCheck = [&](const std::vector<asio::ip::tcp::endpoint>& addresses) {
        seen = addresses;
        throw std::runtime_error("refused");
    };
    auto outcome = start(client->fetch(refused));
    runUntil([&] { return outcome->done; });
    // The exception thrown by the check becomes the fetch's error, with its type unchanged.
    EXPECT_THROW(std::rethrow_exception(outcome->error), std::runtime_error);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address(), asio::ip::make_address("127.0.0.1"));
    // The refused request opened no connection.
    EXPECT_EQ(server.connectionsAccepted(), 0);

    // A connection made without a check is not handed to a request that has one.
    EXPECT_EQ(await(client->fetch(request(url))).body, "here");
    int checks = 0;
    auto checked = request(url);
    checked.addressCheck = [&](const std::vector<asio::ip::tcp::endpoint>&) { ++checks; };
    // This fetch does not take the unchecked idle connection: it runs its check and opens a second
    // one.
    EXPECT_EQ(await(client->fetch(checked)).body, "here");
    // This fetch reuses the checked connection without checking again, so checks ends at 1 and
    // connections at 2.
    EXPECT_EQ(await(client->fetch(checked)).body, "here");
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

}  // namespace
}  // namespace net
