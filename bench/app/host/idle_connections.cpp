// A local process that holds many idle connections open to the host (connected, nothing sent)
// while the user's agent asks for the tools: how long each authorised tools/list takes to be
// answered meanwhile, and what the idle connections cost the host's process. It opens COUNT
// connections, waits until the host holds them (HOST_PID's descriptors, for up to 5 s), then
// sends ROUNDS tools/list requests one after the other, each on a new connection. Prints:
//
//     idle=3000 held=3000 rss_kb_before=9120 rss_kb_held=15400 kb_per_idle=2.1
//     tools/list answered=10/10 ms_median=1.2 ms_max=3.4
//
// The host closes an idle connection at its head deadline (10 s in the program): the requests
// are sent well before it.
//
//     idle_connections PORT TOKEN COUNT HOST_PID [ROUNDS]

#include "bench/app/host/loopback_exchange.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBody = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

std::string toolsListRequest(std::uint16_t port, std::string_view token) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nAuthorization: "
           "Bearer " +
           std::string(token) + "\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" +
           std::string(kBody);
}

// The resident memory of process pid in KiB, from its status file; 0 when it can't be read.
long residentKiB(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

long openDescriptors(const std::string& pid) {
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator entry("/proc/" + pid + "/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        ++count;
    }
    return count;
}

int connectIdle(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: idle_connections PORT TOKEN COUNT HOST_PID [ROUNDS]\n";
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string request = toolsListRequest(port, argv[2]);
    const int count = std::atoi(argv[3]);
    const std::string pid = argv[4];
    const int rounds = argc == 6 ? std::max(1, std::atoi(argv[5])) : 10;

    const auto rssBefore = residentKiB(pid);
    const auto descriptorsBefore = openDescriptors(pid);
    std::vector<int> idle;
    for (int i = 0; i < count; ++i) {
        const int fd = connectIdle(port);
        if (fd < 0) break;
        idle.push_back(fd);
    }
    const auto waitEnd = Clock::now() + std::chrono::seconds(5);
    long held = 0;
    while ((held = openDescriptors(pid) - descriptorsBefore) < static_cast<long>(idle.size()) &&
           Clock::now() < waitEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto rssHeld = residentKiB(pid);
    std::printf("idle=%zu held=%ld rss_kb_before=%ld rss_kb_held=%ld kb_per_idle=%.2f\n", idle.size(), held,
                rssBefore, rssHeld, held > 0 ? static_cast<double>(rssHeld - rssBefore) / static_cast<double>(held) : 0.0);
    std::fflush(stdout);

    std::vector<double> milliseconds;
    int answered = 0;
    std::string reply;
    for (int round = 0; round < rounds; ++round) {
        const auto begin = Clock::now();
        const bool ok = bench::exchangeOverLoopback(port, request, reply) && reply.starts_with("HTTP/1.1 200") &&
                        reply.find("\"tools\"") != std::string::npos;
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (ok) ++answered;
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("tools/list answered=%d/%d ms_median=%.1f ms_max=%.1f\n", answered, rounds,
                milliseconds[milliseconds.size() / 2], milliseconds.back());
    for (const int fd : idle) ::close(fd);
    return answered == rounds ? 0 : 1;
}
