#pragma once

// SessionTable: the HTTP examples' sessions over the stateful transport. It hands each request
// to the transport of its session; a request without a session header gets a fresh transport
// and server, kept when that request opened a session. Ended sessions stay, so their clients
// learn the session has been terminated, until the table lets them go. Every session holds
// memory (its stored events up to the transport's bound), so the table holds a bounded number:
// a session without a request for the idle timeout goes, and a new session beyond the cap
// pushes out the one longest without a request; their clients get 404 and may start anew.
// Everything runs on the program's one thread, so the table needs no strand of its own.

#include "mcp/http/http_request.hpp"
#include "mcp/http/http_response.hpp"
#include "mcp/http/stateful_http_server_transport.hpp"
#include "mcp/server/server.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace example {

// How many sessions a `SessionTable` holds at once, and how long one may go without a request.
// A session's stored events alone may hold `StatefulHTTPServerTransport::kMaxStoredEventBytes`.
struct SessionLimits {
    std::size_t maxSessions = 4;
    std::chrono::steady_clock::duration idleTimeout = std::chrono::minutes(30);
};

class SessionTable {
public:
    // Makes the server of a new session.
    using MakeServer = std::function<std::shared_ptr<mcp::Server>(const boost::asio::any_io_executor& executor)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `retryInterval` (milliseconds) goes into the "retry" field of every stream's first event,
    // telling a client how long to wait before it resumes a stream the server closed. `clock`
    // tells the time for the idle timeout (the steady clock when none is given).
    SessionTable(boost::asio::any_io_executor executor, MakeServer makeServer,
                 std::optional<std::int64_t> retryInterval = std::nullopt, SessionLimits limits = {}, Clock clock = {});

    // The answer to `request`: a 404 for an unknown session id, or one the table has let go.
    boost::asio::awaitable<mcp::HTTPResponse> handle(mcp::HTTPRequest request);

    // How many sessions the table holds, ended ones included.
    std::size_t size() const noexcept { return sessions_.size(); }

private:
    struct Session {
        std::shared_ptr<mcp::StatefulHTTPServerTransport> transport;
        std::shared_ptr<mcp::Server> server;
        std::chrono::steady_clock::time_point lastRequest;
    };

    // Lets go the sessions idle for the timeout, and while `room` more would pass the cap, the
    // one longest without a request; each one's server stops, which ends its streams.
    boost::asio::awaitable<void> letSessionsGo(std::size_t room);

    boost::asio::any_io_executor executor_;
    MakeServer makeServer_;
    std::optional<std::int64_t> retryInterval_;
    SessionLimits limits_;
    Clock clock_;
    std::map<std::string, Session> sessions_;
};

}  // namespace example
