#include "mcp/client/client.hpp"

#include "tests/mcp/client/client_fixture.hpp"

#include "mcp/json/json.hpp"
#include "mcp/transport/network/network_transport.hpp"
#include "mcp/transport/network/tcp_connection.hpp"
#include "mcp/transport/stdio_transport.hpp"
#include "tests/mcp/transport/log_lines.hpp"
#include "tests/mcp/transport/pipe.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

// The client over the stream transports, stdio and the network, with the test playing a
// server that answers with what can't be taken as an answer. Every call ends, with the reason.

namespace mcp {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Descriptor = asio::posix::stream_descriptor;
using testing::errorText;

enum class Carrier { stdio, network };

constexpr Carrier kCarriers[] = {Carrier::stdio, Carrier::network};

const char* nameOf(Carrier carrier) { return carrier == Carrier::stdio ? "stdio" : "network"; }

// The longest line the client's transport takes.
constexpr std::size_t kLimit = std::size_t{1} << 20;

class ClientOverStreams : public testing::ClientFixture {
protected:
    // Makes a client, lets `prepare` register its handlers, and connects it over `carrier`,
    // playing the server's side of the handshake.
    void connectOver(Carrier carrier, const std::function<void(Client&)>& prepare = {}) {
        makeClient();
        if (prepare) prepare(*client_);
        buffer_.clear();
        std::shared_ptr<Transport> transport;
        if (carrier == Carrier::stdio) {
            toClient_.emplace();
            fromClient_.emplace();
            transport = StdioTransport::make(strand_, toClient_->readEnd(), fromClient_->writeEnd(), std::nullopt, kLimit);
            toPeer_.emplace(io_, ::dup(fromClient_->readEnd()));
            fromPeer_.emplace(io_, ::dup(toClient_->writeEnd()));
        } else {
            listen();
            transport = NetworkTransport::make(
                strand_, network::TCPConnection::dial("127.0.0.1", std::to_string(port_)), log_.logger(),
                NetworkTransport::HeartbeatConfiguration::disabled(),
                NetworkTransport::ReconnectionConfiguration::defaultConfiguration(),
                NetworkTransport::BufferConfiguration::defaultConfiguration(), kLimit);
        }
        const auto connecting = start(client_->connect(transport));
        if (carrier == Carrier::network) acceptPeer();
        const std::string id = await(idOfLineWith("\"initialize\""));
        await(write(R"({"jsonrpc":"2.0","id":)" + id +
                    R"(,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},)"
                    R"("serverInfo":{"name":"s","version":"1"}}})"
                    "\n"));
        runUntil([&] { return connecting->done; });
        ASSERT_FALSE(connecting->error) << errorText(*connecting);
    }

