#include "mcp/transport/stdio_transport.hpp"

#include "tests/mcp/io_test_fixture.hpp"
#include "tests/mcp/transport/log_lines.hpp"
#include "tests/mcp/transport/message_text.hpp"
#include "tests/mcp/transport/pipe.hpp"

#include "mcp/protocol/mcp_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mcp {
namespace {

using testing::Pipe;
using testing::readAvailable;
using testing::writeAll;

using Lines = std::vector<std::string>;

bool isNonBlocking(int descriptor) { return (::fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0; }

MCPError systemFailure(int number) {
    return MCPError::transportError(
        UnderlyingError::from(boost::system::error_code(number, boost::system::system_category())));
}

// A transport reading `input_` and writing `output_`, both pipes the test holds the other
// end of.
class StdioTransportTest : public testing::IOTestFixture {
protected:
    std::shared_ptr<StdioTransport> makeTransport(std::size_t maxLineBytes = LineFramer::kDefaultMaxLineBytes) {
        return StdioTransport::make(io_.get_executor(), input_.readEnd(), output_.writeEnd(), log_.logger(), maxLineBytes);
    }

    // Every message of `stream` up to its end.
    Lines drain(const std::shared_ptr<MessageStream>& stream) {
        Lines messages;
        while (auto message = await(stream->next())) messages.push_back(message->text());
        return messages;
    }

    // The MCPError that `operation` throws, or absent.
    std::optional<MCPError> failureOf(boost::asio::awaitable<void> operation) {
        try {
            await(std::move(operation));
        } catch (const MCPError& error) {
            return error;
        }
        return std::nullopt;
    }

    Pipe input_;
    Pipe output_;
    testing::LogLines log_;
};

TEST_F(StdioTransportTest, DeliversEachNonEmptyLineUntilEndOfInput) {
    auto transport = makeTransport();
    await(transport->connect());
    writeAll(input_.writeEnd(), "a\n\nb\n");
    writeAll(input_.writeEnd(), "abc\r\n{\"id\":");
    writeAll(input_.writeEnd(), "1}\nx\ny");
    input_.closeWriteEnd();

    EXPECT_EQ(drain(transport->receive()), (Lines{"a", "b", "abc\r", "{\"id\":1}", "x"}));
    EXPECT_EQ(log_.lines(), (Lines{"debug Transport connected successfully", "trace Message received size=1",
                                   "trace Message received size=1", "trace Message received size=4",
                                   "trace Message received size=8", "trace Message received size=1",
                                   "notice EOF received"}));
    EXPECT_EQ(transport->receive(), transport->receive());
    await(transport->disconnect());
}

TEST_F(StdioTransportTest, WritesEachMessageAsOneLine) {
    auto transport = makeTransport();
    EXPECT_EQ(failureOf(transport->send("{}")), systemFailure(ENOTCONN));
    await(transport->connect());
    await(transport->send("{}"));
    await(transport->send(""));
    await(transport->send("a\nb"));
    EXPECT_EQ(readAvailable(output_.readEnd()), "{}\n\na\nb\n");

    // The end of input leaves the transport connected: replies can still go out.
    input_.closeWriteEnd();
    EXPECT_EQ(drain(transport->receive()), Lines{});
    await(transport->send("after the end"));
    EXPECT_EQ(readAvailable(output_.readEnd()), "after the end\n");

    await(transport->disconnect());
    EXPECT_EQ(failureOf(transport->send("x")), systemFailure(ENOTCONN));
    EXPECT_EQ(log_.lines(), (Lines{"debug Transport connected successfully", "notice EOF received",
                                   "debug Transport disconnected"}));
}

TEST_F(StdioTransportTest, ConnectsAndDisconnectsOnce) {
    auto transport = makeTransport();
    await(transport->connect());
    await(transport->connect());
    writeAll(input_.writeEnd(), "once\n");
    auto stream = transport->receive();
    EXPECT_EQ(testing::textOf(await(stream->next())), "once") << "a second read loop would race the first for the line";
    await(transport->disconnect());
    await(transport->disconnect());
    EXPECT_EQ(await(stream->next()), std::nullopt);
    EXPECT_EQ(log_.lines(), (Lines{"debug Transport connected successfully", "trace Message received size=4",
                                   "debug Transport disconnected"}));
}

TEST_F(StdioTransportTest, PutsTheDescriptorFlagsBackOnDisconnect) {
    const int inputFlags = ::fcntl(input_.readEnd(), F_GETFL);
    const int outputFlags = ::fcntl(output_.writeEnd(), F_GETFL);
    auto transport = makeTransport();
    await(transport->connect());
    EXPECT_TRUE(isNonBlocking(input_.readEnd()));
    EXPECT_TRUE(isNonBlocking(output_.writeEnd()));
    await(transport->disconnect());
    EXPECT_EQ(::fcntl(input_.readEnd(), F_GETFL), inputFlags);
    EXPECT_EQ(::fcntl(output_.writeEnd(), F_GETFL), outputFlags);
    EXPECT_NE(::fcntl(input_.readEnd(), F_GETFD), -1) << "the caller's descriptors stay open";
}

TEST_F(StdioTransportTest, PutsTheFlagsBackWhenConnectFailsHalfWay) {
    const int inputFlags = ::fcntl(input_.readEnd(), F_GETFL);
    Pipe closed;
    const int gone = closed.writeEnd();
    closed.closeWriteEnd();
    auto transport = StdioTransport::make(io_.get_executor(), input_.readEnd(), gone, log_.logger());
    EXPECT_EQ(failureOf(transport->connect()), systemFailure(EBADF));
    EXPECT_EQ(::fcntl(input_.readEnd(), F_GETFL), inputFlags);
    EXPECT_EQ(failureOf(transport->send("x")), systemFailure(ENOTCONN));
    EXPECT_EQ(log_.lines(), Lines{});
}

TEST_F(StdioTransportTest, ServesOneDescriptorAsInputAndOutput) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    auto transport = StdioTransport::make(io_.get_executor(), ends[0], ends[0]);
    await(transport->connect());
    await(transport->send("out"));
    writeAll(ends[1], "in\n");
    EXPECT_EQ(testing::textOf(await(transport->receive()->next())), "in");
    EXPECT_EQ(readAvailable(ends[1]), "out\n");
    await(transport->disconnect());
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(StdioTransportTest, WritingToAClosedReaderIsATransportError) {
    auto transport = makeTransport();
    await(transport->connect());
    output_.closeReadEnd();
    // Without the guard the process would die of SIGPIPE here.
    EXPECT_EQ(failureOf(transport->send("nobody reads this")), systemFailure(EPIPE));
    await(transport->disconnect());
}

// A line over the limit is never read whole, yet a call may wait for it. What its start shows
// decides: an answer whose id is there becomes an error answer to the same request, a request
// whose id is there is refused under that id, and both leave the connection up; any other
// line ends the stream with the limit named. Before, every such line was skipped and the call
// it answered waited for good.
TEST_F(StdioTransportTest, AnswersForALineOverTheLimit) {
    const std::string payload = "\"" + std::string(5000, 'x') + "\"";
    const struct {
        std::string_view name;
        std::string line;
        Lines delivered;
        std::string written;
        std::string ending;  // the stream's error, or empty when it ends at end of input
    } cases[] = {
        {"an answer with its id first", R"({"id":7,"jsonrpc":"2.0","result":{"text":)" + payload + "}}",
         {R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"Internal error: Response too large: more than 64 bytes","data":{"detail":"Response too large: more than 64 bytes"}}})",
          "next"},
         "", ""},
        {"an error answer with its id first", R"({"jsonrpc":"2.0","id":"a","error":{"code":1,"message":)" + payload + "}}",
         {R"({"jsonrpc":"2.0","id":"a","error":{"code":-32603,"message":"Internal error: Response too large: more than 64 bytes","data":{"detail":"Response too large: more than 64 bytes"}}})",
          "next"},
         "", ""},
        {"a request with its id first", R"({"jsonrpc":"2.0","id":"r1","method":"tools/call","params":{"a":)" + payload + "}}",
         {"next"},
         R"({"jsonrpc":"2.0","id":"r1","error":{"code":-32600,"message":"Invalid Request: The message is too large: more than 64 bytes","data":{"detail":"The message is too large: more than 64 bytes"}}})"
         "\n",
         ""},
        {"an answer whose id comes after its result", R"({"jsonrpc":"2.0","result":{"text":)" + payload + R"(},"id":7})",
         {}, "", "Internal error: Message too large: a line of more than 64 bytes; the connection is closed"},
        {"a notification", R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":)" + payload + "}}",
         {}, "", "Internal error: Message too large: a line of more than 64 bytes; the connection is closed"},
        {"no JSON", std::string(5000, 'b'), {}, "",
         "Internal error: Message too large: a line of more than 64 bytes; the connection is closed"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Pipe input;
        Pipe output;
        auto transport = StdioTransport::make(io_.get_executor(), input.readEnd(), output.writeEnd(), log_.logger(), 64);
        await(transport->connect());
        const auto stream = transport->receive();
        writeAll(input.writeEnd(), test.line + "\nnext\n");
        input.closeWriteEnd();
        Lines delivered;
        std::string ending;
        try {
            while (auto message = await(stream->next())) delivered.push_back(message->text());
        } catch (const MCPError& error) {
            ending = error.errorDescription();
        }
        runReady();
        EXPECT_EQ(delivered, test.delivered);
        EXPECT_EQ(ending, test.ending);
        EXPECT_EQ(readAvailable(output.readEnd()), test.written);
        const auto logged = log_.lines();
        EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                               [](const std::string& line) {
                                   return line.starts_with("error Line exceeds the limit and is skipped limit=64 size=");
                               }),
                  logged.end());
        log_.clear();
        await(transport->disconnect());
    }
}

