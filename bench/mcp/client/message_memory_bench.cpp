// What one big answer costs the library's client in memory: big_answer_client, a process of
// its own, connects over Streamable HTTP or over stdio to a plain server in this process and
// takes one answer made of many small values. Reports the answer's size and the client's peak
// resident memory (its VmHWM, as it reports it), with the client's outcome as the label:
// - zeros: a tool's structured content of 30 million zeros (60 MB);
// - tools: a tools/list of 1.4 million tiny tools (64 MB, under the client's 64 MiB);
// - objects: a tool's structured content of 8 million `{}` (24 MB);
// - data URLs: a tool's structured content of 3,999,990 short data URLs `"data:,x"` (36 MB),
//   few enough values for the count, each costing a shared block of bytes and MIME type;
// - few zeros: a tool's structured content of 3,999,990 zeros (8 MB), just within the count;
// - empty schemas: a tools/list of 990,000 tools with empty schemas (35 MB), within every
//   limit, taken apart into 990,000 typed tools;
// - bare tools: a tools/list of 1,333,000 tools of a shorter form (37 MB), just within the count;
// - schema strings: one tool whose schema holds 3.5 million strings of 16 bytes (67 MB);
// - escaped strings: 16 strings of 3.2 MB, each with an escape every 8 bytes (51 MB);
// - percent data URL: one percent-encoded data URL of 60 MB;
// - charset data URLs: 1.5 million data URLs with a charset (51 MB), past the memory limit;
// - long number: one number of 60 million digits.
// - object schemas: a tools/list of 990,000 tools whose schema is `{"type":"object"}` (50 MB),
//   each schema an object of its own that the typed tool keeps;
// - resources: a resources/list of 1,000,000 resources with a name and a URI of 16 bytes
//   (45 MB), and of 1,333,000 (60 MB), just within the count;
// - content items: a tool's result of 1,000,000 text items of 16 bytes each (42 MB), and of
//   1,333,000 (56 MB), just within the count;
// - meta objects: a tool's result whose "_meta" holds 1,995,000 objects of one 22-byte string
//   (62 MB), just within the count, which the client drops;
// - prompt arguments: a prompts/list of one prompt with 1,330,000 arguments (64 MB);
// - nested meta: a tool's result whose "_meta" holds 234,705 strings of 228 bytes, each in
//   arrays 16 deep (64 MB).
// Each answer, however it is shaped, should cost the client less than about 500 MB.

#include "mcp/json/json.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

enum class Payload {
    zeros,
    tools,
    objects,
    dataURLs,
    fewZeros,
    emptySchemas,
    bareTools,
    schemaStrings,
    escapedStrings,
    percentDataURL,
    charsetDataURLs,
    longNumber,
    objectSchemas,
    resources,
    manyResources,
    contentItems,
    manyContentItems,
    metaObjects,
    promptArguments,
    nestedMeta,
};
enum class Wire { http, stdio };