    void listen() {
        acceptor_.emplace(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port_ = acceptor_->local_endpoint().port();
    }

    // Takes the client's next connection as the peer's ends.
    void acceptPeer() {
        auto socket = await(acceptor_->async_accept(asio::use_awaitable));
        const int descriptor = socket.release();
        buffer_.clear();
        toPeer_.emplace(io_, descriptor);
        fromPeer_.emplace(io_, ::dup(descriptor));
    }

    // How many connections the network transport has made ready.
    long connectionsMade() const {
        const auto lines = log_.lines();
        return std::count(lines.begin(), lines.end(), "debug Network transport connected successfully");
    }

    // Closes the peer's ends: over the network, the connection.
    void closePeer() {
        boost::system::error_code ignored;
        if (toPeer_) toPeer_->close(ignored);
        if (fromPeer_) fromPeer_->close(ignored);
        if (writing_) runUntil([&] { return writing_->done; });
        writing_.reset();
        toPeer_.reset();
        fromPeer_.reset();
    }

    // The id (its JSON text) of the next line the client writes that holds `part`.
    asio::awaitable<std::string> idOfLineWith(std::string_view part) {
        while (true) {
            const std::string line = co_await readLine();
            if (line.find(part) != std::string::npos) co_return writeJSON(*parseJSON(line).objectValue()->find("id"));
        }
    }

    asio::awaitable<std::string> readLine() {
        const std::size_t end = co_await asio::async_read_until(*toPeer_, asio::dynamic_buffer(buffer_), '\n',
                                                                asio::use_awaitable);
        std::string line = buffer_.substr(0, end - 1);
        buffer_.erase(0, end);
        co_return line;
    }

    asio::awaitable<void> write(std::string bytes) {
        co_await asio::async_write(*fromPeer_, asio::buffer(bytes), asio::use_awaitable);
    }

    // Lists the tools and answers the call with `answer` of its id.
    std::string listToolsAnsweredWith(const std::function<std::string(const std::string&)>& answer) {
        const auto call = start(client_->listTools());
        const std::string id = await(idOfLineWith("\"tools/list\""));
        // A line that ends the connection is not read to its end: the write isn't awaited.
        writing_ = start(write(answer(id) + "\n"));
        runUntil([&] { return call->done; });
        EXPECT_TRUE(call->error) << "the call succeeded";
        return errorText(*call);
    }

    std::optional<testing::Pipe> toClient_;
    std::optional<testing::Pipe> fromClient_;
    std::optional<tcp::acceptor> acceptor_;
    unsigned short port_ = 0;
    // What the client wrote, read by the peer; and where the peer writes to the client.
    std::optional<Descriptor> toPeer_;
    std::optional<Descriptor> fromPeer_;
    std::string buffer_;
    std::shared_ptr<Outcome<void>> writing_;
    testing::LogLines log_;
};

// `depth` objects, each the only member of the one around it.
std::string nested(std::size_t depth) {
    std::string text;
    text.reserve(6 * depth + 2);
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "{}";
    text.append(depth, '}');
    return text;
}

const std::string kOverLimit = '"' + std::string(2 * kLimit, 'x') + '"';

// An answer that went unread (skipped past the limit, refused by the reader for its nesting,
// or with neither a result nor an error) left its call waiting for good over both transports.
// Now the call fails with the reason: at once when the answer's id can be found, and by the
// end of the connection when it can't.
TEST_F(ClientOverStreams, ACallWhoseAnswerCantBeTakenFailsWithTheReason) {
    const std::string tooDeep = "Internal error: Response could not be read: The given data was not valid JSON: ";
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> answer;
        std::string want;
    } kCases[] = {
        {"over the limit, id first",
         [](const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"tools":[],"pad":)" + kOverLimit + "}}"; },
         "Internal error: Response too large: more than 1048576 bytes"},
        {"over the limit, id last",
         [](const std::string& id) { return R"({"jsonrpc":"2.0","result":{"tools":[],"pad":)" + kOverLimit + R"(},"id":)" + id + "}"; },
         "Internal error: Client connection lost: Internal error: Message too large: a line of more than 1048576 "
         "bytes; the connection is closed"},
        {"a schema 600 deep",
         [](const std::string& id) {
             return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"tools":[{"name":"t","inputSchema":)" + nested(600) + "}]}}";
         },
         tooDeep + "too deep"},
        {"a schema 10,000 deep",
         [](const std::string& id) {
             return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"tools":[{"name":"t","inputSchema":)" + nested(10'000) + "}]}}";
         },
         tooDeep + "too deep"},
        {"100,000 deep, id last",
         [](const std::string& id) { return R"({"jsonrpc":"2.0","result":)" + nested(100'000) + R"(,"id":)" + id + "}"; },
         tooDeep + "too deep"},
        {"neither result nor error",
         [](const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + "}"; },
         "Internal error: Invalid response"},
        {"an error that is no error",
         [](const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":"no"})"; },
         "Internal error: Invalid response"},
    };
    for (const Carrier carrier : kCarriers) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(nameOf(carrier)) + ": " + c.name);
            connectOver(carrier);
            EXPECT_EQ(listToolsAnsweredWith(c.answer), c.want);
            await(client_->disconnect());
            closePeer();
        }
    }
}

// Over the network, a connection lost in the middle of an answer was dialled again, and the
// call it carried neither sent again nor failed: it waited for good. It fails now, and the new
// connection serves the calls made after it, without the lost one sent again.
TEST_F(ClientOverStreams, ACallWhoseConnectionIsLostFailsAndIsNotSentAgain) {
    connectOver(Carrier::network);
    const auto call = start(client_->listTools());
    const std::string id = await(idOfLineWith("\"tools/list\""));
    await(write(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"tools":[)"));
    closePeer();
    runUntil([&] { return call->done; });
    EXPECT_EQ(errorText(*call), "Internal error: Client connection lost: Connection closed");

    acceptPeer();
    runUntil([&] { return connectionsMade() == 2; });
    auto ping = start(client_->ping());
    // The first line on the new connection is the new call.
    const std::string line = await(readLine());
    ASSERT_NE(line.find("\"ping\""), std::string::npos) << line;
    await(write(R"({"jsonrpc":"2.0","id":)" + writeJSON(*parseJSON(line).objectValue()->find("id")) + R"(,"result":{}})" "\n"));
    runUntil([&] { return ping->done; });
    EXPECT_EQ(errorText(*ping), "");
}

// A client answered the server's ping with "Method not found" unless the program had added a
// handler itself; a server that pings to keep a session alive then dropped it. The client
// answers now, and a handler of the program's own takes its place.
TEST_F(ClientOverStreams, AnswersTheServersPing) {
    const struct {
        const char* name;
        bool ownHandler;
        Response<AnyMethod> want;
    } kCases[] = {
        {"no handler of the program's", false, {ID("s1"), Value(Value::Object{})}},
        {"the program's own handler", true, {ID("s1"), MCPError::internalError("busy")}},
    };
    for (const Carrier carrier : kCarriers) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(nameOf(carrier)) + ": " + c.name);
            int calls = 0;
            connectOver(carrier, [&](Client& client) {
                if (!c.ownHandler) return;
                client.withMethodHandler<Ping>([&calls](Empty) -> asio::awaitable<Empty> {
                    ++calls;
                    throw MCPError::internalError("busy");
                });
            });
            await(write(R"({"jsonrpc":"2.0","id":"s1","method":"ping"})" "\n"));
            std::string line;
            while (line.find(R"("s1")") == std::string::npos) line = await(readLine());
            EXPECT_EQ(decode<Response<AnyMethod>>(parseJSON(line)), c.want) << line;
            EXPECT_EQ(calls, c.ownHandler ? 1 : 0);
            await(client_->disconnect());
            closePeer();
        }
    }
}

}  // namespace
}  // namespace mcp