// A line just under the limit is read as usual.
TEST_F(StdioTransportTest, DeliversALineOfTheLimit) {
    auto transport = makeTransport(16);
    await(transport->connect());
    writeAll(input_.writeEnd(), std::string(16, 'a') + "\n");
    input_.closeWriteEnd();
    EXPECT_EQ(drain(transport->receive()), Lines{std::string(16, 'a')});
    await(transport->disconnect());
}

// A peer that writes faster than the consumer takes must not fill the memory: while the stream
// holds its capacity of messages the rest stays unread in the pipe, and nothing is lost.
TEST_F(StdioTransportTest, StopsReadingWhileTheConsumerIsBehind) {
    // Many reads' worth, yet less than a pipe holds, so that it is all there before reading.
    const std::size_t sent = kIncomingMessageCapacity * 4;
    const auto message = [](std::size_t n) {
        return "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(80, 'x') + "\"}";
    };
    std::string input;
    for (std::size_t i = 0; i < sent; ++i) input += message(i) + "\n";
    ASSERT_LT(input.size(), static_cast<std::size_t>(::fcntl(input_.writeEnd(), F_GETPIPE_SZ)));
    writeAll(input_.writeEnd(), input);
    input_.closeWriteEnd();

    auto transport = makeTransport();
    await(transport->connect());
    auto stream = transport->receive();
    runUntil([&] { return stream->size() >= kIncomingMessageCapacity; });
    // Everything that can run runs: a loop that read on would take the rest of the pipe now.
    runReady();
    EXPECT_LT(stream->size(), sent);
    int unread = 0;
    ASSERT_EQ(::ioctl(input_.readEnd(), FIONREAD, &unread), 0);
    EXPECT_GT(unread, 0) << "the rest of the input waits in the pipe";

    for (std::size_t i = 0; i < sent; ++i) {
        EXPECT_EQ(testing::textOf(await(stream->next())), message(i));
    }
    EXPECT_EQ(await(stream->next()), std::nullopt);
    await(transport->disconnect());
}