// The "result" member of the big answer.
std::string bigResult(Payload payload) {
    std::string text;
    const auto list = [&](std::string_view head, std::size_t count, const std::function<void(std::size_t)>& item) {
        text += head;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text += ',';
            item(i);
        }
        text += "]}";
    };
    switch (payload) {
    case Payload::zeros:
        text.reserve(61'000'000);
        list(R"({"content":[],"structuredContent":[)", 30'000'000, [&](std::size_t) { text += '0'; });
        break;
    case Payload::tools:
        text.reserve(64'000'000);
        list(R"({"tools":[)", 1'400'000, [&](std::size_t i) {
            text += R"({"name":")";
            text += std::to_string(i);
            text += R"(","inputSchema":{"type":"x"}})";
        });
        break;
    case Payload::objects:
        text.reserve(25'000'000);
        list(R"({"content":[],"structuredContent":[)", 8'000'000, [&](std::size_t) { text += "{}"; });
        break;
    case Payload::dataURLs:
        text.reserve(37'000'000);
        list(R"({"content":[],"structuredContent":[)", 3'999'990, [&](std::size_t) { text += R"("data:,x")"; });
        break;
    case Payload::fewZeros:
        text.reserve(8'100'000);
        list(R"({"content":[],"structuredContent":[)", 3'999'990, [&](std::size_t) { text += '0'; });
        break;
    case Payload::emptySchemas:
        text.reserve(40'000'000);
        list(R"({"tools":[)", 990'000, [&](std::size_t i) {
            text += R"({"name":")";
            text += std::to_string(i);
            text += R"(","inputSchema":{}})";
        });
        break;
    case Payload::bareTools:
        text.reserve(40'000'000);
        list(R"({"tools":[)", 1'333'000, [&](std::size_t) { text += R"({"name":"t","inputSchema":{}})"; });
        break;
    case Payload::schemaStrings:
        text.reserve(67'000'000);
        list(R"({"tools":[{"name":"big","inputSchema":{"enum":[)", 3'500'000, [&](std::size_t i) {
            const std::string digits = std::to_string(i);
            text += '"';
            text.append(16 - digits.size(), 'k');
            text += digits;
            text += '"';
        });
        text += "}]}";
        break;
    case Payload::escapedStrings:
        text.reserve(65'000'000);
        list(R"({"content":[],"structuredContent":[)", 16, [&](std::size_t) {
            text += '"';
            for (std::size_t i = 0; i < 400'000; ++i) text += "abcdef\\n";
            text += '"';
        });
        break;
    case Payload::percentDataURL:
        text.reserve(61'000'000);
        list(R"({"content":[],"structuredContent":[)", 1, [&](std::size_t) {
            text += R"("data:text/plain,)";
            text.append(60'000'000, 'a');
            text += R"(%20")";
        });
        break;
    case Payload::charsetDataURLs:
        text.reserve(52'000'000);
        list(R"({"content":[],"structuredContent":[)", 1'500'000,
             [&](std::size_t) { text += R"("data:text/plain;charset=utf-8,x")"; });
        break;
    case Payload::objectSchemas:
        text.reserve(52'000'000);
        list(R"({"tools":[)", 990'000, [&](std::size_t i) {
            text += R"({"name":")";
            text += std::to_string(i);
            text += R"(","inputSchema":{"type":"object"}})";
        });
        break;
    case Payload::resources:
    case Payload::manyResources: {
        const std::size_t count = payload == Payload::resources ? 1'000'000 : 1'333'000;
        text.reserve(count * 46);
        list(R"({"resources":[)", count, [&](std::size_t i) {
            const std::string digits = std::to_string(i);
            const std::string number = std::string(7 - digits.size(), '0') + digits;
            text += R"({"name":"r)";
            text += number;
            text += R"(","uri":"file:///r)";
            text += number;
            text += R"("})";
        });
        break;
    }
    case Payload::contentItems:
    case Payload::manyContentItems:
        list(R"({"content":[)", payload == Payload::contentItems ? 1'000'000 : 1'333'000, [&](std::size_t i) {
            const std::string digits = std::to_string(i);
            text += R"({"type":"text","text":"content #)";
            text += std::string(7 - digits.size(), '0') + digits;
            text += R"("})";
        });
        break;
    case Payload::metaObjects:
        text.reserve(63'000'000);
        list(R"({"content":[],"_meta":{"items":[)", 1'995'000, [&](std::size_t i) {
            const std::string digits = std::to_string(i);
            text += R"({"k":")";
            text.append(22 - digits.size(), 'k');
            text += digits;
            text += R"("})";
        });
        text += '}';
        break;
    case Payload::promptArguments:
        text.reserve(65'000'000);
        list(R"({"prompts":[{"name":"big","arguments":[)", 1'330'000, [&](std::size_t i) {
            const std::string digits = std::to_string(i);
            text += R"({"name":")";
            text.append(16 - digits.size(), 'a');
            text += digits;
            text += R"(","description":"ddd"})";
        });
        text += "]}";
        break;
    case Payload::nestedMeta: {
        text.reserve(65'000'000);
        text += R"({"content":[],"_meta":{)";
        for (std::size_t i = 0; i < 234'705; ++i) {
            if (i > 0) text += ',';
            const std::string digits = std::to_string(i);
            text += '"';
            text.append(8 - digits.size(), 'k');
            text += digits;
            text += R"(":)";
            text.append(16, '[');
            text += '"';
            text.append(228, 's');
            text += '"';
            text.append(16, ']');
        }
        text += "}}";
        break;
    }
    case Payload::longNumber:
        text.reserve(61'000'000);
        list(R"({"content":[],"structuredContent":[)", 1, [&](std::size_t) {
            text += "1.";
            text.append(60'000'000, '0');
        });
        break;
    }
    return text;
}

