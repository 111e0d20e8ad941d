#include "app/host/host_connection.hpp"

#include "tests/app/host/array_watch.hpp"
#include "tests/app/host/host_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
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
    const struct {
        std::string_view name;
        std::string request;
        bool refuse;
    } kCases[] = {
        {"answered", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", false},
        {"refused on its head", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", true},
        {"unread: the peer closes within its head", "POST /mcp HTTP/1.1\r\n", false},
        {"its peer gone while it is served", "HOLD /mcp HTTP/1.1\r\n\r\n", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ServedConnection served(pool, {HostLimits{}, "LAUNCH", serve, c.refuse ? HeadCheck(refuseAll) : HeadCheck(), {}, {}});
        WireConnection peer(served.port());
        peer.send(c.request);
        peer.finishSending();
        const auto received = peer.receiveAll();
        ASSERT_TRUE(received.closed);
        EXPECT_EQ(*served.done, 1) << "by the time the peer sees the end";
    }
}

}  // namespace
}  // namespace app
