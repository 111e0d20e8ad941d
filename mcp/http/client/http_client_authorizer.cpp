/*
 * Default bodies for the authorizer's optional hooks. Preparation does nothing, the variant that
 * takes the sent header drops it and calls handleChallenge, and answerChallenge turns that bool
 * into postAgain or giveUp.
 */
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

boost::asio::awaitable<HTTPClientAuthorizer::ChallengeAnswer> HTTPClientAuthorizer::answerChallenge(
    RefusedPost refused, net::HTTPClient& session) {
    // Checked before the authorizer is asked anything, so a message with no post left never starts
    // a token request.
    if (!refused.mayObtainToken) co_return ChallengeAnswer::giveUp;
    const bool again = co_await handleChallengeWithSentHeader(refused.statusCode, refused.headers, refused.endpoint,
                                                              std::move(refused.operationKey), session,
                                                              std::move(refused.sentHeader));
    // The default never returns postAgainWithNewerToken; only an override can.
    co_return again ? ChallengeAnswer::postAgain : ChallengeAnswer::giveUp;
}

}  // namespace mcp
