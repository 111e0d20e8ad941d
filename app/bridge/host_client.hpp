#pragma once

#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// How the --stdio bridge talks to the running program's local host over HTTP.
namespace app {

// HostReply: the host's HTTP answer to one post.
struct HostReply {
    int status = 0;
    std::string body;
    // The launch header (kLaunchHeader) of the answer, matched without regard to case.
    std::optional<std::string> launch;
};

// HostUnreachable: a post or probe that got no HTTP answer. refused says that nothing listens
// at the address (the program isn't running), as opposed to a time-out, a lost connection or
// an answer that is no HTTP. The message is a sentence for the agent that names the address
// and the reason.
class HostUnreachable : public std::runtime_error {
public:
    HostUnreachable(bool refused, const std::string& message)
        : std::runtime_error(message), refused_(refused) {}

    bool refused() const noexcept { return refused_; }

private:
    bool refused_;
};

// PostCancelled: a post given up because its stop was requested: its connection was closed
// without the answer, if one was coming, being read.
class PostCancelled : public std::runtime_error {
public:
    PostCancelled() : std::runtime_error("The post was cancelled.") {}
};

// HostClient: posts to the host. Blocks the calling thread; any thread.
class HostClient {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    virtual ~HostClient() = default;

    // post: an HTTP/1.1 POST of body to url ("http://127.0.0.1:<port>/<path>") with the given
    // headers (plus Host and Content-Length); the answer, whatever its status. Throws
    // HostUnreachable when no HTTP answer comes, or one with a body larger than one message may
    // be (mcp::LineFramer::kDefaultMaxLineBytes), and PostCancelled, with nothing sent or the
    // connection closed, when stop is requested (on any thread) before the answer is read.
    // whenSlow, when given, is called once, on the calling thread, if the answer hasn't come
    // a moment (HostTimeouts::slow) after the post began: the caller can then begin to watch for
    // a reason to stop, for the few posts that wait.
    virtual HostReply post(const std::string& url, const Headers& headers, const std::string& body,
                           std::stop_token stop, std::function<void()> whenSlow) = 0;

    // probe: a bare POST to url, without body or headers of its own; returns as soon as any
    // HTTP answer comes. Throws HostUnreachable like post.
    virtual void probe(const std::string& url) = 0;
};

// HostTimeouts: how long one post or probe may take, from connecting to the end of the answer.
struct HostTimeouts {
    std::chrono::steady_clock::duration post = std::chrono::seconds(660);
    std::chrono::steady_clock::duration probe = std::chrono::seconds(60);
    // When a post counts as slow (HostClient::post's whenSlow).
    std::chrono::steady_clock::duration slow = std::chrono::milliseconds(50);
};

// HTTPHostClient: HostClient over one new TCP connection per request (the host closes each
// after its answer). Each exchange waits on its own socket (DeadlineSocket) and reads into a
// buffer kept for the client's life, so that a post costs the connection and little else;
// hence one thread at a time. A post that can be stopped also wakes on a descriptor made once
// for the client's life, which its stop signals.
class HTTPHostClient final : public HostClient {
public:
    explicit HTTPHostClient(HostTimeouts timeouts = {}) : timeouts_(timeouts) {}
    ~HTTPHostClient() override;
    HTTPHostClient(const HTTPHostClient&) = delete;
    HTTPHostClient& operator=(const HTTPHostClient&) = delete;

    HostReply post(const std::string& url, const Headers& headers, const std::string& body, std::stop_token stop,
                   std::function<void()> whenSlow) override;
    void probe(const std::string& url) override;

private:
    // wake: the descriptor that a stop signals, made at the first post that can be stopped;
    // throws HostUnreachable when it can't be made.
    int wake();

    HostTimeouts timeouts_;
    boost::beast::flat_buffer buffer_;
    int wake_ = -1;
};

}  // namespace app
