/*
 * An HTTP or HTTPS server on a loopback port that the system picks, run on its own thread by an
 * io_context. Each accepted connection gets a coroutine that reads requests, records each one
 * under a mutex and answers with the Reply the test's script returns for it. A reply can be
 * delayed, held at a ReplyGate until the test opens it, written raw, or sent chunked from a fixed
 * list or from a ChunkFeed that the test fills from another thread. The gate and the feed take a
 * wake callback that posts a cancel of a steady_timer set to expire at the maximum time, and that
 * cancel is how a waiting coroutine resumes. Test threads read the records through requests,
 * connectionsAccepted and waitForRequests, which share State's mutex and condition variable.
 */
#include "tests/support/http/scripted_http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <list>
#include <thread>

namespace test_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Awaited operations give their error code in a tuple instead of throwing, so each step checks the
// error and quietly ends its connection.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Compares header names without regard to case; passing both ranges makes names of different
// lengths unequal.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// Returns the value of the first header with a matching name; later duplicates are never seen.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (sameName(field, name)) return value;
    }
    return std::nullopt;
}

void ChunkFeed::push(std::string chunk) { add({Item::Kind::chunk, std::move(chunk)}); }
void ChunkFeed::finish() { add({Item::Kind::finish, {}}); }
void ChunkFeed::drop() { add({Item::Kind::drop, {}}); }

// The wake is taken under the lock and called outside it. exchange makes each stored wake fire at
// most once, so a second push made before the next take calls nothing.
void ChunkFeed::add(Item item) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        wake = std::exchange(wake_, nullptr);
    }
    if (wake) wake();
}

// When the queue is empty, the wake is stored for the next add and replaces any earlier one; when
// an item is there, the wake is dropped.
std::optional<ChunkFeed::Item> ChunkFeed::take(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        wake_ = std::move(wake);
        return std::nullopt;
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
}

// Once open, the gate stays open; every wake stored while it was closed is called outside the
// lock.
void ReplyGate::open() {
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        wakes = std::exchange(wakes_, {});
    }
    for (const auto& wake : wakes) wake();
}

// A wake is stored only while the gate is closed; after open, every call returns true and stores
// nothing.
bool ReplyGate::passes(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (!open_) wakes_.push_back(std::move(wake));
    return open_;
}

// Shared by the server object and the io thread's lambda, so it lives until both have let go of
// it.
struct ScriptedHTTPServer::State : std::enable_shared_from_this<State> {
    State(Script script_, std::shared_ptr<asio::ssl::context> tls_)
        : script(std::move(script_)), tls(std::move(tls_)), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    Script script;
    std::shared_ptr<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;

    // Guards requests and connections, which the io thread writes and test threads read.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<RecordedRequest> requests;
    // Also numbers the connections from 1; each request carries its connection's number.
    int connections = 0;

