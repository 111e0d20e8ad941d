#include "app/host/mcp_host.hpp"

#include "tests/app/host/host_fixture.hpp"

#include "mcp/json/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace app {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace app::testing;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Answers every request with 200 and the token it was given, and keeps what it was handed.
// HOLD requests are answered once the test lets them go (release), as tools that wait for the
// user would be; WAIT requests once their client has gone, as a look gives up its request then.
class RecordingServe {
public:
    MCPHost::Serve function() {
        return [this](mcp::HTTPRequest request, std::string token,
                      std::stop_token peerGone) -> asio::awaitable<mcp::HTTPResponse> {
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (request.method == "THROW") throw std::runtime_error("serving failed");
            // A request that takes as long as the test: a tool that waits for the user.
            if (request.method == "HANG") {
                asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
                co_await never.async_wait(asio::use_awaitable);
            }
            if (request.method == "HOLD") co_await held();
            if (request.method == "WAIT") co_await untilGone(peerGone);
            if (peerGone.stop_requested()) {
                const std::lock_guard lock(mutex_);
                ++toldGone_;
            }
            co_return mcp::HTTPResponse::Data{"token " + token, {{"Content-Type", "text/plain"}}};
        };
    }

    std::vector<mcp::HTTPRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    std::size_t requestCount() const {
        const std::lock_guard lock(mutex_);
        return requests_.size();
    }

    // toldGone: how many servings had been told that their client had gone by their end.
    int toldGone() const {
        const std::lock_guard lock(mutex_);
        return toldGone_;
    }

    // release: answers the HOLD requests waiting and those to come. Any thread.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        // Posted to each wait's strand, so it comes after the wait has begun.
        for (const auto& wait : holding_) asio::post(wait->get_executor(), [wait] { wait->cancel(); });
        holding_.clear();
    }

private:
    asio::awaitable<void> held() {
        auto wait = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                         asio::steady_timer::time_point::max());
        {
            const std::lock_guard lock(mutex_);
            if (released_) co_return;
            holding_.push_back(wait);
        }
        co_await wait->async_wait(asio::as_tuple(asio::use_awaitable));
    }

    // The stop is requested on the connection's strand, which this runs on: the wait ends
    // whether it had begun or not.
    asio::awaitable<void> untilGone(std::stop_token peerGone) {
        asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::hours(1));
        const std::stop_callback onGone(peerGone, [&wait] { wait.expires_at(asio::steady_timer::time_point::min()); });
        co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    }

    mutable std::mutex mutex_;
    int toldGone_ = 0;
    std::vector<mcp::HTTPRequest> requests_;
    bool released_ = false;
    std::vector<std::shared_ptr<asio::steady_timer>> holding_;
};

// How many of connections are answered 200 and closed before deadline.
int answeredBefore(std::vector<WireConnection>& connections, std::chrono::steady_clock::time_point deadline) {
    int answered = 0;
    for (auto& connection : connections) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto received = connection.receiveAll(std::max(left, 1ms));
        if (received.closed && parseReply(received.bytes).value_or(Reply{}).status == 200) ++answered;
    }
    return answered;
}