TEST_F(StdioTransportTest, SendsWhileInputKeepsArriving) {
    auto transport = makeTransport();
    await(transport->connect());
    std::atomic<bool> replied = false;
    // Keeps the input busy until the reply has gone out; a reader that held the transport
    // while input is readable would never let the send run.
    // Stopped and joined whichever way the test leaves: it writes only while the pipe has room,
    // so that it never blocks past its stop.
    std::jthread flood([&](std::stop_token stop) {
        const std::string line = R"({"jsonrpc":"2.0","method":"notifications/progress"})" "\n";
        while (!replied && !stop.stop_requested()) {
            pollfd room{input_.writeEnd(), POLLOUT, 0};
            if (::poll(&room, 1, 10) <= 0) continue;
            if (::write(input_.writeEnd(), line.data(), line.size()) < 0) break;
        }
        input_.closeWriteEnd();
    });
    auto stream = transport->receive();
    ASSERT_TRUE(await(stream->next()));
    await(transport->send("reply"));
    replied = true;
    drain(stream);
    flood.join();
    EXPECT_EQ(readAvailable(output_.readEnd()), "reply\n");
    await(transport->disconnect());
}

TEST_F(StdioTransportTest, ReadsARegularFile) {
    char path[] = "/tmp/stdio_transport_testXXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    writeAll(file, "from a file\n");
    ::lseek(file, 0, SEEK_SET);
    auto transport = StdioTransport::make(io_.get_executor(), file, output_.writeEnd());
    await(transport->connect());
    EXPECT_EQ(drain(transport->receive()), Lines{"from a file"});
    await(transport->disconnect());
    ::close(file);
}

}  // namespace
}  // namespace mcp