    void record(RecordedRequest request) {
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(request));
        }
        // Waiters are notified after the lock is released.
        arrived.notify_all();
    }

    asio::awaitable<void> accept() {
        while (true) {
            // An accept error, such as the acceptor failing, ends the loop, and no further
            // connections are taken.
            auto [error, socket] = co_await acceptor.async_accept(kAwait);
            if (error) co_return;
            int number = 0;
            {
                std::lock_guard lock(mutex);
                number = ++connections;
            }
            // Each connection runs in its own coroutine, so a reply held by a gate or a feed
            // doesn't stall the others.
            if (tls) {
                asio::co_spawn(io, serveTLS(std::move(socket), number), asio::detached);
            } else {
                asio::co_spawn(io, serveTCP(std::move(socket), number), asio::detached);
            }
        }
    }

    asio::awaitable<void> serveTLS(tcp::socket socket, int number) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
        auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kAwait);
        // A failed handshake drops the connection before any request is recorded.
        if (error) co_return;
        co_await serve(stream, number);
    }

    asio::awaitable<void> serveTCP(tcp::socket socket, int number) { co_await serve(socket, number); }

    template <class Stream>
    asio::awaitable<void> serve(Stream& stream, int number) {
        // Kept across requests, because a read may pull in bytes of the next request on the same
        // connection.
        boost::beast::flat_buffer buffer;
        while (true) {
            http::request<http::string_body> message;
            auto [error, read] = co_await http::async_read(stream, buffer, message, kAwait);
            // A read error, including the client closing the connection, ends the coroutine.
            if (error) co_return;
            RecordedRequest request{std::string(message.method_string()), std::string(message.target()), {},
                                    message.body(), number, std::chrono::steady_clock::now()};
            for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
            record(request);
            // The request is recorded before the script runs and before the reply is sent, so
            // waitForRequests can return while the reply is still delayed or gated.
            const Reply reply = script(request);
            if (!co_await respond(stream, reply, message.version())) co_return;
            // The connection ends after a reply that asks to close, or when the client didn't ask
            // to keep it alive.
            if (reply.close || !message.keep_alive()) co_return;
        }
    }

    asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
        // A zero or negative delay skips the timer.
        if (duration.count() <= 0) co_return;
        asio::steady_timer timer(io, duration);
        co_await timer.async_wait(kAwait);
    }

    // A wake for a reply that waits on `timer`. It may come after the reply has ended: it holds
    // the timer only weakly.
    std::function<void()> waker(const std::shared_ptr<asio::steady_timer>& wake) {
        // Called from any thread, it posts the cancel to io, where the timer is used. The cancel
        // completes the wait with an aborted error, which is ignored.
        return [this, weak = std::weak_ptr<asio::steady_timer>(wake)] {
            asio::post(io, [weak] {
                if (auto timer = weak.lock()) timer->cancel();
            });
        };
    }

    asio::awaitable<void> waitAt(ReplyGate& gate) {
        // Expires at the maximum time, so only the gate's wake ends the wait.
        const auto wake = std::make_shared<asio::steady_timer>(io, asio::steady_timer::time_point::max());
        // The wake is posted to io, so it comes after the wait below has begun.
        if (!gate.passes(waker(wake))) co_await wake->async_wait(kAwait);
    }

    template <class Stream>
    asio::awaitable<bool> respond(Stream& stream, const Reply& reply, unsigned version) {
        co_await sleep(reply.delay);
        if (reply.gate) co_await waitAt(*reply.gate);
        // Raw bytes are written exactly as given, with no status line or headers built; the delay
        // and the gate still apply first.
        if (reply.raw) {
            auto [error, written] = co_await asio::async_write(stream, asio::buffer(*reply.raw), kAwait);
            co_return !error;
        }
        const bool chunked = reply.feed || !reply.chunks.empty();
        http::response<http::string_body> message(static_cast<http::status>(reply.status), version);
        for (const auto& [name, value] : reply.headers) message.insert(name, value);
        // keep_alive(false) makes the response ask for the connection to close.
        if (reply.close) message.keep_alive(false);
        if (!chunked) {
            message.body() = reply.body;
            // prepare_payload sets the length header from the body.
            message.prepare_payload();
            auto [error, written] = co_await http::async_write(stream, message, kAwait);
            co_return !error;
        }
        message.chunked(true);
        // The serializer writes only the header; the chunks follow, framed by hand with
        // make_chunk.
        http::response_serializer<http::string_body> serializer(message);
        if (auto [error, written] = co_await http::async_write_header(stream, serializer, kAwait); error) {
            co_return false;
        }
        for (const auto& chunk : reply.chunks) {
            // chunkDelay is waited before every chunk, the first included.
            co_await sleep(reply.chunkDelay);
            if (auto [error, written] = co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)), kAwait);
                error) {
                co_return false;
            }
        }
        if (reply.feed) {
            const auto wake = std::make_shared<asio::steady_timer>(io, asio::steady_timer::time_point::max());
            while (true) {
                // Passes a new waker on each turn; the feed keeps it only when it has nothing
                // queued.
                auto item = reply.feed->take(waker(wake));
                if (!item) {
                    // Because the wake is posted to io, a push that comes between take and this
                    // wait cancels only after the wait has begun, so no item is missed.
                    wake->expires_at(asio::steady_timer::time_point::max());
                    co_await wake->async_wait(kAwait);
                    continue;
                }
                // A drop ends the connection without the final chunk, so the client gets a cut-off
                // body.
                if (item->kind == ChunkFeed::Item::Kind::drop) co_return false;
                if (item->kind == ChunkFeed::Item::Kind::finish) break;
                if (auto [error, written] =
                        co_await asio::async_write(stream, http::make_chunk(asio::buffer(item->chunk)), kAwait);
                    error) {
                    co_return false;
                }
            }
        }
        // The zero-length last chunk ends the body; serve may then read another request.
        auto [error, written] = co_await asio::async_write(stream, http::make_chunk_last(), kAwait);
        co_return !error;
    }
};

ScriptedHTTPServer::ScriptedHTTPServer(Script script, std::shared_ptr<asio::ssl::context> tls)
    : state_(std::make_shared<State>(std::move(script), std::move(tls))) {
    // The port is read before the io thread starts.
    port_ = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->io, state_->accept(), asio::detached);
    // The thread holds its own shared_ptr to the state.
    state_->thread = std::thread([state = state_] { state->io.run(); });
}

ScriptedHTTPServer::~ScriptedHTTPServer() {
    // stop makes io.run return on the server thread, and join waits for it before the state can
    // go.
    state_->io.stop();
    state_->thread.join();
}

std::string ScriptedHTTPServer::url(std::string_view path) const {
    // The scheme depends on whether a TLS context was given.
    return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> ScriptedHTTPServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // Copied under the lock, so the caller gets a snapshot that later requests don't change.
    return state_->requests;
}

int ScriptedHTTPServer::connectionsAccepted() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

bool ScriptedHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate is checked under the lock before any waiting, so requests recorded earlier
    // count too; the result is false if count isn't reached within timeout.
    return state_->arrived.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

}  // namespace test_support
