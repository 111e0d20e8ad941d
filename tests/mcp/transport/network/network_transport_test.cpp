/*
 * Tests NetworkTransport against ScriptedConnection, whose start scripts, send errors, held sends
 * and delivered reads the tests set, and which counts starts, cancels and receives and records
 * each write. Each test connects, then drives sends and the receive stream while the fixture runs
 * the io_context. It checks results through log lines, the connection's counters and the answers
 * that appear on the stream. The cases cover connecting through states, retries and cancellation,
 * sending, heartbeats both ways, reconnection after a loss seen by send or by receive,
 * backpressure, overlong lines, release of the reader's memory, and the transport's lifetime.
 */
#include "mcp/transport/network/network_transport.hpp"

#include "tests/mcp/io_test_fixture.hpp"
#include "tests/mcp/transport/log_lines.hpp"
#include "tests/mcp/transport/message_text.hpp"
#include "tests/mcp/transport/network/scripted_connection.hpp"

#include "mcp/json/json.hpp"
#include "mcp/protocol/envelopes.hpp"
#include "mcp/protocol/mcp_error.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mcp {
namespace {

using Lines = std::vector<std::string>;
using testing::ScriptedConnection;
using Kind = network::ConnectionState::Kind;

// Shared error codes; kRefused scripts failed starts and kReset scripts failed sends and receives.
const boost::system::error_code kRefused = boost::asio::error::connection_refused;
const boost::system::error_code kReset = boost::asio::error::connection_reset;
// The same 12-byte heartbeat frame the reader and TCP tests use.
const std::string kHeartbeat("\xF0\x9F\x92\x93\xDC\x05\0\0\0\0\0\0", 12);

// connection_ starts with a default ScriptedConnection, and table tests replace it per row;
// TearDown() cancels whichever one is current.
class NetworkTransportTest : public testing::IOTestFixture {
protected:
    // A read still waiting on the scripted connection holds its coroutine outside the
    // io_context, which can't free it: end it, as a closing socket would.
    void TearDown() override {
        connection_->cancel();
        runReady();
    }

    std::shared_ptr<NetworkTransport> makeTransport(
        NetworkTransport::ReconnectionConfiguration reconnection = NetworkTransport::ReconnectionConfiguration::disabled(),
        NetworkTransport::HeartbeatConfiguration heartbeat = NetworkTransport::HeartbeatConfiguration::disabled(),
        NetworkTransport::BufferConfiguration buffer = NetworkTransport::BufferConfiguration::defaultConfiguration(),
        std::size_t maxLineBytes = LineFramer::kDefaultMaxLineBytes) {
        // The test keeps connection_ to script and inspect it while the transport uses it;
        // maxLineBytes defaults to LineFramer's own limit.
        return NetworkTransport::make(io_.get_executor(), connection_, log_.logger(), heartbeat, reconnection, buffer,
                                      maxLineBytes);
    }

    // Sends a request of id `id`, which the transport then awaits an answer to.
    void sendRequest(NetworkTransport& transport, int id) {
        const std::string text = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call"})";
        // A request carries its id and method, so the transport records it as awaiting an answer;
        // the text goes out as it is.
        await(transport.send(OutgoingMessage::request(text, ID(id), "tools/call")));
    }

    // What `operation` throws, as its description (an MCPError's debug description, a system
    // error's message), or "none".
    std::string failureOf(boost::asio::awaitable<void> operation) {
        // Only MCPError and system_error are caught; any other exception escapes and fails the
        // test.
        try {
            await(std::move(operation));
        } catch (const MCPError& error) {
            // A debug description reads like "[-32603] Internal error: ...", the form the expected
            // strings use.
            return error.debugDescription();
        } catch (const boost::system::system_error& error) {
            return error.code().message();
        }
        return "none";
    }

