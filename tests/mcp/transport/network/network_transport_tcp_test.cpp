// The network transport over real TCP connections to a peer listening on 127.0.0.1.

#include "mcp/transport/network/network_transport.hpp"
#include "mcp/transport/network/tcp_connection.hpp"

#include "tests/mcp/io_test_fixture.hpp"
#include "tests/mcp/transport/log_lines.hpp"
#include "tests/mcp/transport/message_text.hpp"

#include "mcp/protocol/envelopes.hpp"
#include "mcp/protocol/mcp_error.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace mcp {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// The same 12-byte heartbeat frame the reader tests use.
const std::string kHeartbeat("\xF0\x9F\x92\x93\xDC\x05\0\0\0\0\0\0", 12);

// The fixture holds a real acceptor on 127.0.0.1. The constructor listens on a free port and keeps
// it in port_, so a test can drop the acceptor and later listen again on the same port.
class NetworkTransportTCPTest : public testing::IOTestFixture {
protected:
    NetworkTransportTCPTest() { listen(0); }

    // Listens on 127.0.0.1 at `port` (0: any free port, kept for a later listen).
    void listen(unsigned short port) {
        // emplace() replaces any earlier acceptor, which lets listen() run again after
        // acceptor_.reset().
        acceptor_.emplace(io_);
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        acceptor_->open(endpoint.protocol());
        // reuse_address lets a second listen bind the port again while sockets of the old
        // connection may still hold it.
        acceptor_->set_option(tcp::acceptor::reuse_address(true));
        acceptor_->bind(endpoint);
        acceptor_->listen();
        // For port 0 the system picks the port; reading it back makes later dials and the second
        // listen use the same one.
        port_ = acceptor_->local_endpoint().port();
    }

    std::shared_ptr<NetworkTransport> makeTransport(
        NetworkTransport::ReconnectionConfiguration reconnection,
        NetworkTransport::HeartbeatConfiguration heartbeat = NetworkTransport::HeartbeatConfiguration::disabled()) {
        // dial() gives the transport a connection it can start again on each reconnection, unlike
        // accepted(), which wraps a socket given to it.
        return NetworkTransport::make(io_.get_executor(), network::TCPConnection::dial("127.0.0.1", std::to_string(port_)),
                                      log_.logger(), heartbeat, reconnection);
    }

    // Tests start this accept before connect() and then run until it is done, so the dialled
    // connection finds an accept waiting.
    asio::awaitable<tcp::socket> accept() { co_return co_await acceptor_->async_accept(asio::use_awaitable); }

    static asio::awaitable<void> write(tcp::socket& socket, std::string bytes) {
        co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
    }

    // True when `lines` holds each of `wanted` in this order, other lines between them.
    static bool inOrder(const Lines& lines, const Lines& wanted) {
        // One pass over lines, stepping through wanted at each match, so lines in between are
        // ignored but the order must hold; an empty wanted always gives true.
        auto next = wanted.begin();
        for (const auto& line : lines) {
            if (next != wanted.end() && line == *next) ++next;
        }
        return next == wanted.end();
    }

    std::optional<tcp::acceptor> acceptor_;
    unsigned short port_ = 0;
    testing::LogLines log_;
};

TEST_F(NetworkTransportTCPTest, DeliversAMessageWrittenRightAfterAHeartbeat) {
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled());
    auto accepted = start(accept());
    await(transport->connect());
    runUntil([&] { return accepted->done; });
    // The accepted socket is moved out, so the peer side lives until the end of the test.
    auto peer = std::move(*accepted->value);
    const std::string withMarker = "{\"jsonrpc\":\"2.0\",\"method\":\"note\",\"params\":{\"text\":\"\xF0\x9F\x92\x93 beats\"}}";
    // One write carries a heartbeat with no line feed before the first message, then a message
    // holding the marker bytes, and both messages must come through whole.
    await(write(peer, kHeartbeat + "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n" + withMarker + "\n"));
    auto stream = transport->receive();
    EXPECT_EQ(testing::textOf(await(stream->next())), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
    EXPECT_EQ(testing::textOf(await(stream->next())), withMarker);
    await(transport->disconnect());
}

