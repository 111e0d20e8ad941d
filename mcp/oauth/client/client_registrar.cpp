/*
 * Decides whether a public client must register at an authorization server, builds the JSON
 * request, and reads the reply into the authentication to use from then on. registerClientIfNeeded
 * runs these in order: needsRegistration, then the URL check on the endpoint, then a POST of
 * registrationRequestBody, then readRegistrationReply. That last step picks the method through
 * registeredAuthentication. Nothing is shared between calls besides the validator, the
 * private-address allowance and the step time-out.
 */
#include "mcp/oauth/client/client_registrar.hpp"

#include "mcp/detail/ascii.hpp"
#include "mcp/detail/url.hpp"
#include "mcp/json/json.hpp"
#include "mcp/oauth/client/detail/oauth_request.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"
#include "mcp/oauth/client/token_endpoint_client.hpp"

namespace mcp {
namespace {

using Authentication = OAuthConfiguration::TokenEndpointAuthentication;
using GrantType = OAuthConfiguration::GrantType;

// The server may register the client for another method than the "none" it asked for
// (RFC 7591, section 3.2.1), and its token endpoint then demands that method: a client that
// kept to "none" would be refused every token.
Authentication registeredAuthentication(const OAuthClientRegistrationResponse& response) {
    // For example, method "client_secret_post" with secret "s" gives clientSecretPost.
    // "private_key_jwt", or any method with an empty or missing secret, falls back to none with
    // the registered ID.
    const auto& method = response.tokenEndpointAuthMethod;
    const auto& secret = response.clientSecret;
    if (!method || !secret || secret->empty()) return Authentication::none(response.clientID);
    if (*method == "client_secret_basic") return Authentication::clientSecretBasic(response.clientID, *secret);
    if (*method == "client_secret_post") return Authentication::clientSecretPost(response.clientID, *secret);
    return Authentication::none(response.clientID);
}

}  // namespace

bool isURLLikeClientID(std::string_view clientID) {
    const auto url = detail::parseURL(clientID);
    // A client ID counts as URL-like only if it parses and has a non-empty scheme.
    return url && url->has_scheme() && !url->scheme().empty();
}

bool isClientIDMetadataDocumentURL(std::string_view clientID) {
    const auto url = detail::parseURL(clientID);
    return url && detail::asciiLowercase(url->scheme()) == "https" && !url->path().empty() && url->path() != "/";
}

bool needsRegistration(const OAuthConfiguration& configuration, const OAuthAuthorizationServerMetadata& metadata) {
    const auto& authentication = configuration.authentication();
    // A client with a secret or key never registers, and the server metadata is not consulted for
    // it.
    if (!authentication.isNone()) return false;
    const auto& clientID = authentication.clientID();
    const bool documentURL = isClientIDMetadataDocumentURL(clientID);
    if (metadata.clientIDMetadataDocumentSupported == true && isURLLikeClientID(clientID)) {
        if (documentURL) return false;
        throw OAuthAuthorizationError::invalidClientIDMetadataURL(clientID);
    }
    // Without a registration endpoint, a plain ID goes ahead unregistered; only a document URL is
    // an error.
    if (!metadata.registrationEndpoint) {
        if (documentURL) throw OAuthAuthorizationError::cimdNotSupported(clientID);
        return false;
    }
    return true;
}

std::string registrationRequestBody(const OAuthConfiguration& configuration) {
    // A client-credentials client registers only that grant, with no response types and no
    // redirect URIs.
    const bool codeGrant = configuration.grantType() == GrantType::authorizationCode;
    Value::Object body{
        {"client_name", Value(configuration.clientName())},
        {"grant_types", codeGrant ? Value(Value::Array{Value("authorization_code"), Value("refresh_token")})
                                  : Value(Value::Array{Value("client_credentials")})},
        {"token_endpoint_auth_method", Value("none")},
    };
    if (codeGrant) {
        body.insertOrAssign("response_types", Value(Value::Array{Value("code")}));
        // The configured redirect URI is sent as its text; when none was given, this is the
        // randomly drawn default.
        body.insertOrAssign("redirect_uris",
                            Value(Value::Array{Value(std::string(configuration.authorizationRedirectURI().buffer()))}));
    }
    return writeJSON(Value(std::move(body)));
}

OAuthClientRegistration readRegistrationReply(int statusCode, std::string_view body) {
    // Any status outside 2xx fails, 3xx included, with the "error" read from the body.
    if (statusCode < 200 || statusCode > 299) {
        throw OAuthAuthorizationError::tokenRequestFailed(statusCode, oauthErrorCode(body));
    }
    // A 2xx body that does not decode lets the decoder's error propagate.
    auto response = Codec<OAuthClientRegistrationResponse>::decode(parseJSON(body), {});
    auto authentication = registeredAuthentication(response);
    return {std::move(response), std::move(authentication)};
}

boost::asio::awaitable<std::optional<OAuthClientRegistration>> OAuthClientRegistrar::registerClientIfNeeded(
    OAuthConfiguration configuration, OAuthAuthorizationServerMetadata metadata, net::HTTPClient& session) const {
    // Returns before any validation or network use when nothing is needed.
    if (!needsRegistration(configuration, metadata)) co_return std::nullopt;
    constexpr std::string_view kContext = "Client registration endpoint";
    // This dereference holds because needsRegistration returns true only after it has seen a
    // registration endpoint.
    const auto& endpoint = *metadata.registrationEndpoint;
    // The URL check runs before the request is built, so a rejected endpoint causes no network
    // traffic.
    urlValidator_.validateAuthorizationServer(endpoint, kContext);
    auto request = detail::oauthRequest("POST", endpoint, detail::stepDeadline(stepTimeout_));
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "application/json");
    request.body = registrationRequestBody(configuration);
    if (!allowPrivateAddresses_) detail::refusePrivateAddresses(request, std::string(kContext));
    const auto response = co_await session.fetch(std::move(request));
    co_return readRegistrationReply(response.status, response.body);
}

}  // namespace mcp