    // The log lines that contain `part`.
    Lines linesWith(std::string_view part) const {
        Lines found;
        for (const auto& line : log_.lines()) {
            if (line.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    std::shared_ptr<ScriptedConnection> connection_ = std::make_shared<ScriptedConnection>();
    testing::LogLines log_;
};

// Connecting

TEST_F(NetworkTransportTest, ConnectsThroughTheStatesItIsTold) {
    // One start script: waiting with a network error, then preparing, then ready; the first two
    // are logged at debug.
    connection_->startScripts = {{{Kind::waiting, boost::asio::error::network_unreachable}, {Kind::preparing, {}},
                                  ScriptedConnection::ready()}};
    auto transport = makeTransport();
    EXPECT_EQ(transport->logger().label(), "test");
    await(transport->connect());
    // A second connect() on a connected transport starts nothing, so starts stays 1.
    await(transport->connect());
    EXPECT_EQ(connection_->starts, 1U);
    EXPECT_EQ(log_.lines(), (Lines{"debug Connection waiting: Network is unreachable", "debug Connection preparing...",
                                   "debug Network transport connected successfully"}));
    // Made without a logger, the transport logs under the label "mcp.transport.network" instead of
    // the test logger's "test".
    EXPECT_EQ(NetworkTransport::make(io_.get_executor(), connection_)->logger().label(), "mcp.transport.network");
}

TEST_F(NetworkTransportTest, FailsWithTheLastAttemptsError) {
    const struct {
        std::string_view name;
        NetworkTransport::ReconnectionConfiguration reconnection;
        network::ConnectionState state;
        std::string want;
        std::size_t starts;
        Lines reconnectionLines;
    } cases[] = {
        {"retried, then given up", {true, 2, 1.0}, ScriptedConnection::failed(kRefused), "Connection refused", 3,
         {"debug Attempting reconnection (1/2)...", "debug Attempting reconnection (2/2)..."}},
        {"a multiplier that makes no sense waits no longer", {true, 2, std::nan("")}, ScriptedConnection::failed(kRefused),
         "Connection refused", 3,
         {"debug Attempting reconnection (1/2)...", "debug Attempting reconnection (2/2)..."}},
        {"not retried", NetworkTransport::ReconnectionConfiguration::disabled(), ScriptedConnection::failed(kRefused),
         "Connection refused", 1, {}},
        {"cancelled", NetworkTransport::ReconnectionConfiguration::disabled(), {Kind::cancelled, {}},
         "[-32603] Internal error: Connection cancelled", 1, {}},
        {"no attempt allowed", {true, -1, 1.5}, ScriptedConnection::ready(),
         "[-32603] Internal error: Failed to connect after 0 attempts", 0, {}},
    };
    // Each row gets a fresh connection and log. starts counts every start: 3 is the first attempt
    // and two retries, a scripted cancelled state fails as an MCPError with one start, and a
    // negative count fails with "0 attempts" before any start.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        log_.clear();
        connection_ = std::make_shared<ScriptedConnection>(std::vector<std::vector<network::ConnectionState>>{{row.state}});
        auto transport = makeTransport(row.reconnection);
        // The NaN multiplier row must also end with three starts, so a nonsensical multiplier
        // cannot make the waits longer.
        EXPECT_EQ(failureOf(transport->connect()), row.want);
        EXPECT_EQ(connection_->starts, row.starts);
        EXPECT_EQ(linesWith("Attempting"), row.reconnectionLines);
        EXPECT_FALSE(transport->receive()->isFinished()) << "a failed connect leaves the stream open";
    }
}

TEST_F(NetworkTransportTest, CancelledConnectFails) {
    connection_->startScripts = {{{Kind::preparing, {}}}};
    auto transport = makeTransport();
    // The cancellation slot is bound to the spawned connect(), so the signal reaches the wait for
    // the connection's readiness.
    boost::asio::cancellation_signal signal;
    std::exception_ptr failure;
    bool done = false;
    boost::asio::co_spawn(io_, transport->connect(),
                          boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error) {
                              failure = error;
                              done = true;
                          }));
    // The signal is emitted only after the preparing state is logged, so the connect is cancelled
    // while the connection is half made.
    runUntil([&] { return !linesWith("preparing").empty(); });
    signal.emit(boost::asio::cancellation_type::terminal);
    runUntil([&] { return done; });
    ASSERT_TRUE(failure) << "a cancelled connect reported success";
    // Cancellation through the slot fails as a system_error, not as the MCPError a scripted
    // cancelled state gives.
    EXPECT_THROW(std::rethrow_exception(failure), boost::system::system_error);
    EXPECT_GE(connection_->cancels, 1U) << "the half-made connection was left running";
}

TEST_F(NetworkTransportTest, DisconnectStopsRetries) {
    connection_->startScripts = {{ScriptedConnection::failed(kRefused)}};
    // Five attempts and a multiplier of 10.0. The "(1/5)" line is logged before the retry's start,
    // since starts is still 1 once the disconnect has ended the wait.
    auto transport = makeTransport({true, 5, 10.0});
    auto connecting = start(transport->connect());
    runUntil([&] { return !linesWith("Attempting reconnection (1/5)").empty(); });
    await(transport->disconnect());
    runUntil([&] { return connecting->done; });
    EXPECT_TRUE(connecting->error);
    EXPECT_EQ(connection_->starts, 1U) << "a retry ran after the disconnect";
    // After the disconnect the stream ends quietly: next() gives nullopt, not an error.
    EXPECT_EQ(await(transport->receive()->next()), std::nullopt);
}

TEST_F(NetworkTransportTest, DisconnectsOnlyWhatIsConnected) {
    auto transport = makeTransport();
    // A disconnect before any connect does nothing: the stream stays open and nothing is logged.
    await(transport->disconnect());
    EXPECT_FALSE(transport->receive()->isFinished());
    EXPECT_EQ(log_.lines(), Lines{});

    await(transport->connect());
    await(transport->disconnect());
    EXPECT_EQ(await(transport->receive()->next()), std::nullopt);
    EXPECT_EQ(failureOf(transport->send("x")), "[-32603] Internal error: Transport not connected");
    // The receive loop logs its stop after disconnect() returns, so the test runs until that line
    // appears.
    runUntil([&] { return !linesWith("Receive loop stopping normally").empty(); });
    EXPECT_EQ(log_.lines(), (Lines{"debug Network transport connected successfully", "debug Network transport disconnected",
                                   "debug Receive loop stopping normally"}));
}

// Sending

TEST_F(NetworkTransportTest, SendsEachMessageWithALineFeedInOneWrite) {
    auto transport = makeTransport();
    // A send before connect() fails as not connected instead of being queued.
    EXPECT_EQ(failureOf(transport->send("early")), "[-32603] Internal error: Transport not connected");
    await(transport->connect());
    await(transport->send("1234567"));
    await(transport->send(""));
    // Each send is one write of the text and a '\n'; the empty message is written as a lone line
    // feed.
    EXPECT_EQ(connection_->sent, (Lines{"1234567\n", "\n"}));
}

TEST_F(NetworkTransportTest, ReconnectsAfterASendFindsTheConnectionReset) {
    const struct {
        std::string_view name;
        boost::system::error_code error;
        bool reconnects;
    } cases[] = {
        {"reset", kReset, true},
        {"not connected", boost::asio::error::not_connected, true},
        {"broken pipe", boost::asio::error::broken_pipe, false},
    };
    // Reset and not_connected make the send log that the connection appears broken and start a
    // reconnection; broken_pipe only fails that send.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        log_.clear();
        connection_ = std::make_shared<ScriptedConnection>();
        connection_->sendErrors = {row.error};
        auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
        await(transport->connect());
        EXPECT_EQ(failureOf(transport->send("x")), "[-32603] Internal error: Send error: " + row.error.message());
        EXPECT_EQ(linesWith("appears broken").size(), row.reconnects ? 1U : 0U);
        if (row.reconnects) {
            // starts reaching 2 shows the reconnection ran, and the second success line shows it
            // ended before the next send.
            runUntil([&] { return connection_->starts == 2; });
            runUntil([&] { return !linesWith("connected successfully").empty() && linesWith("connected successfully").size() == 2; });
            await(transport->send("after"));
            EXPECT_EQ(connection_->sent.back(), "after\n");
        }
        await(transport->disconnect());
    }
}