TEST_F(NetworkTransportTCPTest, ServesAConnectionThatAListenerAccepted) {
    tcp::socket client(io_);
    auto accepted = start(accept());
    await(client.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), asio::use_awaitable));
    runUntil([&] { return accepted->done; });
    // The transport serves the server side of a connection the listener accepted; connect() then
    // only starts it on that socket.
    auto transport = NetworkTransport::make(io_.get_executor(), network::TCPConnection::accepted(std::move(*accepted->value)),
                                            log_.logger(), NetworkTransport::HeartbeatConfiguration::disabled(),
                                            NetworkTransport::ReconnectionConfiguration::disabled());
    await(transport->connect());
    await(write(client, "hello\n"));
    EXPECT_EQ(testing::textOf(await(transport->receive()->next())), "hello");
    await(transport->send("reply"));
    // The transport adds a line feed to each message it sends, so exactly six bytes are read back
    // for "reply".
    std::string reply(6, '\0');
    await([&]() -> asio::awaitable<void> { co_await asio::async_read(client, asio::buffer(reply), asio::use_awaitable); }());
    EXPECT_EQ(reply, "reply\n");
    await(transport->disconnect());
    // Nothing can dial an accepted connection again.
    EXPECT_THROW(await(transport->connect()), MCPError);
}

// The default reconnection configuration allows five attempts, as the "(1/5)" lines below show.
TEST_F(NetworkTransportTCPTest, ReconnectsToAPeerThatListensAgain) {
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
    auto accepted = start(accept());
    await(transport->connect());
    runUntil([&] { return accepted->done; });
    auto stream = transport->receive();
    {
        auto peer = std::move(*accepted->value);
        await(write(peer, "first\n"));
        EXPECT_EQ(testing::textOf(await(stream->next())), "first");
        // Dropping the acceptor here, and the peer socket at the end of this block, leaves the
        // transport with a closed connection and nothing listening.
        acceptor_.reset();
    }
    // The peer comes back 1.5 s later on the same port.
    asio::steady_timer away(io_, std::chrono::milliseconds(1500));
    // 1.5 s with the port closed, so the log shows an attempt refused before the one that
    // succeeds.
    await(away.async_wait(asio::use_awaitable));
    listen(port_);
    auto peer = await(accept());
    await(write(peer, "second\n"));
    EXPECT_EQ(testing::textOf(await(stream->next())), "second");
    // The log order: the loss is seen as a completion by the peer, an attempt right after it is
    // refused, the counted retry connects, and then "second" (6 bytes) arrives.
    EXPECT_TRUE(inOrder(log_.lines(), {
                                          "debug Network transport connected successfully",
                                          "debug Message received size=5",
                                          "trace Connection completed by peer",
                                          "error Receive error: [-32000] Connection closed",
                                          "warning Error during receive, attempting reconnection (1/5)...",
                                          "debug Connection preparing...",
                                          "error Connection failed: Connection refused",
                                          "debug Attempting reconnection (1/5)...",
                                          "debug Network transport connected successfully",
                                          "debug Message received size=6",
                                      }))
        << ::testing::PrintToString(log_.lines());
    await(transport->disconnect());
}

TEST_F(NetworkTransportTCPTest, EndsTheStreamWhenThePeerNeverComesBack) {
    // Two attempts at a multiplier of 1.0, as the "(1/2)" and "(2/2)" lines expected below count
    // them.
    auto transport = makeTransport({true, 2, 1.0});
    auto accepted = start(accept());
    await(transport->connect());
    runUntil([&] { return accepted->done; });
    auto stream = transport->receive();
    acceptor_.reset();
    // With both the listener and the accepted socket gone, the connection is lost and every
    // attempt is refused.
    accepted->value.reset();
    try {
        await(stream->next());
        ADD_FAILURE() << "the stream ended without an error";
    } catch (const boost::system::system_error& error) {
        // Once the attempts give up, the stream ends with the last attempt's system error, not
        // with an MCPError.
        EXPECT_EQ(error.code(), asio::error::connection_refused);
    }
    EXPECT_TRUE(inOrder(log_.lines(), {"warning Error during receive, attempting reconnection (1/2)...",
                                       "debug Attempting reconnection (1/2)...", "debug Attempting reconnection (2/2)...",
                                       "error Reconnection failed: Connection refused"}))
        << ::testing::PrintToString(log_.lines());
}

