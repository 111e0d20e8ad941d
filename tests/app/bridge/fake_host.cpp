/*
 * A loopback HTTP server for bridge tests, whose io_context runs on one thread it owns. Each
 * accepted connection gets its own coroutine that reads one request and records it under the
 * mutex. It then asks the current responder for a HostAnswer and, depending on its kind, writes a
 * reply, stays silent, waits for the client to close, hangs up or sends non-HTTP bytes before
 * shutting the socket. answerLikeTheHost imitates the host's JSON-RPC answers. Tests read the
 * recorded requests and the count of client-closed connections from their own thread.
 */
#include "tests/app/bridge/fake_host.hpp"

#include "mcp/json/json.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <future>
#include <iostream>
#include <memory>

namespace test_support {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Completion handler for spawned coroutines: a null pointer means normal completion, and failures
// derived from std::exception are printed instead of propagating.
void reportFailure(std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        std::cerr << "fake host: " << failure.what() << '\n';
    }
}

HostAnswer jsonAnswer(int status, const mcp::Value& body) {
    HostAnswer answer;
    answer.status = status;
    answer.body = mcp::writeJSON(body);
    return answer;
}

}  // namespace

std::optional<std::string> HostRequest::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

// An empty body, invalid JSON, a non-object or a message without a method gets 400 with a parse
// error and a null id. A message without an id gets 202 with no body. Otherwise the answer is 200
// with the same id and an empty result, to which initialize adds protocolVersion.
HostAnswer answerLikeTheHost(const HostRequest& request) {
    const mcp::Value badRequest = mcp::Value::Object{
        {"jsonrpc", "2.0"},
        {"error", mcp::Value::Object{{"code", -32700}, {"message", "Parse error: Invalid JSON"}}},
        {"id", nullptr},
    };
    if (request.body.empty()) return jsonAnswer(400, badRequest);
    mcp::Value message;
    try {
        message = mcp::parseJSON(request.body);
    } catch (const mcp::DecodingError&) {
        return jsonAnswer(400, badRequest);
    }
    const auto* object = message.objectValue();
    const auto* method = object ? object->find("method") : nullptr;
    if (!method) return jsonAnswer(400, badRequest);
    const auto* id = object->find("id");
    if (!id) {
        HostAnswer accepted;
        accepted.status = 202;
        return accepted;
    }
    mcp::Value::Object result;
    if (*method == mcp::Value("initialize")) result.insertOrAssign("protocolVersion", "2025-06-18");
    return jsonAnswer(200, mcp::Value::Object{{"jsonrpc", "2.0"}, {"id", *id}, {"result", std::move(result)}});
}

// Opening and binding here makes the port known at once. Until listen() runs, connects to it are
// refused.
FakeHost::FakeHost(bool listening) : acceptor_(context_) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
        // The work guard keeps run() going while nothing is pending, and only stop() in the
        // destructor ends it.
        auto guard = asio::make_work_guard(context_);
        context_.run();
    });
    if (listening) listen();
}

FakeHost::~FakeHost() {
    // stop() abandons pending coroutines, the hour-long silent waits included, so join returns
    // promptly.
    context_.stop();
    thread_.join();
}

std::string FakeHost::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/mcp";
}

void FakeHost::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<HostRequest> FakeHost::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Requests with an empty body are left out, so only those that carried a body count as posts.
std::vector<HostRequest> FakeHost::posts() const {
    auto all = requests();
    std::erase_if(all, [](const HostRequest& request) { return request.body.empty(); });
    return all;
}

int FakeHost::closedByClient() const {
    std::lock_guard lock(mutex_);
    return closedByClient_;
}

// The responder is copied under the lock and called outside it, so it may block while setResponder
// or requests() run.
HostAnswer FakeHost::answer(const HostRequest& request) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        responder = responder_;
    }
    // Outside the lock: a responder that waits leaves the records to the test.
    return responder(request);
}

void FakeHost::listen() {
    // The acceptor belongs to the host's thread once that runs.
    std::promise<void> listening;
    // The promise is captured by reference, which holds because the caller blocks on its future
    // until the port accepts.
    asio::post(context_, [this, &listening] {
        acceptor_.listen();
        asio::co_spawn(context_, acceptLoop(), reportFailure);
        listening.set_value();
    });
    listening.get_future().wait();
}

asio::awaitable<void> FakeHost::acceptLoop() {
    for (;;) {
        auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        // Any accept error ends the loop, and no later connection is served.
        if (error) co_return;
        asio::co_spawn(context_, serve(std::move(socket)), reportFailure);
    }
}

asio::awaitable<void> FakeHost::serve(tcp::socket socket) {
    const auto token = asio::as_tuple(asio::use_awaitable);
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // As much as the program's host takes, and more: the bridge decides what is too large.
    parser.body_limit(16 * 1024 * 1024);
    auto [readError, read] = co_await http::async_read(socket, buffer, parser, token);
    if (readError) co_return;
    const auto& received = parser.get();
    HostRequest request{std::string(received.method_string()), std::string(received.target()), {}, received.body()};
    for (const auto& field : received) {
        request.headers[lowerCase(std::string(field.name_string()))] = std::string(field.value());
    }
    const auto reply = answer(request);
    switch (reply.kind) {
    case HostAnswer::Kind::http: {
        // 11 means HTTP/1.1. Connection: close and the shutdown below limit each connection to one
        // request.
        http::response<http::string_body> response(static_cast<http::status>(reply.status), 11);
        response.set(http::field::content_type, "application/json");
        if (reply.launch) response.set(reply.launchHeaderName, *reply.launch);
        response.set(http::field::connection, "close");
        response.body() = reply.body;
        response.prepare_payload();
        co_await http::async_write(socket, response, token);
        break;
    }
    case HostAnswer::Kind::silence: {
        // The connection stays open without a reply for an hour, longer than any test, until
        // stop() in the destructor ends it.
        asio::steady_timer forever(socket.get_executor(), std::chrono::hours(1));
        co_await forever.async_wait(token);
        break;
    }
    // Bytes are read and discarded until the client closes or an error occurs; either one is
    // counted as a close.
    case HostAnswer::Kind::untilClosed: {
        char byte = 0;
        for (;;) {
            auto [error, count] = co_await socket.async_read_some(asio::buffer(&byte, 1), token);
            if (error) break;
        }
        std::lock_guard lock(mutex_);
        ++closedByClient_;
        break;
    }
    case HostAnswer::Kind::hangUp:
        break;
    case HostAnswer::Kind::garbage:
        // The client gets a line that is not an HTTP response, so its parse of the reply fails.
        co_await asio::async_write(socket, asio::buffer(std::string_view("SSH-2.0-nothing\r\n")), token);
        break;
    }
    beast::error_code ignored;
    // Shutdown errors are ignored because the client may already have closed.
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace test_support