// A send that found the connection broken started a reconnection and failed no other call: the
// receive side, seeing the reconnection under way, left the calls sent on the lost connection
// to it, and they waited for good. Each now fails; the failed send's own call learns of it from
// the send, and nothing is sent again.
TEST_F(NetworkTransportTest, ASendThatFindsTheConnectionBrokenFailsTheCallsSentOnIt) {
    // The first two sends succeed and the third finds the connection reset.
    connection_->sendErrors = {{}, {}, kReset};
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
    await(transport->connect());
    auto stream = transport->receive();
    sendRequest(*transport, 1);
    sendRequest(*transport, 2);
    connection_->deliver(std::string(R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n"));
    // Answering 1 leaves only 2 awaiting an answer when the third send fails.
    EXPECT_EQ(testing::textOf(await(stream->next())), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(failureOf(transport->send(OutgoingMessage::request(R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})",
                                                                 ID(3), "tools/call"))),
              "[-32603] Internal error: Send error: " + kReset.message());

    // size() counts items already queued without awaiting them, so the error answer for 2 must be
    // there as soon as the failing send returns.
    ASSERT_EQ(stream->size(), 1U) << "the call sent on the lost connection was not failed";
    const auto answer = decode<Response<AnyMethod>>(std::move(*await(stream->next())).value());
    EXPECT_EQ(answer.id, ID(2));
    ASSERT_NE(answer.error(), nullptr);
    // The description nests the send's error, so the caller of 2 learns why its connection was
    // lost.
    EXPECT_EQ(answer.error()->errorDescription(),
              "Internal error: Client connection lost: Internal error: Send error: " + kReset.message());

    runUntil([&] { return linesWith("connected successfully").size() == 2; });
    // Once the reconnection has ended, sent still holds three writes: nothing was written again on
    // the new connection.
    EXPECT_EQ(connection_->sent.size(), 3U) << "a call was sent again";
    EXPECT_EQ(stream->size(), 0U);
    await(transport->disconnect());
}

// Receiving

TEST_F(NetworkTransportTest, DeliversLinesAndSkipsHeartbeats) {
    // The buffer configuration {100} reaches the connection as the maximum asked of a receive,
    // which it records as lastMaximum.
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled(),
                                   NetworkTransport::HeartbeatConfiguration::disabled(), {100});
    await(transport->connect());
    auto stream = transport->receive();
    // The reads split "c" from its line feed and carry a heartbeat alone and a heartbeat followed
    // by a message; only the four messages reach the stream.
    for (const std::string& chunk : {std::string("a\nb\n"), std::string("c"), std::string("\n"), kHeartbeat,
                                    kHeartbeat + "{\"id\":1}\n"}) {
        connection_->deliver(chunk);
    }
    Lines messages;
    for (int i = 0; i < 4; ++i) messages.push_back(await(stream->next())->text());
    EXPECT_EQ(messages, (Lines{"a", "b", "c", "{\"id\":1}"}));
    EXPECT_EQ(connection_->lastMaximum, 100U);
    EXPECT_EQ(linesWith("heartbeat"), (Lines{"trace Received heartbeat from peer", "trace Received heartbeat from peer"}));
    // Each heartbeat's timestamp is logged, and the two kHeartbeat frames give the same time.
    EXPECT_EQ(linesWith("Heartbeat timestamp"), (Lines{"trace Heartbeat timestamp: 2001-01-01 00:00:01 +0000",
                                                       "trace Heartbeat timestamp: 2001-01-01 00:00:01 +0000"}));
    // The logged size is the message's length in bytes: 8 for {"id":1}.
    EXPECT_EQ(linesWith("Message received"), (Lines{"debug Message received size=1", "debug Message received size=1",
                                                    "debug Message received size=1", "debug Message received size=8"}));
    await(transport->disconnect());
}