// A lost connection was dialled again, and the requests it had carried were neither sent
// again nor failed: their callers waited for good. Now each request still unanswered gets an
// error answer; one answered, or cancelled by its caller, gets none; nothing is sent again.
TEST_F(NetworkTransportTCPTest, ALostConnectionFailsTheRequestsItLeftUnanswered) {
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
    auto accepted = start(accept());
    await(transport->connect());
    runUntil([&] { return accepted->done; });
    auto stream = transport->receive();
    {
        auto peer = std::move(*accepted->value);
        for (const int id : {1, 2, 3}) {
            const std::string text = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call"})";
            // Each request is sent with its id and method, so the transport records it as awaiting
            // an answer; the notification then cancels id 2.
            await(transport->send(OutgoingMessage::request(text, ID(id), "tools/call")));
        }
        await(transport->send(OutgoingMessage::notification(
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})", "notifications/cancelled")));
        // The peer answers 1 and writes only the start of an answer to 3, with no line feed. It
        // leaves at the end of this block, so 3 stays unanswered and its partial line never
        // becomes a message.
        await(write(peer, R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n" R"({"jsonrpc":"2.0","id":3,"result":)"));
        EXPECT_EQ(testing::textOf(await(stream->next())), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    }
    // The next item on the stream is the error answer made for id 3; 1 was answered and 2 was
    // cancelled, so neither gets one.
    auto lost = await(stream->next());
    ASSERT_TRUE(lost);
    const auto answer = decode<Response<AnyMethod>>(std::move(*lost).value());
    EXPECT_EQ(answer.id, ID(3));
    ASSERT_NE(answer.error(), nullptr);
    // Closed or reset, as the peer left the requests unread.
    EXPECT_TRUE(answer.error()->errorDescription().starts_with("Internal error: Client connection lost: "))
        << answer.error()->errorDescription();

    // The acceptor was never reset in this test, so the transport's reconnection is accepted here.
    auto peer = await(accept());
    await(write(peer, "after\n"));
    EXPECT_EQ(testing::textOf(await(stream->next())), "after");
    // The new connection carries nothing of the old one.
    await(transport->send("next"));
    std::string received;
    // async_read_until stores everything it read into received, so the equality below also shows
    // that nothing came before "next".
    await([&]() -> asio::awaitable<void> {
        co_await asio::async_read_until(peer, asio::dynamic_buffer(received), '\n', asio::use_awaitable);
    }());
    EXPECT_EQ(received, "next\n");
    await(transport->disconnect());
}

TEST_F(NetworkTransportTCPTest, SendsHeartbeatsAtTheConfiguredInterval) {
    // Heartbeats enabled with a 0.2 s interval; the first is still expected only after about a
    // second.
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled(), {true, 0.2});
    auto accepted = start(accept());
    const auto connected = Clock::now();
    await(transport->connect());
    runUntil([&] { return accepted->done; });
    auto peer = std::move(*accepted->value);
    std::vector<Clock::time_point> arrivals;
    for (int i = 0; i < 3; ++i) {
        // A heartbeat frame is 12 bytes, so reads of exactly 12 bytes take one frame each.
        std::string frame(12, '\0');
        await([&]() -> asio::awaitable<void> {
            co_await asio::async_read(peer, asio::buffer(frame), asio::use_awaitable);
        }());
        arrivals.push_back(Clock::now());
        // Heartbeat::from() gives a false result for bytes that are not a heartbeat frame.
        EXPECT_TRUE(NetworkTransport::Heartbeat::from(frame)) << "not a heartbeat frame";
    }
    EXPECT_GE(arrivals[0] - connected, std::chrono::milliseconds(900)) << "the first heartbeat waits a second";
    // 150 ms is below the 200 ms interval, leaving room for timer and scheduling jitter.
    EXPECT_GE(arrivals[2] - arrivals[1], std::chrono::milliseconds(150));
    await(transport->disconnect());
}

}  // namespace
}  // namespace mcp