// Waits until serve has been handed count requests; false when it isn't within kLongWait.
bool handedOver(const RecordingServe& serve, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (serve.requestCount() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class MCPHostTest : public HostFixture {
protected:
    std::shared_ptr<MCPHost> startHost(HostLimits limits = {}) {
        auto host = makeHost(serve.function(), limits);
        start(*host);
        return host;
    }

    RecordingServe serve;
};

TEST_F(MCPHostTest, HandsOnTheRequestAsReadAndWritesTheAnswer) {
    auto host = startHost();
    ASSERT_TRUE(status.running().get());
    EXPECT_EQ(status.problem().get(), std::nullopt);

    const auto answer = reply("PUT  /mcp?a=%20  HTTP/1.1\r\nX-A: 1\r\ncontent-length: 4\r\n\r\nbodyEXTRA");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    const mcp::HTTPHeaders headers{{"Content-Type", "text/plain"},
                                   {"X-Vantor-MCP-Launch", host->launchID()},
                                   {"Content-Length", "54"},
                                   {"Connection", "close"}};
    EXPECT_EQ(answer.headers, headers);
    EXPECT_EQ(answer.body, "token " + std::string(kToken));

    const auto requests = serve.requests();
    ASSERT_EQ(requests.size(), 1u);
    const mcp::HTTPRequest expected{"PUT", {{"X-A", "1"}, {"content-length", "4"}}, "body", "/mcp?a=%20"};
    EXPECT_EQ(requests[0], expected);
}

TEST_F(MCPHostTest, ARequestFramedAmbiguouslyIsRefusedWithoutServing) {
    auto host = startHost();
    const struct {
        const char* request;
        const char* statusLine;
        const char* message;
    } kCases[] = {
        {"POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required", "Length Required: "},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: example.com\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request", "Bad Request: Send one Host header"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: +2\r\n\r\n{}", "HTTP/1.1 400 Bad Request",
         "Bad Request: Send the body's length in decimal digits"},
    };
    for (const auto& c : kCases) {
        const auto answer = reply(c.request);
        EXPECT_EQ(answer.statusLine, c.statusLine) << c.request;
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_EQ(answer.header("Connection"), "close");
        const auto body = mcp::parseJSON(answer.body);
        const auto error = *body.objectValue()->find("error");
        EXPECT_EQ(*error.objectValue()->find("code"), mcp::Value(-32600));
        EXPECT_THAT(*error.objectValue()->find("message")->stringValue(), HasSubstr(c.message)) << c.request;
    }
    EXPECT_TRUE(serve.requests().empty());
}

TEST_F(MCPHostTest, AServeThatFailsIsAnswered500) {
    auto host = startHost();
    const auto answer = reply("THROW / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Error");
    EXPECT_EQ(mcp::parseJSON(answer.body),
              mcp::parseJSON(R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal error: serving failed"},"id":null})"));
}

TEST_F(MCPHostTest, UnreadableRequestsAreClosedWithNothingWritten) {
    auto host = startHost();
    const struct {
        const char* name;
        std::string request;
    } kCases[] = {
        {"too long a body", "POST /mcp HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n{}"},
        {"one word", "POST\r\n\r\n"},
        {"head not UTF-8", "POST /\xc0\xaf HTTP/1.1\r\n\r\n"},
    };
    for (const auto& c : kCases) {
        const auto received = exchange(c.request);
        EXPECT_TRUE(received.closed) << c.name;
        EXPECT_EQ(received.bytes, "") << c.name;
    }

    // The peer stops sending before the head, or the body, is complete.
    const std::string partials[] = {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n", "POST /mcp HTTP/1.1\n\n",
                                    "POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345"};
    for (const auto& partial : partials) {
        const auto received = pump(std::async(std::launch::async, [to = port, partial] {
            WireConnection connection(to);
            connection.send(partial);
            connection.finishSending();
            return connection.receiveAll();
        }));
        EXPECT_TRUE(received.closed) << partial;
        EXPECT_EQ(received.bytes, "") << partial;
    }
    EXPECT_TRUE(serve.requests().empty());
}

TEST_F(MCPHostTest, ReadingIsBoundedInTime) {
    HostLimits limits;
    limits.headDeadline = 300ms;
    limits.readDeadline = 600ms;
    auto host = startHost(limits);

    const auto silent = pump(std::async(std::launch::async, [to = port] {
        const auto begin = std::chrono::steady_clock::now();
        WireConnection connection(to);
        auto received = connection.receiveAll(10s);
        return std::pair(received, std::chrono::steady_clock::now() - begin);
    }));
    EXPECT_TRUE(silent.first.closed);
    EXPECT_EQ(silent.first.bytes, "");
    EXPECT_LT(silent.second, 5s);

    // A head that trickles in, one byte every 25 ms, is cut off at the head deadline all the same:
    // the host closes while the client is still sending, long before the last byte (10 s on).
    // A deadline that restarted with every byte would let the whole head in.
    struct Trickled {
        std::size_t sent = 0;
        std::size_t headSize = 0;
        std::chrono::steady_clock::duration cutAfter{};
        WireConnection::Received received;
    };
    const auto trickle = pump(std::async(std::launch::async, [to = port] {
        Trickled trickled;
        const auto begin = std::chrono::steady_clock::now();
        WireConnection connection(to);
        const std::string head = "POST /mcp HTTP/1.1\r\nX-Padding: " + std::string(400, 'p');
        trickled.headSize = head.size();
        for (const char byte : head) {
            if (!connection.send(std::string_view(&byte, 1))) break;
            ++trickled.sent;
            std::this_thread::sleep_for(25ms);
        }
        trickled.cutAfter = std::chrono::steady_clock::now() - begin;
        trickled.received = connection.receiveAll(10s);
        return trickled;
    }));
    EXPECT_LT(trickle.sent, trickle.headSize) << "the host let the whole trickled head in, over "
                                              << std::chrono::duration_cast<std::chrono::milliseconds>(trickle.cutAfter).count()
                                              << " ms";
    EXPECT_LT(trickle.cutAfter, 5s) << "the head deadline is 300 ms";
    EXPECT_TRUE(trickle.received.closed);
    EXPECT_EQ(trickle.received.bytes, "");

    // A body that stops coming, or that trickles in, is given up at the whole request's deadline.
    const auto stalled = pump(std::async(std::launch::async, [to = port] {
        WireConnection connection(to);
        connection.send("POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\"");
        return connection.receiveAll(10s);
    }));
    EXPECT_TRUE(stalled.closed);
    EXPECT_EQ(stalled.bytes, "");
    const auto trickledBody = pump(std::async(std::launch::async, [to = port] {
        WireConnection connection(to);
        connection.send("POST /mcp HTTP/1.1\r\nContent-Length: 200\r\n\r\n");
        for (int byte = 0; byte < 200 && connection.send("x"); ++byte) std::this_thread::sleep_for(25ms);
        return connection.receiveAll(10s);
    }));
    EXPECT_TRUE(trickledBody.closed);
    EXPECT_EQ(trickledBody.bytes, "");
    EXPECT_TRUE(serve.requests().empty());
}

// A host busy with a burst of connections used to close one whose request had come in time
// but which it came to only after the head deadline: the request was lost with its bytes unread
// (mcp-remote reported "other side closed"). The deadline ends a wait, not the reading of what
// is already there.
TEST_F(MCPHostTest, ARequestThatCameInTimeIsReadEvenWhenTheHostComesToItLate) {
    HostLimits limits;
    limits.headDeadline = 2s;
    auto host = startHost(limits);

    const auto received = pump(std::async(std::launch::async, [this, to = port] {
        WireConnection connection(to);
        // Let the host take the connection and wait for its bytes (if it is too busy to, the
        // request is read at once later and the test shows nothing), then hold every host
        // thread while the request comes and the deadline passes, as a burst does.
        std::this_thread::sleep_for(200ms);
        std::promise<void> release;
        const auto released = release.get_future().share();
        std::latch holding(2);
        for (int thread = 0; thread < 2; ++thread) {
            asio::post(pool, [&holding, released] {
                holding.count_down();
                released.wait();
            });
        }
        holding.wait();
        connection.send("GET /late HTTP/1.1\r\n\r\n");
        std::this_thread::sleep_for(2500ms);
        release.set_value();
        return connection.receiveAll();
    }));
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(parseReply(received.bytes).value_or(Reply{}).status, 200) << received.bytes;
}

TEST_F(MCPHostTest, AtTheLimitTheOldestConnectionStillReadingMakesRoom) {
    HostLimits limits;
    limits.maxConnections = 2;
    auto host = startHost(limits);

    const auto outcome = pump(std::async(std::launch::async, [to = port] {
        WireConnection oldest(to);
        WireConnection older(to);
        // Give the host time to admit them in this order.
        std::this_thread::sleep_for(100ms);
        WireConnection newest(to);
        newest.send("GET /newest HTTP/1.1\r\n\r\n");
        auto served = newest.receiveAll();
        return std::pair(oldest.receiveAll(), served);
    }));
    EXPECT_TRUE(outcome.first.closed);
    EXPECT_EQ(outcome.first.bytes, "");
    EXPECT_EQ(parseReply(outcome.second.bytes).value_or(Reply{}).status, 200);
}

// At its limit, the host makes a connection whose peer has sent nothing give way before an older
// one whose request is on its way: its count of connections has to hear of the first bytes.
TEST_F(MCPHostTest, AtTheLimitIdleConnectionsGiveWayBeforeAnOlderOneWhoseRequestHasBegun) {
    constexpr int kIdle = 4;
    HostLimits limits;
    limits.maxConnections = 1 + kIdle;
    limits.giveWayAfter = 0s;
    auto host = startHost(limits);

    WireConnection begun(port);
    begun.send("GET /begun HTTP/1.1\r\n");
    // The host must have read the first bytes before the others come: on a busy machine its
    // reading thread may not have run yet, and then the connection is idle as far as it knows.
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (!begun.takenByHost() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(begun.takenByHost());
    std::vector<WireConnection> idle;
    for (int i = 0; i < kIdle; ++i) idle.emplace_back(port);
    WireConnection newest(port);
    newest.send("GET /newest HTTP/1.1\r\n\r\n");
    const auto newestAnswer = newest.receiveAll();
    EXPECT_EQ(parseReply(newestAnswer.bytes).value_or(Reply{}).status, 200);

    begun.send("\r\n");
    const auto begunAnswer = begun.receiveAll();
    EXPECT_TRUE(begunAnswer.closed);
    EXPECT_EQ(parseReply(begunAnswer.bytes).value_or(Reply{}).status, 200)
        << "the connection whose request had begun gave way to the newest one";
}

// A client that gives up on a request that takes long used to hold its place in the host for as
// long as the request took (its socket sat in CLOSE-WAIT): enough of them kept everyone out.
TEST_F(MCPHostTest, AClientThatLeavesWhileItsRequestIsServedFreesItsPlace) {
    HostLimits limits;
    limits.maxConnections = 2;
    auto host = startHost(limits);

    pump(std::async(std::launch::async, [to = port] {
        for (int i = 0; i < 4; ++i) {
            WireConnection leaving(to);
            leaving.send("HANG / HTTP/1.1\r\n\r\n");
        }
        return 0;
    }));
    std::optional<Reply> served;
    for (int attempt = 0; attempt < 200 && !served; ++attempt) {
        served = parseReply(exchange("GET / HTTP/1.1\r\n\r\n").bytes);
        if (!served) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

// A look whose client gave up used to stay on the user's screen: the serving never learnt that
// nobody waited for its answer any more.
TEST_F(MCPHostTest, AServingIsToldWhenItsClientLeavesAndOnlyThen) {
    auto host = startHost();
    {
        WireConnection leaving(port);
        leaving.send("WAIT / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(handedOver(serve, 1));
    }
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (serve.toldGone() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(serve.toldGone(), 1) << "the serving of a client that closed its connection";

    WireConnection staying(port);
    staying.send("HOLD / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(handedOver(serve, 2));
    serve.release();
    const auto received = staying.receiveAll();
    EXPECT_EQ(parseReply(received.bytes).value_or(Reply{}).status, 200);
    EXPECT_EQ(serve.toldGone(), 1) << "nothing is told of a client that stays for its answer";
}

// Before each request is served, the host polls the peers of those being served. A connection
// kept among them after its answer would be polled before every request for as long as the
// program runs, and keep what would have told its serving: the host's memory and the poll
// grew with every request. Nothing of an answered request's serving may stay with the host.
TEST_F(MCPHostTest, AnsweredConnectionsAreNoLongerPolled) {
    struct Served {
        std::mutex mutex;
        std::vector<std::stop_token> peerGone;
    };
    const auto served = std::make_shared<Served>();
    auto host = makeHost([served](mcp::HTTPRequest, std::string, std::stop_token peerGone)
                             -> asio::awaitable<mcp::HTTPResponse> {
        {
            const std::lock_guard lock(served->mutex);
            served->peerGone.push_back(std::move(peerGone));
        }
        co_return mcp::HTTPResponse::Data{"served", {}};
    });
    start(*host);

    constexpr int kRequests = 40;
    // One after another, and then many at once.
    for (int i = 0; i < kRequests / 2; ++i) ASSERT_EQ(reply("GET / HTTP/1.1\r\n\r\n").status, 200);
    std::vector<WireConnection> connections;
    for (int i = 0; i < kRequests / 2; ++i) {
        connections.emplace_back(port);
        connections.back().send("GET / HTTP/1.1\r\n\r\n");
    }
    EXPECT_EQ(answeredBefore(connections, std::chrono::steady_clock::now() + 60s), kRequests / 2);

    // A stop token can still be stopped for as long as anything holds its source.
    const auto stillHeld = [&] {
        const std::lock_guard lock(served->mutex);
        return std::count_if(served->peerGone.begin(), served->peerGone.end(),
                             [](const std::stop_token& token) { return token.stop_possible(); });
    };
    {
        const std::lock_guard lock(served->mutex);
        ASSERT_EQ(served->peerGone.size(), static_cast<std::size_t>(kRequests));
    }
    EXPECT_TRUE(waitUntil([&] { return stillHeld() == 0; }, 60s))
        << stillHeld() << " of " << kRequests << " answered requests are still held among the polled peers";
}

// Exactly as many connections as the host takes, all being served, are all served. The one
// beyond them used to be closed at once: it waits until one of them has been answered.
TEST_F(MCPHostTest, TheHostServesSixtyFourConnectionsAtOnceAndTheNextInTurn) {
    auto host = startHost();
    struct Outcome {
        std::size_t servedAtOnce = 0;
        WireConnection::Received beforeRoom;
        WireConnection::Received afterRoom;
    };
    const auto outcome = pump(std::async(std::launch::async, [this, to = port] {
        Outcome seen;
        std::vector<WireConnection> held;
        for (int i = 0; i < 64; ++i) {
            held.emplace_back(to);
            held.back().send("HANG /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
        }
        handedOver(serve, 64);
        seen.servedAtOnce = serve.requestCount();
        WireConnection next(to);
        next.send("GET /next HTTP/1.1\r\n\r\n");
        seen.beforeRoom = next.receiveAll(300ms);
        // Its client leaving ends one of the 64 and frees its place.
        held.pop_back();
        seen.afterRoom = next.receiveAll();
        return seen;
    }));
    EXPECT_EQ(outcome.servedAtOnce, 64u) << "requests being served at once";
    EXPECT_FALSE(outcome.beforeRoom.closed) << "the 65th connection was closed while all 64 were served";
    EXPECT_EQ(outcome.beforeRoom.bytes, "");
    EXPECT_TRUE(outcome.afterRoom.closed);
    EXPECT_EQ(parseReply(outcome.afterRoom.bytes).value_or(Reply{}).status, 200);
}

// Slow peers that never finish a request, each coming back a few times after the host has
// closed it (for giving way to a newer connection, or at its deadline), used to leave the host
// losing about half of a burst of requests that came after them. Then, with every place taken
// by a request being served, one idle connection and a burst wait in the listen queue: once the
// served ones are answered, the idle one gives way and the whole burst is answered.
TEST_F(MCPHostTest, ABurstAfterSlowPeersIsAnsweredWhole) {
    HostLimits limits;
    limits.maxConnections = 8;
    limits.headDeadline = 2s;
    limits.readDeadline = 3s;
    limits.giveWayAfter = 20ms;
    auto host = startHost(limits);

    constexpr int kSlowPeers = 24;
    constexpr int kVisits = 4;
    const std::string kSlowStarts[] = {
        "",
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-",
        "POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\"",
    };
    std::vector<std::future<int>> slowPeers;
    for (int peer = 0; peer < kSlowPeers; ++peer) {
        slowPeers.push_back(std::async(std::launch::async, [to = port, start = kSlowStarts[peer % 3]] {
            int closedByTheHost = 0;
            for (int visit = 0; visit < kVisits; ++visit) {
                WireConnection connection(to);
                connection.send(start);
                const auto received = connection.receiveAll();
                if (received.closed && received.bytes.empty()) ++closedByTheHost;
            }
            return closedByTheHost;
        }));
    }
    for (auto& peer : slowPeers) EXPECT_EQ(peer.get(), kVisits);
    EXPECT_TRUE(serve.requests().empty());

    constexpr int kBurst = 500;
    std::vector<WireConnection> holding;
    for (int i = 0; i < 8; ++i) {
        holding.emplace_back(port);
        holding.back().send("HOLD /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(handedOver(serve, 8));
    WireConnection idle(port);
    std::vector<WireConnection> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.emplace_back(port);
        burst.back().send("GET /burst/" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    serve.release();

    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    EXPECT_EQ(answeredBefore(holding, deadline), 8);
    EXPECT_EQ(answeredBefore(burst, deadline), kBurst);
    const auto idleEnd = idle.receiveAll();
    EXPECT_TRUE(idleEnd.closed);
    EXPECT_EQ(idleEnd.bytes, "");
}

// A client that sends each request on a connection of its own, all at once (as a widely used
// bridge does), used to have all but 64 of them refused. While every place is being served,
// the rest wait in the listen queue and are answered in turn.
TEST_F(MCPHostTest, ThreeThousandRequestsOnConnectionsOfTheirOwnAreAllAnswered) {
    constexpr int kRequests = 3000;
    // The client's descriptors and the host's, in this one process.
    constexpr rlim_t kDescriptors = kRequests + 512;
    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    if (descriptors.rlim_cur < kDescriptors) {
        if (descriptors.rlim_max < kDescriptors) GTEST_SKIP() << "the descriptor limit is " << descriptors.rlim_max;
        descriptors.rlim_cur = kDescriptors;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0);
    }
    std::ifstream queueFile("/proc/sys/net/core/somaxconn");
    int listenQueue = 0;
    if (!(queueFile >> listenQueue) || listenQueue < kRequests) {
        GTEST_SKIP() << "the system's listen queue holds " << listenQueue << " connections";
    }
    auto host = startHost();

    std::vector<WireConnection> connections;
    connections.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        connections.emplace_back(port);
        connections.back().send("HOLD /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(handedOver(serve, 64));
    serve.release();
    EXPECT_EQ(answeredBefore(connections, std::chrono::steady_clock::now() + kLongWait), kRequests);
    EXPECT_EQ(serve.requestCount(), static_cast<std::size_t>(kRequests));
}

TEST_F(MCPHostTest, ABodyOfTheLargestLengthIsServedWhole) {
    auto host = startHost();
    const std::string body(4 * 1024 * 1024, 'b');
    const auto answer = reply("POST /mcp HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n" + body);
    EXPECT_EQ(answer.status, 200);
    const auto requests = serve.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(MCPHostTest, BigRequestsPastTheLimitAreRefusedOnTheirHeadUntilOneIsAnswered) {
    HostLimits limits;
    limits.mostBigRequests = 1;
    auto host = startHost(limits);
    const std::string body(kBigRequestBytes, 'b');
    const auto big = [&body](std::string_view method) {
        return std::string(method) + " /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };

    WireConnection held(port);
    held.send(big("HOLD"));
    ASSERT_TRUE(handedOver(serve, 1));
    const auto refused = reply(big("POST"));
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(refused.header("Retry-After"), "1");
    EXPECT_THAT(refused.body, HasSubstr("Service Unavailable: Too many large requests at once"));
    const std::string justUnder(kBigRequestBytes - 1, 's');
    EXPECT_EQ(reply("POST /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(justUnder.size()) + "\r\n\r\n" +
                    justUnder)
                  .status,
              200)
        << "a request below the size counts for nothing";
    EXPECT_EQ(serve.requestCount(), 2u) << "the refused one was not served";

    serve.release();
    const auto answered = held.receiveAll();
    EXPECT_TRUE(answered.closed);
    EXPECT_EQ(parseReply(answered.bytes).value_or(Reply{}).status, 200);
    EXPECT_EQ(reply(big("POST")).status, 200) << "sent once the answer of the one held was read";
}

// A big request sent as soon as the answers to the earlier ones had been read was refused now
// and then: their places were given back only once their connections' coroutines were gone,
// a moment after their connections had closed.
TEST_F(MCPHostTest, ABigRequestSentAsSoonAsTheEarlierOnesAreAnsweredIsServed) {
    auto host = makeHost([](mcp::HTTPRequest, std::string, std::stop_token) -> asio::awaitable<mcp::HTTPResponse> {
        co_return mcp::HTTPResponse::Data{"served", {}};
    });
    start(*host);
    const std::string big = "POST /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(kBigRequestBytes) + "\r\n\r\n" +
                            std::string(kBigRequestBytes, 'b');

    for (int round = 0; round < 10; ++round) {
        std::vector<WireConnection> earlier;
        for (std::size_t i = 0; i < HostLimits{}.mostBigRequests; ++i) {
            earlier.emplace_back(port);
            earlier.back().send(big);
        }
        // Read to the connection's end, which comes once the host is done with each.
        for (auto& connection : earlier) {
            const auto answered = connection.receiveAll();
            ASSERT_TRUE(answered.closed) << "round " << round;
            ASSERT_EQ(parseReply(answered.bytes).value_or(Reply{}).status, 200) << "round " << round;
        }
        const auto next = testing::exchange(port, big);
        ASSERT_EQ(parseReply(next.bytes).value_or(Reply{}).statusLine, "HTTP/1.1 200 OK") << "round " << round;
    }
}

// A big request keeps its place while its serving goes on after its client has left: else
// clients that send big requests and leave at once could have any number of them served at the
// same time.
TEST_F(MCPHostTest, ABigRequestKeepsItsPlaceWhileItsServingGoesOnAfterItsClientLeft) {
    HostLimits limits;
    limits.mostBigRequests = 1;
    auto host = startHost(limits);
    const std::string body(kBigRequestBytes, 'b');
    const auto big = [&body](std::string_view method) {
        return std::string(method) + " /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };

    WireConnection leaving(port);
    leaving.send(big("HOLD"));
    ASSERT_TRUE(handedOver(serve, 1));
    leaving.finishSending();
    // The host closes the connection once it sees its client gone; the serving goes on.
    const auto left = leaving.receiveAll();
    EXPECT_TRUE(left.closed);
    EXPECT_EQ(left.bytes, "");
    EXPECT_EQ(reply(big("POST")).status, 503) << "while the serving of the request whose client left goes on";

    serve.release();
    // Its place is given back once its serving is over, on the connection's thread.
    int status = 0;
    EXPECT_TRUE(waitUntil([&] { return (status = reply(big("POST")).status) != 503; })) << "still refused";
    EXPECT_EQ(status, 200);
}

// A client that sent a big request and never read its answer held the request's place for as
// long as it stayed connected: the answer's write had no deadline, and the place came back
// only after it. With as many such clients as places, every later big request was refused.
TEST_F(MCPHostTest, AnAnswerNotTakenWithinTheWriteDeadlineGivesItsPlaceBack) {
    HostLimits limits;
    limits.mostBigRequests = 1;
    limits.writeDeadline = 300ms;
    // Far more than the two sides' socket buffers hold. The serving owns it: it may go on after
    // a test that fails has left.
    const auto answer = std::make_shared<const std::string>(32 << 20, 'a');
    auto host = makeHost(
        [answer](mcp::HTTPRequest, std::string, std::stop_token) -> asio::awaitable<mcp::HTTPResponse> {
            co_return mcp::HTTPResponse::Data{*answer, {}};
        },
        limits);
    start(*host);
    const std::string big = "POST /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(kBigRequestBytes) + "\r\n\r\n" +
                            std::string(kBigRequestBytes, 'b');

    WireConnection neverReads(port);
    neverReads.send(big);
    int status = 0;
    EXPECT_TRUE(waitUntil([&] { return (status = reply(big).status) == 200; }))
        << "a big request is still refused " << status;
    const auto taken = neverReads.receiveAll();
    EXPECT_TRUE(taken.closed) << "the connection is closed";
    EXPECT_LT(taken.bytes.size(), answer->size()) << "with the rest of the answer unwritten";
}

TEST_F(MCPHostTest, EveryAnswerOfAHostCarriesItsLaunchID) {
    auto first = startHost();
    auto second = makeHost(serve.function());
    EXPECT_THAT(first->launchID(), MatchesRegex(kLaunchPattern));
    EXPECT_NE(first->launchID(), second->launchID());
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").header("X-Vantor-MCP-Launch"), first->launchID());
    EXPECT_EQ(reply("THROW / HTTP/1.1\r\n\r\n").header("X-Vantor-MCP-Launch"), first->launchID());
}

TEST_F(MCPHostTest, APortTakenByAnotherProgramIsReportedAndTheNextStartRecovers) {
    auto host = makeHost(serve.function());
    {
        asio::io_context io;
        asio::ip::tcp::acceptor other(io, {asio::ip::address_v4::loopback(), port});
        start(*host);
        EXPECT_FALSE(status.running().get());
        EXPECT_EQ(status.problem().get(), "Port " + std::to_string(port) + ": Address already in use");
    }
    start(*host);
    EXPECT_TRUE(status.running().get());
    EXPECT_EQ(status.problem().get(), std::nullopt);
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(MCPHostTest, APortHeldAtTheStartIsListenedOnOnceItIsFree) {
    HostLimits limits;
    limits.firstListenRetry = 20ms;
    limits.longestListenRetry = 100ms;
    auto host = makeHost(serve.function(), limits);
    {
        asio::io_context io;
        asio::ip::tcp::acceptor other(io, {asio::ip::address_v4::loopback(), port});
        start(*host);
        EXPECT_FALSE(waitUntil([&] { return status.running().get(); }, 300ms)) << "the port is held";
        EXPECT_EQ(status.problem().get(), "Port " + std::to_string(port) + ": Address already in use");
    }
    ASSERT_TRUE(waitUntil([&] { return status.running().get(); }));
    EXPECT_EQ(status.problem().get(), std::nullopt);
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(MCPHostTest, ALaterStartOfTheProgramMakesTheHostTryItsPortAtOnce) {
    HostLimits limits;
    limits.firstListenRetry = std::chrono::hours(1);
    limits.longestListenRetry = std::chrono::hours(1);
    auto host = makeHost(serve.function(), limits);
    {
        asio::io_context io;
        asio::ip::tcp::acceptor other(io, {asio::ip::address_v4::loopback(), port});
        start(*host);
        ASSERT_FALSE(status.running().get());
        // Nothing to retry while the port is held: the host waits on.
        host->retryListeningNow();
        EXPECT_FALSE(waitUntil([&] { return status.running().get(); }, 200ms));
    }
    host->retryListeningNow();
    ASSERT_TRUE(waitUntil([&] { return status.running().get(); }));
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").status, 200);
}

// The host's sockets on port, listening and accepted, each with whether it is closed on exec.
struct HostSocket {
    bool listening = false;
    bool closedOnExec = false;
    friend bool operator==(const HostSocket&, const HostSocket&) = default;
};
std::vector<HostSocket> hostSockets(std::uint16_t port) {
    std::vector<HostSocket> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        const int fd = std::stoi(it->path().filename().string());
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port) {
            continue;
        }
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize);
        found.push_back({listening != 0, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
    }
    std::sort(found.begin(), found.end(), [](const HostSocket& a, const HostSocket& b) { return a.listening < b.listening; });
    return found;
}

// A program started for the user (xdg-open, a browser) inherits every descriptor that isn't
// closed on exec: it used to hold the port after the program had quit.
TEST_F(MCPHostTest, TheHostsSocketsAreClosedOnExec) {
    auto host = startHost();
    WireConnection waiting(port);
    ASSERT_TRUE(waitUntil([&] { return hostSockets(port).size() == 2; }))
        << "the listener and the connection it accepted: " << hostSockets(port).size() << " sockets";
    EXPECT_EQ(hostSockets(port), (std::vector<HostSocket>{{false, true}, {true, true}}));
    // The host still serves the connection.
    ASSERT_TRUE(waiting.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(parseReply(pump(std::async(std::launch::async, [&] { return waiting.receiveAll(); })).bytes)
                  .value_or(Reply{})
                  .status,
              200);
}

// Settings that can't be used used to stop the host for good: mended, they were never read
// again, however often the program was started.
TEST_F(MCPHostTest, SettingsThatCantBeUsedAreReadAgainOnceMended) {
    const struct {
        const char* name;
        std::chrono::milliseconds pause;
        bool startedAgain;
    } kCases[] = {
        {"after the pause", 20ms, false},
        {"at once when the program is started again", std::chrono::hours(1), true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HostLimits limits;
        limits.firstListenRetry = c.pause;
        limits.longestListenRetry = c.pause;
        auto host = makeHost(serve.function(), limits);
        settings.setString(setting::kPort, "abc");
        start(*host);
        ASSERT_EQ(status.problem().get(), "abc is not a valid port (use 1–65535).");
        if (c.startedAgain) {
            // Still broken: the host tries, fails as before, and waits on.
            host->retryListeningNow();
            EXPECT_FALSE(waitUntil([&] { return !status.problem().get(); }, 200ms));
            EXPECT_THROW(WireConnection{port}, std::runtime_error);
        }

        settings.setInt(setting::kPort, port);
        if (c.startedAgain) host->retryListeningNow();
        // The problem goes once the host listens; running may stay true from the case before.
        ASSERT_TRUE(waitUntil([&] { return !status.problem().get(); }));
        EXPECT_TRUE(status.running().get());
        EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").status, 200);
        // The next case's host listens on a port of its own.
        port = freePort();
    }
}

TEST_F(MCPHostTest, AnUnusablePortStopsTheHostWithoutFallingBack) {
    auto host = makeHost(serve.function());
    for (const std::string stored : {"70000", "65536", "-1", "47517x"}) {
        settings.setInt(setting::kPort, port);
        start(*host);
        ASSERT_TRUE(status.running().get());

        settings.setString(setting::kPort, stored);
        start(*host);
        EXPECT_FALSE(status.running().get()) << stored;
        EXPECT_EQ(status.problem().get(), stored + " is not a valid port (use 1–65535).");
        EXPECT_THROW(WireConnection{port}, std::runtime_error) << stored;
    }
}

TEST_F(MCPHostTest, TheFirstAndLastPortsAreTried) {
    auto host = makeHost(serve.function());
    for (const std::int64_t stored : {1LL, 65535LL}) {
        settings.setInt(setting::kPort, stored);
        start(*host);
        // Listening may fail there (the port is privileged or taken), but not for the number.
        const auto problem = status.problem().get().value_or("");
        EXPECT_EQ(problem.find("is not a valid port"), std::string::npos) << stored << ": " << problem;
    }
}

TEST_F(MCPHostTest, ARestartKeepsRunningAndServesWithTheNewToken) {
    auto host = startHost();
    start(*host);
    EXPECT_TRUE(status.running().get());
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").body, "token " + std::string(kToken));

    // A token changed in the settings counts from the next start on.
    settings.setString(setting::kToken, std::string(48, 'f'));
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").body, "token " + std::string(kToken));
    start(*host);
    EXPECT_TRUE(status.running().get());
    EXPECT_EQ(reply("GET / HTTP/1.1\r\n\r\n").body, "token " + std::string(48, 'f'));
}

TEST_F(MCPHostTest, AStoreThatCantMakeATokenIsReported) {
    platform::MemorySettings empty;
    empty.setInt(setting::kPort, port);
    auto host = MCPHost::make(pool.get_executor(), {main, status, empty, random, serve.function()});
    random.failNext();
    start(*host);
    EXPECT_FALSE(status.running().get());
    EXPECT_TRUE(status.problem().get().has_value());
    EXPECT_EQ(empty.getString(setting::kToken), std::nullopt);
    EXPECT_THROW(WireConnection{port}, std::runtime_error);
}

}  // namespace
}  // namespace app