// Only a message of more than a megabyte leaves the reader room to give back, and giving it back
// before the message is copied out would read freed memory; the message after it, in the same
// read, must survive the reader's move to a smaller buffer.
TEST_F(NetworkTransportTest, DeliversABigMessageAndTheOneAfterItInTheSameRead) {
    // 1310720 pad bytes make a 1310730-byte message, more than the megabyte above which the reader
    // keeps room to give back.
    const std::string big = R"({"pad":")" + std::string((5 << 20) / 4, 'x') + R"("})";
    const std::string small = R"({"id":1})";
    auto transport = makeTransport();
    await(transport->connect());
    auto stream = transport->receive();
    connection_->deliver(big + "\n" + small + "\n");
    const auto first = testing::textOf(await(stream->next()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), big.size());
    // EXPECT_TRUE on == keeps a failure from printing two strings of more than a megabyte.
    EXPECT_TRUE(*first == big) << "the big message arrived changed";
    EXPECT_EQ(testing::textOf(await(stream->next())), small);
    EXPECT_EQ(linesWith("Message received"), (Lines{"debug Message received size=" + std::to_string(big.size()),
                                                    "debug Message received size=" + std::to_string(small.size())}));
    await(transport->disconnect());
}

// A connection must not keep the room of the biggest message it ever read: once a message is
// handed on, the reader holds about what a read takes, whether the big message came alone, with
// a small one in the same read, or over many reads with heartbeats between.
TEST_F(NetworkTransportTest, GivesTheReadersRoomBackAfterABigMessage) {
    const std::string big = R"({"pad":")" + std::string((5 << 20) / 4, 'x') + R"("})";
    const std::string small = R"({"id":1})";
    const struct {
        std::string_view name;
        std::vector<std::string> reads;
        std::size_t messages;
    } cases[] = {
        {"alone", {big + "\n"}, 1},
        {"a small one after it in the same read", {big + "\n" + small + "\n"}, 2},
        {"over reads, heartbeats between",
         {kHeartbeat + big.substr(0, 1000), big.substr(1000, big.size() / 2), big.substr(1000 + big.size() / 2) + "\n",
          kHeartbeat},
         1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row makes a new transport on the same connection_ and disconnects it at the end.
        auto transport = makeTransport();
        await(transport->connect());
        auto stream = transport->receive();
        for (const auto& read : row.reads) connection_->deliver(read);
        for (std::size_t i = 0; i < row.messages; ++i) ASSERT_TRUE(testing::textOf(await(stream->next())));
        // runReady() lets the receive loop finish handing the message on and shrink its reader
        // before readerRoom() is read.
        runReady();
        // The limit, big.size() / 4, is 327682 bytes, far below the 1.25 MiB the big message took.
        EXPECT_LT(await(transport->readerRoom()), big.size() / 4) << "the big message's room was kept";
        await(transport->disconnect());
    }
}

// readerRoom() tells of the reader the receive loop reads with: while a big message is still
// coming, it holds the part read so far, and once the message is handed on, gives its room back.
// (A transport whose loop read with a reader of its own would show an idle one throughout.)
TEST_F(NetworkTransportTest, ShowsTheRoomOfTheReaderItReadsWith) {
    const std::string big = R"({"pad":")" + std::string((5 << 20) / 4, 'x') + R"("})";
    auto transport = makeTransport();
    await(transport->connect());
    auto stream = transport->receive();
    connection_->deliver(big.substr(0, big.size() / 2));
    runReady();
    // Half the big message is pending in the loop's reader, so the room shown must be at least
    // that half.
    EXPECT_GE(await(transport->readerRoom()), big.size() / 2) << "the part read so far is not in the reader shown";
    connection_->deliver(big.substr(big.size() / 2) + "\n");
    ASSERT_TRUE(testing::textOf(await(stream->next())));
    runReady();
    EXPECT_LT(await(transport->readerRoom()), big.size() / 4) << "the big message's room was kept";
    await(transport->disconnect());
}

// A peer that sends faster than the consumer takes once filled the memory: no more is read
// while the stream holds its capacity of messages, and nothing is lost.
TEST_F(NetworkTransportTest, StopsReadingWhileTheConsumerIsBehind) {
    auto transport = makeTransport();
    await(transport->connect());
    auto stream = transport->receive();
    // Three times the stream's capacity, each delivery one line, so the reading must stop long
    // before all of them are read.
    const std::size_t sent = kIncomingMessageCapacity * 3;
    for (std::size_t i = 0; i < sent; ++i) connection_->deliver("{\"n\":" + std::to_string(i) + "}\n");
    runUntil([&] { return stream->size() == kIncomingMessageCapacity; });
    io_.restart();
    // poll() runs every handler that is ready once more, showing the loop stays stopped rather
    // than just slow.
    io_.poll();
    EXPECT_EQ(stream->size(), kIncomingMessageCapacity);
    // One receive per line taken in, so receives equal to the capacity shows no read was made past
    // it.
    EXPECT_EQ(connection_->receives, kIncomingMessageCapacity);
    // Every message then arrives in order as the consumer takes them: reading resumes and none
    // were dropped.
    for (std::size_t i = 0; i < sent; ++i) {
        EXPECT_EQ(testing::textOf(await(stream->next())), "{\"n\":" + std::to_string(i) + "}");
    }
    await(transport->disconnect());
}

TEST_F(NetworkTransportTest, WarnsOfRepeatedEmptyReadsAndLeavesADeadConnection) {
    auto transport = makeTransport();
    await(transport->connect());
    auto stream = transport->receive();
    // Six empty reads give warnings at the fifth and the sixth only, and the connection still
    // delivers the line after them.
    for (int i = 0; i < 6; ++i) connection_->deliver(std::string());
    connection_->deliver(std::string("x\n"));
    EXPECT_EQ(testing::textOf(await(stream->next())), "x");
    EXPECT_EQ(linesWith("empty reads"), (Lines{"warning Multiple consecutive empty reads (5), possible connection issue",
                                               "warning Multiple consecutive empty reads (6), possible connection issue"}));

    // Once the connection is no longer ready, the loop ends as on a lost connection.
    connection_->setState({Kind::failed, kReset});
    for (int i = 0; i < 5; ++i) connection_->deliver(std::string());
    try {
        await(stream->next());
        ADD_FAILURE() << "the stream stayed open with nobody reading the connection";
    } catch (const MCPError& error) {
        EXPECT_EQ(error, MCPError::connectionClosed());
    }
    EXPECT_EQ(linesWith("no longer ready"), Lines{"warning Connection no longer ready, exiting receive loop"});
}

TEST_F(NetworkTransportTest, EndsTheStreamWhenThePeerFinishesAndNoRetryIsAllowed) {
    auto transport = makeTransport();
    await(transport->connect());
    auto stream = transport->receive();
    // An empty read marked done, with no error, which the log shows as a completion by the peer.
    connection_->deliver(network::NetworkConnection::Received{{}, true, {}});
    try {
        await(stream->next());
        ADD_FAILURE() << "the stream ended without an error";
    } catch (const MCPError& error) {
        EXPECT_EQ(error, MCPError::connectionClosed());
    }
    // With reconnection disabled, the loss is logged as a receive error and nothing else follows.
    EXPECT_EQ(log_.lines(), (Lines{"debug Network transport connected successfully", "trace Connection completed by peer",
                                   "error Receive error: [-32000] Connection closed"}));
}

TEST_F(NetworkTransportTest, ReconnectsAfterALostConnectionOnTheSameStream) {
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
    await(transport->connect());
    auto stream = transport->receive();
    connection_->deliver(network::NetworkConnection::Received{{}, true, {}});
    // The reconnection starts the same connection object again, so starts reaches 2, and the
    // stream already handed out carries on.
    runUntil([&] { return connection_->starts == 2 && linesWith("connected successfully").size() == 2; });
    connection_->deliver(std::string("after\n"));
    EXPECT_EQ(testing::textOf(await(stream->next())), "after");
    EXPECT_EQ(log_.lines(), (Lines{"debug Network transport connected successfully", "trace Connection completed by peer",
                                   "error Receive error: [-32000] Connection closed",
                                   "warning Error during receive, attempting reconnection (1/5)...",
                                   "debug Network transport connected successfully", "debug Message received size=5"}));
    await(transport->disconnect());
}

TEST_F(NetworkTransportTest, ReconnectsOnceWhenSendAndReceiveFailTogether) {
    // The send finds the connection reset and starts a reconnection; the receive reset right after
    // must join it, so starts stays 2 and no receive reconnection is logged.
    connection_->sendErrors = {kReset};
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
    await(transport->connect());
    auto stream = transport->receive();
    EXPECT_NE(failureOf(transport->send("x")), "none");
    connection_->deliver(network::NetworkConnection::Received{{}, false, kReset});
    runUntil([&] { return linesWith("connected successfully").size() == 2; });
    connection_->deliver(std::string("after\n"));
    EXPECT_EQ(testing::textOf(await(stream->next())), "after");
    EXPECT_EQ(connection_->starts, 2U);
    EXPECT_EQ(linesWith("Error during receive"), Lines{});
    await(transport->disconnect());
}

// A second run of attempts once took the connection's state handler from the reconnection,
// which then waited for ever with its flag set, so that every later loss went unnoticed.
TEST_F(NetworkTransportTest, AConnectDuringAReconnectionJoinsIt) {
    // Every start after the first stays in preparation until the test reports it ready.
    connection_->startScripts = {{ScriptedConnection::ready()}, {{Kind::preparing, {}}}};
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration());
    await(transport->connect());
    const auto lose = [&] { connection_->deliver(network::NetworkConnection::Received{{}, true, {}}); };
    lose();
    runUntil([&] { return linesWith("Connection preparing").size() == 1; });
    // This connect() begins while the reconnection is still in preparation; it must wait for that
    // attempt, not start one of its own.
    auto joined = start(transport->connect());
    // Runs what is ready: the joining connect gets as far as it goes before anything is reported.
    io_.restart();
    io_.poll();
    // Reporting ready ends the shared attempt, which completes the joined connect() without error
    // and leaves starts at 2.
    connection_->report(ScriptedConnection::ready());
    runUntil([&] { return joined->done; });
    EXPECT_FALSE(joined->error);
    EXPECT_EQ(connection_->starts, 2U);

    // A later loss must still be noticed: a third start is made, and it connects once it is
    // reported ready.
    lose();
    runUntil([&] { return connection_->starts == 3; });
    connection_->report(ScriptedConnection::ready());
    runUntil([&] { return linesWith("connected successfully").size() == 3; });
    await(transport->disconnect());
}

