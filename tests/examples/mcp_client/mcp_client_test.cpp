// The example client run as its users run it: against the example servers over stdio and
// over HTTP (with and without sessions), and against the program's own host with its token.
#include "app/host/serve_request.hpp"
#include "app/tools/tool_dispatcher.hpp"
#include "tests/app/host/host_fixture.hpp"
#include "tests/support/child_process.hpp"

#include "mcp/json/json.hpp"
#include "mcp/transport/network/network_transport.hpp"
#include "mcp/transport/network/tcp_connection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

// environ is the POSIX environment array; no standard header declares it, so it is declared here
// for environment().
extern char** environ;

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies the test's environment, up to its null entry, so the client and servers run with the same
// variables.
std::vector<std::string> environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Splits at each '\n'; text after the last newline is not returned, so "a\nb" gives just {"a"}.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

test_support::ToolResult runClient(std::vector<std::string> arguments) {
    // The client's own path becomes the first argument, as a program's name would be.
    arguments.insert(arguments.begin(), MCP_CLIENT_PATH);
    return test_support::runTool(arguments, environment(), 60s);
}

// An example server started on a free port; its first line names the address it listens on.
class ExampleServer {
public:
    // Argument "0" starts the server on a free port; the constructor waits up to 30 seconds for
    // its first line and keeps what follows "Listening on ", and url_ stays empty if that line
    // never comes or reads otherwise.
    explicit ExampleServer(const char* path) : process_({path, "0"}, environment()) {
        const auto line = process_.readLine(30s);
        const std::string_view prefix = "Listening on ";
        if (line && line->starts_with(prefix)) url_ = line->substr(prefix.size());
    }
    const std::string& url() const { return url_; }

private:
    test_support::ChildProcess process_;
    std::string url_;
};

TEST(ExampleClient, CallsAToolOfAServerItStartsOverStdio) {
    // Everything after "--" is the command of a server the client starts itself and speaks to over
    // its standard input and output.
    const auto run = runClient({"--call", "echo", "--arguments", R"({"text":"hi"})", "--", STDIO_SERVER_PATH});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(linesOf(run.output), ElementsAre("server: stdio-server-example", "tool: echo",
                                                 R"(result: [{"type":"text","text":"hi"}])"));
}

