/*
 * Sends a token request as a form-encoded POST and judges the reply. requestToken first lets
 * applyTokenEndpointAuthentication add the client's credentials, either as a header or as form
 * parameters. It then sends the request through the session under a step deadline. Finally it
 * hands the status and body to readTokenEndpointReply, which uses oauthErrorCode to pull the
 * "error" out of failure bodies.
 */
#include "mcp/oauth/client/token_endpoint_client.hpp"

#include "mcp/detail/ascii.hpp"
#include "mcp/detail/base64.hpp"
#include "mcp/detail/whitespace.hpp"
#include "mcp/json/json.hpp"
#include "mcp/oauth/client/detail/form_encoding.hpp"
#include "mcp/oauth/client/detail/oauth_request.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"

#include <type_traits>

namespace mcp {
namespace {

using Authentication = OAuthConfiguration::TokenEndpointAuthentication;

}  // namespace

// Only a DecodingError is turned into an absent code; any other exception propagates.
std::optional<std::string> oauthErrorCode(std::string_view body) {
    try {
        return Codec<OAuthTokenErrorResponse>::decode(parseJSON(body), {}).error;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

boost::asio::awaitable<void> applyTokenEndpointAuthentication(const Authentication& authentication,
                                                              HTTPHeaders& headers,
                                                              std::map<std::string, std::string>& parameters,
                                                              const boost::urls::url& tokenEndpoint) {
    const auto& method = authentication.method();
    // The method alternatives are tried in turn; a method matching none of the four adds nothing
    // to the request.
    if (const auto* basic = std::get_if<Authentication::ClientSecretBasic>(&method)) {
        std::string credentials = "Basic ";
        // Each part is encoded before joining, so a ":" inside the client ID cannot be mistaken
        // for the separator.
        detail::appendBase64(credentials, detail::percentEncodeUnreserved(basic->clientID) + ":" +
                                              detail::percentEncodeUnreserved(basic->clientSecret));
        headers.emplace_back("Authorization", std::move(credentials));
    } else if (const auto* post = std::get_if<Authentication::ClientSecretPost>(&method)) {
        parameters["client_id"] = post->clientID;
        parameters["client_secret"] = post->clientSecret;
    } else if (const auto* none = std::get_if<Authentication::None>(&method)) {
        parameters["client_id"] = none->clientID;
    } else if (const auto* jwt = std::get_if<Authentication::PrivateKeyJWT>(&method)) {
        parameters["client_id"] = jwt->clientID;
        parameters["client_assertion_type"] = std::string(kJWTBearerAssertionType);
        // The assertion is awaited here, so the factory's failure aborts the request before
        // anything is sent.
        parameters["client_assertion"] = co_await jwt->assertionFactory(tokenEndpoint, jwt->clientID);
    }
}

OAuthTokenResponse readTokenEndpointReply(int statusCode, std::string_view body) {
    // A redirect such as 302 lands here too and becomes tokenRequestFailed(302, code).
    if (statusCode < 200 || statusCode > 299) {
        throw OAuthAuthorizationError::tokenRequestFailed(statusCode, oauthErrorCode(body));
    }
    auto response = Codec<OAuthTokenResponse>::decode(parseJSON(body), {});
    // The type is trimmed and lowercased first, so " BEARER " passes but "mac" throws.
    if (response.accessToken.empty() || detail::asciiLowercase(detail::trimWhitespace(response.tokenType)) != "bearer") {
        throw OAuthAuthorizationError::make(OAuthAuthorizationError::Kind::tokenResponseInvalid);
    }
    return response;
}

boost::asio::awaitable<OAuthTokenResponse> OAuthTokenEndpointClient::requestToken(
    std::map<std::string, std::string> parameters, boost::urls::url tokenEndpoint, Authentication authentication,
    net::HTTPClient& session, std::optional<std::string> privateAddressContext) const {
    HTTPHeaders authenticationHeaders;
    // Applied before the body is encoded, so credential fields reach the form.
    co_await applyTokenEndpointAuthentication(authentication, authenticationHeaders, parameters, tokenEndpoint);
    auto request = detail::oauthRequest("POST", tokenEndpoint, detail::stepDeadline(stepTimeout_));
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.headers.set("Accept", "application/json");
    // Set after Content-Type and Accept, so any same-named header replaces theirs.
    for (auto& [name, value] : authenticationHeaders) request.headers.set(name, std::move(value));
    request.body = detail::formURLEncode(parameters);
    if (privateAddressContext) detail::refusePrivateAddresses(request, std::move(*privateAddressContext));
    const auto response = co_await session.fetch(std::move(request));
    co_return readTokenEndpointReply(response.status, response.body);
}

}  // namespace mcp
