#include "app/bridge/host_client.hpp"

#include "app/bridge/deadline_socket.hpp"
#include "app/host/host_headers.hpp"

#include "mcp/transport/line_framer.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

namespace app {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The largest answer body taken: what one message may be, as the client reads it (the bridge
// passes the answer on as one line). A look's picture is a few megabytes.
constexpr std::uint64_t kBodyLimit = mcp::LineFramer::kDefaultMaxLineBytes;

struct Target {
    tcp::endpoint endpoint;
    std::string hostHeader;  // "127.0.0.1:47293"
    std::string path;        // "/mcp"
};

Target targetOf(const std::string& url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->scheme() != "http" || !parsed->has_port() || parsed->port_number() == 0) {
        throw HostUnreachable(false, "The address " + url + " can't be used.");
    }
    boost::system::error_code error;
    const auto address = asio::ip::make_address(std::string(parsed->encoded_host()), error);
    if (error) throw HostUnreachable(false, "The address " + url + " can't be used.");
    std::string path(parsed->encoded_path());
    if (path.empty()) path = "/";
    if (parsed->has_query()) path += "?" + std::string(parsed->encoded_query());
    return {tcp::endpoint(address, parsed->port_number()),
            std::string(parsed->encoded_host()) + ":" + std::string(parsed->port()), std::move(path)};
}

// The reason a request got no answer, as HostUnreachable tells it.
HostUnreachable failure(const Target& target, const beast::error_code& error) {
    const auto& where = target.hostHeader;
    if (error == asio::error::connection_refused) {
        return HostUnreachable(true, "Could not connect to " + where + " (" + error.message() + ").");
    }
    if (error == beast::error::timeout) {
        return HostUnreachable(false, "The request to " + where + " timed out.");
    }
    if (error == http::error::body_limit) {
        return HostUnreachable(false, "The answer from " + where + " is larger than one message may be (" +
                                          std::to_string(kBodyLimit) + " bytes).");
    }
    return HostUnreachable(false, "The connection to " + where + " failed (" + error.message() + ").");
}

// The first read takes up to this much at once: most answers whole, in one system call.
constexpr std::size_t kFirstReadBytes = 64 * 1024;

// Waits: how an exchange's waits end besides its deadline.
struct Waits {
    int wake = -1;
    std::chrono::steady_clock::duration slowAfter{};
    std::function<void()> whenSlow;
};

HostReply send(beast::flat_buffer& buffer, const Target& target, http::request<http::string_body> request,
               std::chrono::steady_clock::duration timeout, Waits waits = {}) {
    request.set(http::field::host, target.hostHeader);
    request.prepare_payload();
    const auto begun = std::chrono::steady_clock::now();
    DeadlineSocket socket(begun + timeout, waits.wake);
    if (waits.whenSlow) socket.whenSlow(begun + waits.slowAfter, std::move(waits.whenSlow));
    beast::error_code error;
    socket.connect(target.endpoint, error);
    if (error) throw failure(target, error);
    http::write(socket, request, error);
    if (error) throw failure(target, error);

    // A buffer kept from one exchange to the next, so that reading costs no allocation; one
    // that a large answer (a picture) grew goes back to its usual size.
    buffer.clear();
    if (buffer.capacity() > kFirstReadBytes) buffer.shrink_to_fit();
    buffer.reserve(kFirstReadBytes);
    http::response_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    http::read(socket, buffer, parser, error);
    if (error) throw failure(target, error);

    auto response = parser.release();
    HostReply reply{static_cast<int>(response.result_int()), std::move(response.body()), std::nullopt};
    if (const auto launch = response.find(kLaunchHeader); launch != response.end()) {
        reply.launch = std::string(launch->value());
    }
    return reply;
}

// Empties the wake descriptor once a post its stop may have signalled is over (the stop's
// callback has then run or never will), so that the next post's waits don't end by it.
class WakeReset {
public:
    WakeReset(int wake, const std::stop_token& stop) : wake_(wake), stop_(stop) {}
    ~WakeReset() {
        if (!stop_.stop_requested()) return;
        // Nothing to read when the stop came after the callback was gone.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
    }
    WakeReset(const WakeReset&) = delete;
    WakeReset& operator=(const WakeReset&) = delete;

private:
    int wake_;
    const std::stop_token& stop_;
};

}  // namespace

HTTPHostClient::~HTTPHostClient() {
    if (wake_ >= 0) ::close(wake_);
}

int HTTPHostClient::wake() {
    if (wake_ < 0) wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw HostUnreachable(false, "The bridge can't wait for the answer (" + std::string(std::strerror(errno)) + ").");
    return wake_;
}

HostReply HTTPHostClient::post(const std::string& url, const Headers& headers, const std::string& body,
                               std::stop_token stop, std::function<void()> whenSlow) {
    const auto target = targetOf(url);
    http::request<http::string_body> request(http::verb::post, target.path, 11);
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    Waits waits{-1, timeouts_.slow, std::move(whenSlow)};
    if (!stop.stop_possible()) return send(buffer_, target, std::move(request), timeouts_.post, std::move(waits));

    if (stop.stop_requested()) throw PostCancelled();
    const int signalled = waits.wake = wake();
    // Declared first, so that it runs after the stop's callback is gone.
    const WakeReset reset(signalled, stop);
    const std::stop_callback onStop(stop, [signalled] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(signalled, &one, sizeof one);
    });
    try {
        return send(buffer_, target, std::move(request), timeouts_.post, std::move(waits));
    } catch (const HostUnreachable&) {
        if (stop.stop_requested()) throw PostCancelled();
        throw;
    }
}

void HTTPHostClient::probe(const std::string& url) {
    const auto target = targetOf(url);
    send(buffer_, target, http::request<http::string_body>(http::verb::post, target.path, 11), timeouts_.probe);
}

}  // namespace app