TEST_F(NetworkTransportTest, EndsTheStreamWhenReconnectingGivesUp) {
    connection_->startScripts = {{ScriptedConnection::ready()}, {ScriptedConnection::failed(kRefused)}};
    // One retry at a multiplier of 1.0. starts reaches 3: the first connect, the attempt right
    // after the loss, and the retry, the last two refused.
    auto transport = makeTransport({true, 1, 1.0});
    await(transport->connect());
    auto stream = transport->receive();
    connection_->deliver(network::NetworkConnection::Received{{}, true, {}});
    try {
        await(stream->next());
        ADD_FAILURE() << "the stream ended without an error";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), kRefused);
    }
    EXPECT_EQ(connection_->starts, 3U);
    EXPECT_EQ(linesWith("Reconnection failed"), Lines{"error Reconnection failed: Connection refused"});
    // Once the reconnection has given up, the transport counts as not connected for sends.
    EXPECT_EQ(failureOf(transport->send("x")), "[-32603] Internal error: Transport not connected");
}

// A line past the limit ends only what it belongs to: an answer stands as an error answer to its
// call, a request is refused to its sender, and the connection carries on with the other calls.
TEST_F(NetworkTransportTest, ALinePastTheLimitFailsOnlyWhatItBelongsTo) {
    // A 64-byte limit and 128 bytes of padding make the first two lines of the read overlong.
    constexpr std::size_t kLimit = 64;
    const std::string pad(2 * kLimit, 'x');
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled(),
                                   NetworkTransport::HeartbeatConfiguration::disabled(),
                                   NetworkTransport::BufferConfiguration::defaultConfiguration(), kLimit);
    await(transport->connect());
    auto stream = transport->receive();
    sendRequest(*transport, 1);
    sendRequest(*transport, 2);
    // One read carries an overlong answer to 1, an overlong request 9 from the peer, and a normal
    // answer to 2.
    connection_->deliver(R"({"jsonrpc":"2.0","id":1,"result":{"pad":")" + pad + "\"}}\n" +
                         R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")" + pad + "\"}}\n" +
                         R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n");

    const auto standIn = decode<Response<AnyMethod>>(std::move(*await(stream->next())).value());
    // The overlong answer comes out as an error answer for id 1, which the transport knew was
    // awaited.
    EXPECT_EQ(standIn, (Response<AnyMethod>{ID(1), MCPError::internalError("Response too large: more than 64 bytes")}));
    // The answer to 2, behind both refused lines in the same read, still arrives whole.
    EXPECT_EQ(testing::textOf(await(stream->next())), R"({"jsonrpc":"2.0","id":2,"result":{}})");
    // The refusal of request 9 is written to the peer as the third write, after requests 1 and 2.
    runUntil([&] { return connection_->sent.size() == 3; });
    EXPECT_EQ(decode<Response<AnyMethod>>(parseJSON(connection_->sent[2])),
              (Response<AnyMethod>{ID(9), MCPError::invalidRequest("The message is too large: more than 64 bytes")}));

    connection_->deliver(std::string("after\n"));
    EXPECT_EQ(testing::textOf(await(stream->next())), "after");
    await(transport->send("still connected"));
    EXPECT_EQ(connection_->sent.back(), "still connected\n");
    await(transport->disconnect());
}