// The server's side of one message from the client: the answer's text, or empty for a
// notification.
std::string answerFor(std::string_view message, const std::string& result) {
    const mcp::Value request = mcp::parseJSON(message);
    const auto& object = *request.objectValue();
    const mcp::Value* id = object.find("id");
    if (id == nullptr) return {};
    std::string answer = R"({"jsonrpc":"2.0","id":)" + mcp::writeJSON(*id) + R"(,"result":)";
    if (*object.find("method") == mcp::Value("initialize")) {
        const mcp::Value* version = object.find("params")->objectValue()->find("protocolVersion");
        answer += R"({"protocolVersion":)" + mcp::writeJSON(*version) +
                  R"(,"capabilities":{"tools":{},"prompts":{}},"serverInfo":{"name":"bench","version":"1.0"}})";
    } else {
        answer += result;
    }
    answer += '}';
    return answer;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::write(fd, bytes.data(), bytes.size());
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Serves HTTP/1.1 requests on one connection until the peer closes it: POSTs get the answer,
// anything else 405.
void serveConnection(int fd, const std::string& result) {
    std::string buffer;
    std::array<char, 65536> chunk{};
    const auto fill = [&] {
        const auto count = ::read(fd, chunk.data(), chunk.size());
        if (count <= 0) return false;
        buffer.append(chunk.data(), static_cast<std::size_t>(count));
        return true;
    };
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return ::close(fd), void();
        }
        std::string head = buffer.substr(0, headEnd);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t length = 0;
        if (const auto at = head.find("content-length:"); at != std::string::npos) {
            length = std::stoul(head.substr(at + 15));
        }
        while (buffer.size() < headEnd + 4 + length) {
            if (!fill()) return ::close(fd), void();
        }
        const std::string body = buffer.substr(headEnd + 4, length);
        buffer.erase(0, headEnd + 4 + length);
        std::string reply;
        if (head.starts_with("post ")) {
            const std::string answer = answerFor(body, result);
            reply = answer.empty() ? "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n"
                                   : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(answer.size()) + "\r\n\r\n" + answer;
        } else {
            reply = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
        }
        if (!sendAll(fd, reply)) return ::close(fd), void();
    }
}

// Serves stdio lines read from `in`, answering on `out`, until `in` ends.
void serveLines(int in, int out, const std::string& result) {
    std::string buffer;
    std::array<char, 65536> chunk{};
    for (;;) {
        const auto count = ::read(in, chunk.data(), chunk.size());
        if (count <= 0) return;
        buffer.append(chunk.data(), static_cast<std::size_t>(count));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            const std::string answer = answerFor(std::string_view(buffer).substr(0, end), result);
            buffer.erase(0, end + 1);
            if (!answer.empty() && !sendAll(out, answer + "\n")) return;
        }
    }
}

std::string clientPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "big_answer_client").string();
}

struct ChildRun {
    long peakKilobytes = 0;
    std::string outcome;
};

// Starts the client with `arguments`, its standard input and output on `in` and `out` (when
// not -1, closed here once the client has them) and its standard error on a pipe; runs `serve`
// meanwhile; waits for it to end.
ChildRun runClient(std::vector<std::string> arguments, int in, int out, const std::function<void()>& serve) {
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return {0, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in != -1) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out != -1) posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    if (in != -1) ::close(in);
    if (out != -1) ::close(out);
    if (spawned != 0) {
        ::close(errors[0]);
        return {0, "could not start " + arguments[0]};
    }
    std::thread server(serve);
    ChildRun run;
    std::array<char, 4096> chunk{};
    for (ssize_t count; (count = ::read(errors[0], chunk.data(), chunk.size())) > 0;) {
        run.outcome.append(chunk.data(), static_cast<std::size_t>(count));
    }
    ::close(errors[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // The client's own peak, when it says it: ru_maxrss also counts what this process held
    // when it started the client, which shares this process's memory until it runs its program.
    run.peakKilobytes = usage.ru_maxrss;
    if (const auto said = run.outcome.rfind("peak_kB "); said != std::string::npos) {
        run.peakKilobytes = std::stol(run.outcome.substr(said + 8));
        run.outcome.erase(said);
    }
    while (!run.outcome.empty() && run.outcome.back() == '\n') run.outcome.pop_back();
    if (const auto last = run.outcome.rfind('\n'); last != std::string::npos) run.outcome.erase(0, last + 1);
    if (run.outcome.size() > 120) run.outcome.resize(120);
    server.join();
    return run;
}

ChildRun overHTTP(const std::string& result, const char* ask) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener, 16);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/mcp";
    std::vector<std::thread> connections;
    const auto serve = [&] {
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            connections.emplace_back(serveConnection, fd, std::cref(result));
        }
    };
    std::thread acceptor(serve);
    auto run = runClient({clientPath(), "http", url, ask}, -1, -1, [] {});
    // Wakes the acceptor: accept fails once the listener is shut down.
    ::shutdown(listener, SHUT_RDWR);
    acceptor.join();
    ::close(listener);
    for (auto& connection : connections) connection.join();
    return run;
}

