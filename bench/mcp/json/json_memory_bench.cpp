// What reading one big message costs in memory: for each kind of value, one document of
// 4,000,000 values (an array or object of 3,999,999 of them) is made and read by `parseJSON`
// in a process of its own, forked for it. Reports the document's size and the process's peak
// resident memory (VmHWM, reset when the process starts, so the text is in it), with the
// reader's outcome as the label: "read" or the limit it named.

#include "mcp/json/json.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kItems = 3'999'999;

enum class Kind { zeros, trues, emptyObjects, strings16, shortDataURLs, distinctKeys, repeatedKey };

std::string document(Kind kind) {
    std::string text;
    const auto list = [&](char open, char close, auto&& item) {
        text += open;
        for (std::size_t i = 0; i < kItems; ++i) {
            if (i > 0) text += ',';
            item(i);
        }
        text += close;
    };
    // "k0000000" to "k3999998".
    const auto key = [&](std::size_t i) {
        const std::string digits = std::to_string(i);
        text += "\"k";
        text.append(7 - digits.size(), '0');
        text += digits;
        text += "\":0";
    };
    switch (kind) {
    case Kind::zeros: list('[', ']', [&](std::size_t) { text += '0'; }); break;
    case Kind::trues: list('[', ']', [&](std::size_t) { text += "true"; }); break;
    case Kind::emptyObjects: list('[', ']', [&](std::size_t) { text += "{}"; }); break;
    case Kind::strings16: list('[', ']', [&](std::size_t) { text += "\"abcdefghijklmnop\""; }); break;
    case Kind::shortDataURLs: list('[', ']', [&](std::size_t) { text += "\"data:,x\""; }); break;
    case Kind::distinctKeys: list('{', '}', key); break;
    case Kind::repeatedKey: list('{', '}', [&](std::size_t) { text += "\"k\":0"; }); break;
    }
    return text;
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
}

struct Reading {
    long peakKilobytes = 0;
    std::size_t textBytes = 0;
    std::string outcome;
};

// Makes and reads the document in a child process, which reports on a pipe.
Reading readInChild(Kind kind) {
    int report[2];
    if (::pipe(report) != 0) return {0, 0, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // The peak so far is the parent's: start it again from what this process holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        std::string outcome = "read";
        std::size_t textBytes = 0;
        {
            const std::string text = document(kind);
            textBytes = text.size();
            try {
                const mcp::Value value = mcp::parseJSON(text);
                benchmark::DoNotOptimize(value);
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        }
        const std::string line = std::to_string(peakKilobytes()) + ' ' + std::to_string(textBytes) + ' ' + outcome;
        const auto written = ::write(report[1], line.data(), line.size());
        ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string line;
    std::array<char, 4096> chunk{};
    for (ssize_t count; (count = ::read(report[0], chunk.data(), chunk.size())) > 0;) {
        line.append(chunk.data(), static_cast<std::size_t>(count));
    }
    ::close(report[0]);
    ::waitpid(pid, nullptr, 0);
    Reading reading;
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {0, 0, "the reader reported nothing"};
    reading.peakKilobytes = std::stol(line.substr(0, first));
    reading.textBytes = std::stoul(line.substr(first + 1, second - first - 1));
    reading.outcome = line.substr(second + 1);
    return reading;
}

void readOneMessage(benchmark::State& state, Kind kind) {
    Reading reading;
    for (auto _ : state) reading = readInChild(kind);
    state.counters["message_MB"] = static_cast<double>(reading.textBytes) / 1e6;
    state.counters["peak_RSS_MB"] = static_cast<double>(reading.peakKilobytes) / 1024.0;
    state.SetLabel(reading.outcome);
}

}  // namespace

BENCHMARK_CAPTURE(readOneMessage, zeros, Kind::zeros)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOneMessage, trues, Kind::trues)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOneMessage, empty_objects, Kind::emptyObjects)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOneMessage, strings_16, Kind::strings16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOneMessage, short_data_urls, Kind::shortDataURLs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOneMessage, distinct_keys, Kind::distinctKeys)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOneMessage, repeated_key, Kind::repeatedKey)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
