/*
 * Out-of-line parts of OAuthConfiguration: the name mapping for signing algorithms, the factories
 * and client-ID accessor of TokenEndpointAuthentication, and the two assertion-error factories. It
 * also holds RetryPolicy's clamping, both constructors and the random default redirect URI. The
 * Options constructor delegates to the positional one and then sets the three settings that have
 * no positional parameter. The step time-out goes through setStepTimeout so that it gets its 1 ms
 * floor.
 */
#include "mcp/oauth/client/configuration/oauth_configuration.hpp"

#include "mcp/detail/number_text.hpp"
#include "mcp/detail/random.hpp"

#include <algorithm>

namespace mcp {
namespace {

using Authentication = OAuthConfiguration::TokenEndpointAuthentication;

// The dynamic port range, where a port of our own choosing collides with no registered service.
constexpr std::uint64_t kFirstDynamicPort = 49152;
// 65536 − 49152 = 16384 ports, covering 49152 through 65535.
constexpr std::uint64_t kDynamicPortCount = 65536 - kFirstDynamicPort;

}  // namespace

std::optional<OAuthConfiguration::PrivateKeyJWTSigningAlgorithm> OAuthConfiguration::signingAlgorithm(
    std::string_view rawValue) {
    // Only the exact spelling is accepted: "es256" yields nullopt.
    if (rawValue == "ES256") return PrivateKeyJWTSigningAlgorithm::ES256;
    return std::nullopt;
}

// With a single enumerator there is nothing to inspect, so the parameter goes unnamed.
std::string_view OAuthConfiguration::rawValue(PrivateKeyJWTSigningAlgorithm) {
    return "ES256";
}

Authentication Authentication::clientSecretBasic(std::string clientID, std::string clientSecret) {
    return TokenEndpointAuthentication(ClientSecretBasic{std::move(clientID), std::move(clientSecret)});
}

Authentication Authentication::clientSecretPost(std::string clientID, std::string clientSecret) {
    return TokenEndpointAuthentication(ClientSecretPost{std::move(clientID), std::move(clientSecret)});
}

Authentication Authentication::none(std::string clientID) {
    return TokenEndpointAuthentication(None{std::move(clientID)});
}

Authentication Authentication::privateKeyJWT(std::string clientID, AssertionFactory assertionFactory) {
    return TokenEndpointAuthentication(PrivateKeyJWT{std::move(clientID), std::move(assertionFactory)});
}

const std::string& Authentication::clientID() const noexcept {
    // Every alternative has a clientID member, so this one generic lambda serves all four. The
    // returned reference points into the variant and stays valid while this authentication lives
    // unchanged.
    return std::visit([](const auto& method) -> const std::string& { return method.clientID; }, method_);
}

OAuthConfiguration::PrivateKeyJWTAssertionError OAuthConfiguration::PrivateKeyJWTAssertionError::invalidLifetime(
    double lifetimeSeconds) {
    // The lifetime is stored alongside the message, so callers can read the refused value, such as
    // −5, without parsing the text.
    return PrivateKeyJWTAssertionError(
        Kind::invalidLifetime,
        "private_key_jwt assertion lifetime must be greater than zero seconds, got " + detail::doubleText(lifetimeSeconds),
        lifetimeSeconds);
}

OAuthConfiguration::PrivateKeyJWTAssertionError
OAuthConfiguration::PrivateKeyJWTAssertionError::cryptographyUnavailable() {
    // This kind has no lifetime, so lifetimeSeconds() is nullopt.
    return PrivateKeyJWTAssertionError(Kind::cryptographyUnavailable,
                                       "private_key_jwt assertion signing requires CryptoKit support", std::nullopt);
}

// For example, RetryPolicy(0, −3) becomes 1 and 1, while RetryPolicy(5, 4) is kept as given.
OAuthConfiguration::RetryPolicy::RetryPolicy(int maxAuthorizationAttempts, int maxScopeUpgradeAttempts)
    : maxAuthorizationAttempts_(std::max(1, maxAuthorizationAttempts)),
      maxScopeUpgradeAttempts_(std::max(1, maxScopeUpgradeAttempts)) {}

// The three members missing from this initializer list keep their in-class defaults: both
// allowances false, and the step time-out at kDefaultStepTimeout.
OAuthConfiguration::OAuthConfiguration(GrantType grantType, TokenEndpointAuthentication authentication,
                                       RetryPolicy retryPolicy, EndpointOverrides endpointOverrides,
                                       std::optional<boost::urls::url> authorizationRedirectURI, std::string clientName,
                                       std::map<std::string, std::string> additionalTokenRequestParameters,
                                       AccessTokenProvider accessTokenProvider,
                                       std::shared_ptr<OAuthAuthorizationDelegate> authorizationDelegate,
                                       double proactiveRefreshWindowSeconds)
    : grantType_(grantType),
      authentication_(std::move(authentication)),
      retryPolicy_(retryPolicy),
      endpointOverrides_(std::move(endpointOverrides)),
      authorizationRedirectURI_(authorizationRedirectURI ? std::move(*authorizationRedirectURI) : defaultRedirectURI()),
      additionalTokenRequestParameters_(std::move(additionalTokenRequestParameters)),
      clientName_(std::move(clientName)),
      accessTokenProvider_(std::move(accessTokenProvider)),
      authorizationDelegate_(std::move(authorizationDelegate)),
      proactiveRefreshWindowSeconds_(proactiveRefreshWindowSeconds) {}

OAuthConfiguration::OAuthConfiguration(Options options)
    : OAuthConfiguration(options.grantType, std::move(options.authentication), options.retryPolicy,
                         std::move(options.endpointOverrides), std::move(options.authorizationRedirectURI),
                         std::move(options.clientName), std::move(options.additionalTokenRequestParameters),
                         std::move(options.accessTokenProvider), std::move(options.authorizationDelegate),
                         options.proactiveRefreshWindowSeconds) {
    // Set after delegating because the positional constructor takes no parameters for these
    // settings.
    allowLoopbackHTTPAuthorizationServerEndpoints_ = options.allowLoopbackHTTPAuthorizationServerEndpoints;
    allowPrivateAddressesForConfiguredAuthorizationServer_ = options.allowPrivateAddressesForConfiguredAuthorizationServer;
    // Goes through the setter, so an Options step time-out of 0 ms is stored as 1 ms.
    setStepTimeout(options.stepTimeout);
}

boost::urls::url OAuthConfiguration::defaultRedirectURI() {
    // randomBelow(16384) yields 0 to 16383, so a draw of 0 gives port 49152 and a draw of 16383
    // gives 65535.
    const auto port = kFirstDynamicPort + detail::randomBelow(kDynamicPortCount);
    return boost::urls::url("http://127.0.0.1:" + std::to_string(port) + "/callback");
}

}  // namespace mcp