ChildRun overStdio(const std::string& result, const char* ask) {
    int toClient[2];
    int fromClient[2];
    if (::pipe2(toClient, O_CLOEXEC) != 0 || ::pipe2(fromClient, O_CLOEXEC) != 0) return {0, "pipe failed"};
    auto run = runClient({clientPath(), "stdio", ask}, toClient[0], fromClient[1], [&] {
        serveLines(fromClient[0], toClient[1], result);
        ::close(toClient[1]);
    });
    ::close(fromClient[0]);
    return run;
}

void bigAnswer(benchmark::State& state, Payload payload, Wire wire) {
    const std::string result = bigResult(payload);
    const bool listsTools = payload == Payload::tools || payload == Payload::emptySchemas ||
                            payload == Payload::bareTools || payload == Payload::schemaStrings ||
                            payload == Payload::objectSchemas;
    const bool listsResources = payload == Payload::resources || payload == Payload::manyResources;
    const char* ask = listsTools                           ? "tools"
                      : listsResources                     ? "resources"
                      : payload == Payload::promptArguments ? "prompts"
                                                            : "call";
    ChildRun run;
    for (auto _ : state) {
        run = wire == Wire::http ? overHTTP(result, ask) : overStdio(result, ask);
    }
    state.counters["message_MB"] = static_cast<double>(result.size()) / 1e6;
    state.counters["peak_RSS_MB"] = static_cast<double>(run.peakKilobytes) / 1024.0;
    state.SetLabel(run.outcome);
}

}  // namespace

BENCHMARK_CAPTURE(bigAnswer, zeros_http, Payload::zeros, Wire::http)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, zeros_stdio, Payload::zeros, Wire::stdio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, tools_http, Payload::tools, Wire::http)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, tools_stdio, Payload::tools, Wire::stdio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, objects_http, Payload::objects, Wire::http)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, objects_stdio, Payload::objects, Wire::stdio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, data_urls_http, Payload::dataURLs, Wire::http)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, data_urls_stdio, Payload::dataURLs, Wire::stdio)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, few_zeros_http, Payload::fewZeros, Wire::http)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bigAnswer, few_zeros_stdio, Payload::fewZeros, Wire::stdio)->Iterations(1)->Unit(benchmark::kMillisecond);
#define VANTOR_BIG_ANSWER(name, payload)                                                                   \
    BENCHMARK_CAPTURE(bigAnswer, name##_http, payload, Wire::http)->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(bigAnswer, name##_stdio, payload, Wire::stdio)->Iterations(1)->Unit(benchmark::kMillisecond)
VANTOR_BIG_ANSWER(empty_schemas, Payload::emptySchemas);
VANTOR_BIG_ANSWER(bare_tools, Payload::bareTools);
VANTOR_BIG_ANSWER(schema_strings, Payload::schemaStrings);
VANTOR_BIG_ANSWER(escaped_strings, Payload::escapedStrings);
VANTOR_BIG_ANSWER(percent_data_url, Payload::percentDataURL);
VANTOR_BIG_ANSWER(charset_data_urls, Payload::charsetDataURLs);
VANTOR_BIG_ANSWER(long_number, Payload::longNumber);
VANTOR_BIG_ANSWER(object_schemas, Payload::objectSchemas);
VANTOR_BIG_ANSWER(resources, Payload::resources);
VANTOR_BIG_ANSWER(many_resources, Payload::manyResources);
VANTOR_BIG_ANSWER(content_items, Payload::contentItems);
VANTOR_BIG_ANSWER(many_content_items, Payload::manyContentItems);
VANTOR_BIG_ANSWER(meta_objects, Payload::metaObjects);
VANTOR_BIG_ANSWER(prompt_arguments, Payload::promptArguments);
VANTOR_BIG_ANSWER(nested_meta, Payload::nestedMeta);

int main(int argc, char** argv) {
    // A client that stops reading early must not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