// Heartbeats and lifetime

TEST_F(NetworkTransportTest, SendsHeartbeatsBetweenMessages) {
    // Heartbeats every 0.02 s, so several are written before and after the one message.
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled(), {true, 0.02});
    await(transport->connect());
    runUntil([&] { return connection_->sent.size() >= 3; });
    await(transport->send("{\"id\":1}"));
    runUntil([&] { return connection_->sent.size() >= 6; });
    for (const auto& write : connection_->sent) {
        // Every write is either the whole message with its line feed or a whole 12-byte heartbeat,
        // so a heartbeat never cuts into a message's write.
        EXPECT_TRUE(write == "{\"id\":1}\n" || (write.size() == 12 && NetworkTransport::Heartbeat::isHeartbeat(write)))
            << write;
    }
    EXPECT_GE(linesWith("Heartbeat sent").size(), 5U);
    await(transport->disconnect());
}

TEST_F(NetworkTransportTest, ATransportLetGoEndsItsLoopsAndConnection) {
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::defaultConfiguration(), {true, 0.02});
    await(transport->connect());
    auto stream = transport->receive();
    // Waiting for a first heartbeat write ensures the heartbeat loop is running before the
    // transport is let go.
    runUntil([&] { return !connection_->sent.empty(); });
    const std::weak_ptr<NetworkTransport> weak = transport;
    transport.reset();
    // Dropping the last strong reference must end the heartbeat and receive loops, free the
    // transport and cancel the connection.
    runUntil([&] { return weak.expired() && connection_->cancels >= 1; });
    // The stream outlives the transport and then simply ends.
    EXPECT_EQ(await(stream->next()), std::nullopt);
}

