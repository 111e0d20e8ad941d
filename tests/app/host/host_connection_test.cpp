#include "app/host/host_connection.hpp"

#include "tests/app/host/array_watch.hpp"
#include "tests/app/host/host_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <cstddef>
#include <exception>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

namespace app {
namespace {

namespace asio = boost::asio;
using namespace app::testing;

// The most that one read asks of a connection: the size of a connection's read buffer.
constexpr std::size_t kReadBuffer = 65'536;

class HostConnectionTest : public HostFixture {};

// A connection holds no read buffer while it waits for its peer, whether the peer has sent
// nothing or its head is on its way: a 64 KiB buffer each, the thousands of idle connections
// that the host holds at once would cost it hundreds of MiB.
TEST_F(HostConnectionTest, AConnectionWaitingForItsPeerHoldsNoReadBuffer) {
    constexpr int kEach = 8;
    // Far beyond the waits below: a connection closed at its deadline holds nothing either.
    HostLimits limits;
    limits.headDeadline = std::chrono::minutes(1);
    limits.readDeadline = std::chrono::minutes(1);
    auto host = makeHost(
        [](mcp::HTTPRequest, std::string, std::stop_token) -> asio::awaitable<mcp::HTTPResponse> {
            co_return mcp::HTTPResponse::Data{"served", {}};
        },
        limits);
    start(*host);

    watchArrays(kReadBuffer);
    std::vector<WireConnection> waiting;
    for (int i = 0; i < kEach; ++i) {
        waiting.emplace_back(port);
        waiting.emplace_back(port).send("POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n");
    }
    // Each connection makes its buffer for its first read.
    ASSERT_TRUE(waitUntil([&] { return watchedArrays().made >= waiting.size(); }))
        << watchedArrays().made << " buffers made for " << waiting.size() << " connections";
    EXPECT_TRUE(waitUntil([] { return watchedArrays().alive == 0; }))
        << watchedArrays().alive << " buffers held by " << waiting.size() << " connections waiting for their peers";

    // They are read as before once their peers send.
    for (std::size_t i = 1; i < waiting.size(); i += 2) waiting[i].send("\r\n{}");
    for (std::size_t i = 1; i < waiting.size(); i += 2) {
        EXPECT_EQ(parseReply(waiting[i].receiveAll().bytes).value_or(Reply{}).status, 200) << "connection " << i;
    }
}

// ServedConnection: one connection accepted on the pool and handed to serveConnection with work
// whose done counts its calls.
class ServedConnection {
public:
    ServedConnection(asio::thread_pool& pool, ConnectionWork work) : acceptor_(pool, {asio::ip::address_v4::loopback(), 0}) {
        work.done = [done = done] { ++*done; };
        acceptor_.async_accept(asio::make_strand(pool), [work = std::move(work)](boost::system::error_code error,
                                                                                 asio::ip::tcp::socket socket) mutable {
            if (error) return;
            const auto executor = socket.get_executor();
            auto reading = ConnectionReading::make(executor, {});
            asio::co_spawn(executor, serveConnection(std::move(socket), std::move(work), std::move(reading)),
                           [](std::exception_ptr) {});
        });
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // Shared with the connection, which may outlive this.
    const std::shared_ptr<std::atomic<int>> done = std::make_shared<std::atomic<int>>(0);

private:
    asio::ip::tcp::acceptor acceptor_;
};

// The host gives a big request's place back when the connection calls done: a connection that
// never called it kept the place until its coroutine was gone, a moment after its peer had seen
// the end, and a request sent then could be refused.
TEST_F(HostConnectionTest, DoneRunsOnceBeforeThePeerSeesTheEndWhateverBecameOfTheRequest) {
    const auto serve = [](mcp::HTTPRequest request, std::stop_token peerGone) -> asio::awaitable<mcp::HTTPResponse> {
        if (request.method == "HOLD") {
            asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::minutes(1));
            const std::stop_callback onGone(peerGone, [&wait] { wait.expires_at(asio::steady_timer::time_point::min()); });
            co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        co_return mcp::HTTPResponse::Data{"served", {}};
    };
    const auto refuseAll = [](const mcp::HTTPRequest&, std::uint64_t) -> std::optional<mcp::HTTPResponse> {
        return mcp::HTTPResponse::Data{"refused", {}};
    };
    const bool finishes = true;
    const struct {
        std::string_view name;
        std::string request;
        bool refuse;
        bool peerFinishes;
    } kCases[] = {
        {"answered", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", false, finishes},
        {"refused on its head", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", true, finishes},
        // What the peer may still send after the refusal is read and dropped, for as long as
        // the reading may last: the place is given back before, not after.
        {"refused on its head, the body it announced never sent", "POST /mcp HTTP/1.1\r\nContent-Length: 100000\r\n\r\n",
         true, !finishes},
        {"unread: the peer closes within its head", "POST /mcp HTTP/1.1\r\n", false, finishes},
        {"its peer gone while it is served", "HOLD /mcp HTTP/1.1\r\n\r\n", false, finishes},
    };
    // Far beyond the test: only the peer ends a reading.
    HostLimits limits;
    limits.readDeadline = std::chrono::hours(1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ServedConnection served(pool, {limits, "LAUNCH", serve, c.refuse ? HeadCheck(refuseAll) : HeadCheck(), {}, {}});
        WireConnection peer(served.port());
        peer.send(c.request);
        if (c.peerFinishes) peer.finishSending();
        const auto received = peer.receiveAll();
        ASSERT_TRUE(received.closed);
        EXPECT_EQ(*served.done, 1) << "by the time the peer sees the end";
    }
}

// The deadline ends a wait for the peer, not the reading of what the peer sent in time. A host
// busy with many connections can come to a connection only after its deadline has passed, the
// request meanwhile in its socket: when the deadline's completion ran before the socket's, the
// request was dropped. Here the test runs the connection's turns itself: the deadline's first,
// then the request arrives, then the rest.
TEST_F(HostConnectionTest, ARequestInTheSocketIsReadEvenWhenTheDeadlinesCompletionRunsFirst) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    WireConnection peer(acceptor.local_endpoint().port());
    asio::ip::tcp::socket socket(asio::make_strand(io));
    acceptor.accept(socket);
    const int descriptor = socket.native_handle();

    bool waiting = false;
    bool served = false;
    const auto reading = ConnectionReading::make(socket.get_executor(), {[&waiting](bool now) { waiting = now; }, {}, {}});
    HostLimits limits;
    limits.headDeadline = std::chrono::minutes(1);
    const auto serve = [&served](mcp::HTTPRequest, std::stop_token) -> asio::awaitable<mcp::HTTPResponse> {
        served = true;
        co_return mcp::HTTPResponse::Data{"served", {}};
    };
    asio::co_spawn(socket.get_executor(),
                   serveConnection(std::move(socket), {limits, "LAUNCH", serve, {}, {}, {}}, reading),
                   [](std::exception_ptr) {});
    io.poll();
    ASSERT_TRUE(waiting) << "the connection waits for its peer and its deadline";

    // The deadline passes, and its completion runs, and nothing after it: the socket has
    // nothing to say yet.
    reading->deadline().expires_at(asio::steady_timer::time_point::min());
    ASSERT_EQ(io.poll_one(), 1u);
    ASSERT_TRUE(waiting) << "the wait ended before the request was there: nothing in this test shows then";

    ASSERT_TRUE(peer.send("POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"));
    pollfd entry{descriptor, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 20'000), 1) << "the request is in the host's socket";
    io.run_for(std::chrono::seconds(20));

    EXPECT_TRUE(served);
    EXPECT_EQ(parseReply(peer.receiveAll().bytes).value_or(Reply{}).body, "served");
}

}  // namespace
}  // namespace app
