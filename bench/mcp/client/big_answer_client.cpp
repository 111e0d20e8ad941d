// The library's client taking one big answer, as a process of its own so that its peak memory
// can be read from outside (message_memory_bench starts it and serves it).
//
//     big_answer_client http URL tools|resources|prompts|call
//     big_answer_client stdio tools|resources|prompts|call
//
// Connects (over Streamable HTTP to URL without the event stream, or over its standard input
// and output), then asks for "tools/list", "resources/list" or "prompts/list" or calls the
// tool "big", and prints one line to standard error: "ok" and what it got, or the error the
// request failed with; then "peak_kB" and its peak resident memory. Exits 0 either way once the
// answer has been taken; 1 when it could not connect.

#include "mcp/client/client.hpp"
#include "mcp/http/client/http_client_transport.hpp"
#include "mcp/transport/stdio_transport.hpp"
#include "mcp/transport/strand_hop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include <exception>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace asio = boost::asio;

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

// The peak resident memory of this program (its VmHWM), in kilobytes; 0 when unknown.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool overHTTP = mode == "http" && argc == 4;
    if (!overHTTP && !(mode == "stdio" && argc == 3)) {
        std::cerr << "usage: big_answer_client http URL tools|resources|prompts|call | big_answer_client stdio tools|resources|prompts|call\n";
        return 2;
    }
    const std::string_view ask = argv[argc - 1];

    asio::io_context io(1);
    const auto strand = mcp::strandOf(io.get_executor());
    auto client = std::make_shared<mcp::Client>(strand, "big_answer_client", "1.0");
    std::shared_ptr<mcp::Transport> transport;
    if (overHTTP) {
        const auto url = boost::urls::parse_uri(argv[2]);
        if (!url) {
            std::cerr << "big_answer_client: not a URL: " << argv[2] << '\n';
            return 2;
        }
        mcp::HTTPClientTransportOptions options;
        options.streaming = false;
        transport = mcp::HTTPClientTransport::make(strand, *url, std::move(options));
    } else {
        transport = mcp::StdioTransport::make(strand);
    }

    bool connected = false;
    std::string outcome;
    asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        co_await client->connect(transport);
        connected = true;
        try {
            if (ask == "tools") {
                const auto tools = co_await client->listTools();
                outcome = "ok: " + std::to_string(tools.tools.size()) + " tools";
            } else if (ask == "resources") {
                const auto resources = co_await client->listResources();
                outcome = "ok: " + std::to_string(resources.resources.size()) + " resources";
            } else if (ask == "prompts") {
                const auto prompts = co_await client->listPrompts();
                std::size_t arguments = 0;
                for (const auto& prompt : prompts.prompts) arguments += prompt.arguments ? prompt.arguments->size() : 0;
                outcome = "ok: " + std::to_string(prompts.prompts.size()) + " prompts, " + std::to_string(arguments) +
                          " arguments";
            } else {
                const auto result = co_await client->callTool("big");
                outcome = "ok: " + std::to_string(result.content.size()) + " items";
            }
        } catch (...) {
            outcome = describe(std::current_exception());
        }
        co_await client->disconnect();
    }, [&](std::exception_ptr error) {
        if (error) outcome = describe(error);
    });
    io.run();
    std::cerr << outcome << '\n' << "peak_kB " << peakKilobytes() << '\n';
    return connected ? 0 : 1;
}
