// The program's local host alone, for load, memory and instruction counts from outside: the
// real MCPHost with its real per-request server, access check and three tools, on a pool of two
// threads and taking as many connections at once as in the program, listening on 127.0.0.1 at
// a free port. It prints "http://127.0.0.1:<port>/mcp" on its first line once it listens and
// serves until SIGINT or SIGTERM, then ends normally (so that a profiler wrapping it writes its
// results), printing how many requests it read and answered.
//
//     host_serve TOKEN [HEAD_DEADLINE_SECONDS]
//
// HEAD_DEADLINE_SECONDS replaces the host's time from accepting a connection to its complete
// head, to tell a burst's losses to that deadline from others.

#include "app/host/bearer_token_validator.hpp"
#include "app/host/host_limits.hpp"
#include "app/host/mcp_host.hpp"
#include "app/host/serve_request.hpp"
#include "app/host/setting_keys.hpp"
#include "app/tools/tool_dispatcher.hpp"

#include "platform/fake/fixed_random.hpp"
#include "platform/fake/memory_settings.hpp"
#include "platform/fake/virtual_scheduler.hpp"
#include "platform/open_file_limit.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;

// As many as the program gives its host.
constexpr int kHostThreads = 2;

std::uint16_t freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: host_serve TOKEN [HEAD_DEADLINE_SECONDS]\n";
        return 2;
    }
    const std::string token = argv[1];

    // This thread stands for the program's main thread: it runs what the host hands it (the
    // listener's reports, the client an initialize or the client header names) as it comes.
    platform::VirtualScheduler main;
    platform::MemorySettings settings;
    platform::FixedRandom random;
    app::HostStatus status;
    app::NoToolDispatcher tools;
    const app::ServingContext serving{main, status, settings, tools, "1.0"};
    settings.setString(app::setting::kToken, token);
    const auto port = freePort();
    settings.setInt(app::setting::kPort, port);

    asio::thread_pool pool(kHostThreads);
    // What the host read and answered, for a burst to tell where a request it lost went.
    std::atomic<std::uint64_t> read = 0;
    std::atomic<std::uint64_t> answered = 0;
    auto serve = [&serving, &read, &answered](mcp::HTTPRequest request, std::string held,
                                              std::stop_token peerGone) -> asio::awaitable<mcp::HTTPResponse> {
        ++read;
        auto response = co_await app::serveRequest(std::move(request), std::move(held), serving, std::move(peerGone));
        ++answered;
        co_return response;
    };
    const auto checkHead = [](const mcp::HTTPRequest& head, const std::string& held) {
        return app::accessRefusal(head, held);
    };
    app::HostLimits limits;
    limits.maxConnections = app::connectionCapFor(platform::raiseOpenFileLimit());
    if (argc == 3) limits.headDeadline = std::chrono::seconds(std::stoi(argv[2]));
    const auto host =
        app::MCPHost::make(pool.get_executor(), {main, status, settings, random, serve, checkHead}, limits);
    asio::co_spawn(pool, host->start(), asio::use_future).get();
    std::cout << "http://127.0.0.1:" << port << "/mcp" << std::endl;

    asio::io_context signals;
    asio::signal_set stop(signals, SIGINT, SIGTERM);
    std::atomic<bool> stopping = false;
    // The signal wakes the main thread with a post of its own: it never wakes unless there is work.
    stop.async_wait([&](const boost::system::error_code&, int) {
        stopping = true;
        main.post([] {});
    });
    std::thread waitingForSignal([&signals] { signals.run(); });
    while (!stopping) {
        if (main.waitForPost(std::chrono::hours(1))) main.runUntilIdle();
    }
    waitingForSignal.join();
    pool.stop();
    pool.join();
    std::cout << "host requests_read=" << read << " requests_answered=" << answered << std::endl;
    return 0;
}
