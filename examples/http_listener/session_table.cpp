/*
 * Each request first sweeps out idle or surplus sessions through letSessionsGo. It then goes to
 * its session's transport, or to a new transport and server that are kept only when the response
 * names a session id. Servers stop only after their entries leave the map.
 */
#include "examples/http_listener/session_table.hpp"

#include "mcp/http/http_header_name.hpp"

#include <algorithm>
#include <vector>

namespace example {

SessionTable::SessionTable(boost::asio::any_io_executor executor, MakeServer makeServer,
                           std::optional<std::int64_t> retryInterval, SessionLimits limits, Clock clock)
    : executor_(std::move(executor)),
      makeServer_(std::move(makeServer)),
      retryInterval_(retryInterval),
      limits_(limits),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

boost::asio::awaitable<mcp::HTTPResponse> SessionTable::handle(mcp::HTTPRequest request) {
    // Swept before the lookup, so a session idle past the timeout answers 404 rather than being
    // served.
    co_await letSessionsGo(0);
    if (const auto sessionID = request.header(mcp::HTTPHeaderName::sessionID)) {
        const auto session = sessions_.find(*sessionID);
        if (session == sessions_.end()) {
            co_return mcp::HTTPResponse(mcp::HTTPResponse::Error{
                404, mcp::MCPError::invalidRequest("Not Found: Invalid or expired session ID"), std::nullopt, {}});
        }
        session->second.lastRequest = clock_();
        // Held here: the session may be let go while its transport answers.
        const auto transport = session->second.transport;
        co_return co_await transport->handleRequest(std::move(request));
    }
    auto transport = mcp::StatefulHTTPServerTransport::make(executor_, nullptr, nullptr, retryInterval_);
    auto server = makeServer_(executor_);
    co_await server->start(transport);
    auto response = co_await transport->handleRequest(std::move(request));
    // Header names compare without case; only a response carrying a session id makes the pair a
    // session.
    for (const auto& [name, value] : response.headers()) {
        if (mcp::equalsIgnoringCase(name, mcp::HTTPHeaderName::sessionID)) {
            // Room 1 frees a slot before the insert: with maxSessions 4 and 4 held, the oldest
            // goes, leaving 3, and the insert makes 4.
            co_await letSessionsGo(1);
            sessions_.insert_or_assign(value, Session{std::move(transport), std::move(server), clock_()});
            co_return response;
        }
    }
    // No session was opened, so this server would otherwise be left running.
    co_await server->stop();
    co_return response;
}

boost::asio::awaitable<void> SessionTable::letSessionsGo(std::size_t room) {
    const auto now = clock_();
    std::vector<std::shared_ptr<mcp::Server>> going;
    for (auto session = sessions_.begin(); session != sessions_.end();) {
        // The comparison is >=, so a session idle for exactly the timeout goes too.
        if (now - session->second.lastRequest >= limits_.idleTimeout) {
            going.push_back(std::move(session->second.server));
            session = sessions_.erase(session);
        } else {
            ++session;
        }
    }
    // The empty check ends the loop when maxSessions is 0, so min_element never runs on an empty
    // map.
    while (!sessions_.empty() && sessions_.size() + room > limits_.maxSessions) {
        const auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastRequest < b.second.lastRequest;
        });
        going.push_back(std::move(oldest->second.server));
        sessions_.erase(oldest);
    }
    // Out of the table before the first wait, so that requests arriving meanwhile find them gone.
    for (const auto& server : going) co_await server->stop();
}

}  // namespace example
