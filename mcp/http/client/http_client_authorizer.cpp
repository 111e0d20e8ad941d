#include "mcp/http/client/http_client_authorizer.hpp"

namespace mcp {

boost::asio::awaitable<void> HTTPClientAuthorizer::prepareAuthorization(const boost::urls::url&, net::HTTPClient&) {
    co_return;
}

boost::asio::awaitable<bool> HTTPClientAuthorizer::handleChallengeWithSentHeader(
    int statusCode, const net::HeaderMap& headers, const boost::urls::url& endpoint,
    std::optional<std::string> operationKey, net::HTTPClient& session, std::optional<std::string>) {
    co_return co_await handleChallenge(statusCode, headers, endpoint, std::move(operationKey), session);
}

}  // namespace mcp