TEST(ExampleClient, EndsAServerThatOutlivesItsInput) {
    // The server answers, then stays after its input has ended: the client ends it with
    // SIGTERM, or with SIGKILL when it ignores that, and ends itself as usual.
    const struct {
        const char* name;
        const char* script;
    } kCases[] = {
        {"ends on SIGTERM", R"("$0"; exec sleep 600)"},
        {"ignores SIGTERM", R"(trap '' TERM; "$0"; exec sleep 600)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // sh -c takes the server's path as $0: the script runs the server, then replaces the shell
        // with a 600-second sleep once it exits, far longer than the 60-second wait given to
        // runTool; an ignored SIGTERM stays ignored across exec, so in the second case sleep
        // ignores it too.
        const auto run = runClient({"--call", "echo", "--arguments", R"({"text":"hi"})", "--", "sh", "-c", c.script,
                                    STDIO_SERVER_PATH});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(linesOf(run.output), ElementsAre("server: stdio-server-example", "tool: echo",
                                                     R"(result: [{"type":"text","text":"hi"}])"));
    }
}

TEST(ExampleClient, SpeaksToServersWithAndWithoutSessionsOneClientAfterAnother) {
    const struct {
        const char* name;
        const char* path;
        std::vector<std::string> lines;
    } kCases[] = {
        // Every request after initialize carries the session id, and the answers come as event
        // streams: the server refuses the rest otherwise.
        {"with sessions", STATEFUL_HTTP_SERVER_PATH,
         {"server: stateful-http-server-example", "tool: echo", "tool: progress",
          R"(result: [{"type":"text","text":"hi"}])"}},
        {"without sessions", STATELESS_HTTP_SERVER_PATH,
         {"server: stateless-http-server-example", "tool: echo", R"(result: [{"type":"text","text":"hi"}])"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // One server process lives through the whole case, so both clients reach the same one.
        const ExampleServer server(c.path);
        // ASSERT returns from the test, so a server without an address ends the remaining cases
        // too.
        ASSERT_FALSE(server.url().empty()) << "the server never said where it listens";
        // One client after another: each makes its own handshake with the same server.
        for (const char* client : {"first client", "second client"}) {
            SCOPED_TRACE(client);
            const auto run = runClient({"--call", "echo", "--arguments", R"({"text":"hi"})", server.url()});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            // Comparing whole vectors fails on any missing or extra line, such as the stateful
            // server's second tool, progress.
            EXPECT_EQ(linesOf(run.output), c.lines);
        }
    }
}

// Runs the client with its standard error in its output.
test_support::ToolResult runClientShowingErrors(std::vector<std::string> arguments) {
    // $0 is the client and $@ the arguments; exec leaves the client's own exit code, and 2>&1
    // sends its errors into the captured output.
    arguments.insert(arguments.begin(), {"/bin/sh", "-c", R"(exec "$0" "$@" 2>&1)", MCP_CLIENT_PATH});
    return test_support::runTool(arguments, environment(), 60s);
}

// A small MCP server over the network transport, on a thread of its own, for one connection:
// it answers the handshake, lists one tool, "echo", with `schema` as its input schema, and
// answers a call with the text "hi".
class NetworkServer {
public:
    explicit NetworkServer(std::string schema)
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), schema_(std::move(schema)) {
        // The completion handler drops any exception, so a failed accept or a broken connection
        // just ends serve().
        asio::co_spawn(io_, serve(), [](std::exception_ptr) {});
        // io_ runs on its own thread because the test thread blocks in runClient while the server
        // answers.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~NetworkServer() {
        // serve() may still be awaiting a connection or a message, so run() would not return
        // without stop(); join then waits for the thread to leave it.
        io_.stop();
        thread_.join();
    }
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

private:
    asio::awaitable<void> serve() {
        // Only one connection is accepted; the loop below serves it until the client's stream
        // ends.
        auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
        auto transport = mcp::NetworkTransport::make(io_.get_executor(), mcp::network::TCPConnection::accepted(std::move(socket)),
                                                     std::nullopt, mcp::NetworkTransport::HeartbeatConfiguration::disabled(),
                                                     mcp::NetworkTransport::ReconnectionConfiguration::disabled());
        co_await transport->connect();
        const auto stream = transport->receive();
        while (auto message = co_await stream->next()) {
            const mcp::Value request = std::move(*message).value();
            const auto* object = request.objectValue();
            const mcp::Value* method = object != nullptr ? object->find("method") : nullptr;
            const mcp::Value* id = object != nullptr ? object->find("id") : nullptr;
            // Messages lacking an id or a string method, such as notifications/initialized, are
            // skipped without an answer.
            if (method == nullptr || id == nullptr || method->stringValue() == nullptr) continue;
            const std::string& name = *method->stringValue();
            std::string result = "{}";
            if (name == "initialize") {
                result = R"({"protocolVersion":"2025-06-18","capabilities":{"tools":{}},)"
                         R"("serverInfo":{"name":"network-server","version":"1"}})";
            } else if (name == "tools/list") {
                // schema_ is spliced in as raw text, so it must already be JSON.
                result = R"({"tools":[{"name":"echo","inputSchema":)" + schema_ + "}]}";
            } else if (name == "tools/call") {
                result = R"({"content":[{"type":"text","text":"hi"}]})";
            }
            // writeJSON echoes the id in its own type, number or string, so the client can match
            // the answer to its request.
            co_await transport->send(R"({"jsonrpc":"2.0","id":)" + mcp::writeJSON(*id) + R"(,"result":)" + result + "}");
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    const std::string schema_;
    std::thread thread_;
};

TEST(ExampleClient, CallsAToolOverTheNetworkTransport) {
    const NetworkServer server(R"({"type":"object"})");
    const auto run = runClient({"--call", "echo", "--arguments", R"({"text":"hi"})", server.address()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(linesOf(run.output),
                ElementsAre("server: network-server", "tool: echo", R"(result: [{"type":"text","text":"hi"}])"));
}

// A tools/list answer nested past what the reader takes used to leave the client waiting for
// good; it fails now, and says why.
TEST(ExampleClient, ReportsAnAnswerTooDeepToReadOverTheNetworkTransport) {
    std::string schema;
    // Each pass opens two objects, the schema and its properties, so the schema alone nests 1201
    // objects deep counting the innermost {}.
    for (int i = 0; i < 600; ++i) schema += R"({"type":"object","properties":{"a":)";
    schema += "{}";
    for (int i = 0; i < 600; ++i) schema += "}}";
    const NetworkServer server(schema);
    // Only the address is given, so the client just initializes and lists tools; its errors join
    // the output to be matched.
    const auto run = runClientShowingErrors({server.address()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // The server line shows initialize succeeded, so the failure comes at tools/list.
    EXPECT_THAT(run.output, HasSubstr("server: network-server\n"));
    EXPECT_THAT(run.output, HasSubstr("mcp_client: Internal error: Response could not be read: "));
}

TEST(ExampleClient, RefusesWrongUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--token"}, {"--arguments", "{}", "http://127.0.0.1:1/mcp"},
          {"--call", "echo", "--arguments", "[1]", "http://127.0.0.1:1/mcp"},
          {"--client-id", "id", "http://127.0.0.1:1/mcp"},
          {"--token", "t", "--client-id", "id", "--client-secret", "s", "http://127.0.0.1:1/mcp"},
          {"--token", "t", "--", STDIO_SERVER_PATH}, {"--token", "t", "tcp://127.0.0.1:1"}, {"tcp://127.0.0.1"},
          {"tcp://127.0.0.1:1/mcp"}}) {
        // Each argument list is its own run; every one must exit with 2, apart from the 1 that the
        // other tests see for a run that fails.
        const auto run = runClient(arguments);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments) << run.output;
    }
}

// Answers every tool call with the tool's name, as the program's tools would with text.
class NamingDispatcher final : public app::ToolDispatcher {
public:
    platform::Task<std::vector<mcp::Tool::Content>> callTool(std::string name, mcp::ValueObject,
                                                              std::optional<std::string>, std::stop_token) override {
        co_return std::vector<mcp::Tool::Content>{mcp::Tool::Content::text("called " + name)};
    }
};

class ExampleClientAgainstTheHost : public app::testing::HostFixture {
protected:
    test_support::ToolResult runAgainstHost(std::vector<std::string> arguments) {
        arguments.push_back("http://127.0.0.1:" + std::to_string(port) + "/mcp");
        // The URL goes last, after the flags; the client runs through std::async on another
        // thread, with the arguments copied into the lambda, and its future goes to pump.
        return pump(std::async(std::launch::async, [arguments] { return runClient(arguments); }));
    }

    NamingDispatcher tools;
    app::ServingContext context{main, status, settings, tools, "1.0"};
};

TEST_F(ExampleClientAgainstTheHost, ListsTheProgramsThreeToolsWithTheToken) {
    const auto host = startServing(context);
    // The call result, "called finish", comes from NamingDispatcher, showing that the token opened
    // the host and the call reached the dispatcher.
    const auto run = runAgainstHost({"--token", std::string(app::testing::kToken), "--call", "finish"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(linesOf(run.output), ElementsAre("server: vantor-mcp", "tool: look", "tool: point", "tool: finish",
                                                 R"(result: [{"type":"text","text":"called finish"}])"));

    const auto refused = runAgainstHost({"--token", "wrong"});
    // A wrong token fails the run with 1 before any tool is listed.
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_THAT(refused.output, ::testing::Not(HasSubstr("tool:")));
}

}  // namespace