// A heartbeat write that the disconnect cut short once began a two-second pause after every
// pause had been cancelled.
TEST_F(NetworkTransportTest, ADisconnectDuringAHeartbeatLeavesNothingWaiting) {
    // holdSends keeps each write waiting, so the first heartbeat write is still under way when the
    // disconnect comes.
    connection_->holdSends = true;
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled(), {true, 0.02});
    await(transport->connect());
    runUntil([&] { return connection_->sent.size() == 1; });
    await(transport->disconnect());
    // run_for() returns early once the io_context runs out of work, and stopped() then shows
    // nothing was left pending.
    io_.run_for(std::chrono::seconds(1));
    EXPECT_TRUE(io_.stopped()) << "work was left after the disconnect";
}

// The refusal of a request past the limit was written by a coroutine of the transport's that
// held it only weakly: a transport let go while that write waited was used after it was freed.
// The write holds the transport now, which ends once the write does.
TEST_F(NetworkTransportTest, ATransportLetGoWhileItsRefusalIsWrittenEndsAfterTheWrite) {
    connection_->holdSends = true;
    auto transport = makeTransport(NetworkTransport::ReconnectionConfiguration::disabled(),
                                   NetworkTransport::HeartbeatConfiguration::disabled(),
                                   NetworkTransport::BufferConfiguration::defaultConfiguration(), 64);
    await(transport->connect());
    // An overlong request from the peer, whose refusal the transport writes and holdSends keeps
    // waiting.
    connection_->deliver(R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")" + std::string(128, 'x') + "\"}}\n");
    runUntil([&] { return connection_->sent.size() == 1; });
    EXPECT_NE(connection_->sent[0].find(R"("id":9)"), std::string::npos) << connection_->sent[0];

    const std::weak_ptr<NetworkTransport> weak = transport;
    transport.reset();
    // With the test's reference gone, only the waiting write keeps the transport alive.
    runReady();
    EXPECT_FALSE(weak.expired()) << "the transport went while its refusal was being written";
    // The peer goes: the write ends, and the transport with it.
    connection_->cancel();
    runUntil([&] { return weak.expired(); });
}

}  // namespace
}  // namespace mcp
