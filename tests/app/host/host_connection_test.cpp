#include "app/host/host_connection.hpp"

#include "tests/app/host/array_watch.hpp"
#include "tests/app/host/host_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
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

}  // namespace
}  // namespace app
