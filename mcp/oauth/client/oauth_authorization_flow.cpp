// The steps OAuthAuthorizer runs to obtain or renew a token: discovery, the resource URI,
// registration, the grants and storing the result.

#include "mcp/oauth/client/oauth_authorizer.hpp"

#include "mcp/detail/url.hpp"
#include "mcp/detail/uuid.hpp"
#include "mcp/detail/whitespace.hpp"
#include "mcp/oauth/client/detail/expiry_time.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"
#include "mcp/oauth/client/pkce.hpp"
#include "mcp/oauth/client/private_address.hpp"

#include <algorithm>

namespace mcp {
namespace {

using Clock = std::chrono::system_clock;
using Kind = OAuthAuthorizationError::Kind;

// The character length asked of PKCE::makeVerifier. RFC 7636 allows verifiers of 43 to 128
// characters.
constexpr int kVerifierLength = 64;

// Compares by exact URL equality. A URL that is already queued, for example the configured one
// repeated by discovery, is not queued twice, and the earlier entry keeps its private-address
// context.
bool listed(const std::vector<ProtectedResourceMetadataCandidate>& candidates, const boost::urls::url& url) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const ProtectedResourceMetadataCandidate& candidate) { return candidate.url == url; });
}

// Refuses `url` when its host is an IP literal in a private range. Names are judged when they
// are resolved, by the request's address check.
void refusePrivateLiteral(const boost::urls::url& url, std::string_view context) {
    if (isPrivateIPHost(urlHost(url))) {
        throw OAuthAuthorizationError::privateIPAddressBlocked(std::string(context), std::string(url.buffer()));
    }
}

}  // namespace

// Queues candidates in priority order: first the URL the bearer challenge named, then the
// configured override, then the URLs the discovery derives from the endpoint. It passes them to
// the discovery client together with a fallback issuer. Cached metadata is reused unless a
// challenge names a URL other than the one queued first last time.
boost::asio::awaitable<OAuthProtectedResourceMetadata> OAuthAuthorizer::resolveProtectedResourceMetadata(
    const boost::urls::url& endpoint, const std::optional<OAuthBearerChallenge>& challenge, net::HTTPClient& session) {
    const auto challengedURL = challenge ? challenge->resourceMetadataURL() : std::nullopt;
    if (protectedResourceMetadata_) {
        // Example: metadata was cached after queuing configured URL A first. A challenge naming A,
        // or one naming no URL, returns the cache. A challenge naming B forgets everything and
        // queues B, then A, then the derived URLs.
        if (!challengedURL || challengedURL == cachedProtectedResourceMetadataURL_) co_return *protectedResourceMetadata_;
        // The server now names other metadata: everything learned from the old one goes.
        forgetDiscovery();
    }

    std::vector<ProtectedResourceMetadataCandidate> candidates;
    if (challengedURL) {
        constexpr std::string_view kContext = "Protected resource metadata URL";
        // The challenged URL comes from the server, so it is checked here for https or loopback
        // and for a private IP literal. Its context goes with it, so the request's own address
        // check also refuses a host name that resolves to a private address.
        urlValidator_.validateHTTPSOrLoopback(*challengedURL, kContext);
        refusePrivateLiteral(*challengedURL, kContext);
        candidates.push_back({*challengedURL, std::string(kContext)});
    }
    if (const auto& configured = configuration_.endpointOverrides().protectedResourceMetadataURL) {
        if (!listed(candidates, *configured)) {
            urlValidator_.validateHTTPSOrLoopback(*configured, "Configured protected resource metadata URL");
            // The configured URL is checked for its scheme only and carries no context, so the
            // fetch does not refuse it for a private address.
            candidates.push_back({*configured, std::nullopt});
        }
    }
    for (auto& url : metadataDiscovery_->protectedResourceMetadataURLs(endpoint)) {
        if (!listed(candidates, url)) candidates.push_back({std::move(url), std::nullopt});
    }
    std::optional<boost::urls::url> fallbackIssuer;
    // A discovery that cannot derive an issuer from the endpoint throws OAuthAuthorizationError.
    // fallbackIssuer then stays empty, and a fetch where no candidate succeeds fails instead of
    // falling back.
    try {
        fallbackIssuer = metadataDiscovery_->authorizationServerFallbackIssuer(endpoint);
    } catch (const OAuthAuthorizationError&) {
        // No origin to fall back on.
    }

    // Taken before candidates is moved into the fetch. The cache check compares against this URL,
    // the first one queued, which need not be the one that answered.
    std::optional<boost::urls::url> firstCandidate;
    if (!candidates.empty()) firstCandidate = candidates.front().url;
    auto metadata = co_await discoveryClient_.fetchProtectedResourceMetadata(std::move(candidates),
                                                                             std::move(fallbackIssuer), session);
    // Validated before caching, so metadata describing another resource throws and leaves nothing
    // cached.
    validateProtectedResourceMetadata(metadata, endpoint);
    protectedResourceMetadata_ = metadata;
    cachedProtectedResourceMetadataURL_ = std::move(firstCandidate);
    co_return metadata;
}

// Clears the resource metadata, the server metadata, the selected server and the cache URL
// together. The next resolve then starts again from protected-resource metadata and cannot pair
// new metadata with an old server.
void OAuthAuthorizer::forgetDiscovery() {
    protectedResourceMetadata_.reset();
    authorizationServerMetadata_.reset();
    setSelectedAuthorizationServer(std::nullopt);
    cachedProtectedResourceMetadataURL_.reset();
}

void OAuthAuthorizer::validateProtectedResourceMetadata(const OAuthProtectedResourceMetadata& metadata,
                                                        const boost::urls::url& endpoint) const {
    // An absent or whitespace-only resource is accepted. Otherwise it must parse, and its
    // canonical form must match the endpoint's under the discovery's rule.
    if (!metadata.resource) return;
    const std::string resource(detail::trimWhitespace(*metadata.resource));
    if (resource.empty()) return;
    const auto url = detail::parseURL(resource);
    if (!url) {
        throw OAuthAuthorizationError::invalidResourceURI(
            "Protected resource metadata contains an invalid resource URI: " + resource);
    }
    const auto expected = metadataDiscovery_->canonicalResourceURI(endpoint);
    const auto actual = metadataDiscovery_->canonicalResourceURI(*url);
    if (!metadataDiscovery_->protectedResourceMatches(actual, expected)) {
        throw OAuthAuthorizationError::protectedResourceMismatch(std::string(expected.buffer()),
                                                                 std::string(actual.buffer()));
    }
}

boost::asio::awaitable<OAuthAuthorizationServerMetadata> OAuthAuthorizer::resolveAuthorizationServerMetadata(
    const OAuthProtectedResourceMetadata& resourceMetadata, net::HTTPClient& session) {
    // Cached metadata is returned as it is; the server list below is built only on the first call
    // or after forgetDiscovery.
    if (authorizationServerMetadata_) co_return *authorizationServerMetadata_;
    std::vector<boost::urls::url> servers;
    // Only one source is used: the configured server alone, checked here, else the server selected
    // earlier, else every server the resource metadata names. The discovery client asks them in
    // order.
    if (const auto& configured = configuration_.endpointOverrides().authorizationServerURL) {
        urlValidator_.validateAuthorizationServer(*configured, "Authorization server issuer");
        servers.push_back(*configured);
    } else if (auto selected = selectedAuthorizationServer()) {
        servers.push_back(std::move(*selected));
    } else {
        servers = resourceMetadata.authorizationServers;
    }
    if (servers.empty()) throw OAuthAuthorizationError::make(Kind::missingAuthorizationServer);
    auto found = co_await discoveryClient_.fetchAuthorizationServerMetadata(std::move(servers), session);
    // Remembering the server that answered makes later resolves use it first, and it becomes the
    // authorizationServer saved with each token.
    setSelectedAuthorizationServer(found.server);
    authorizationServerMetadata_ = found.metadata;
    co_return std::move(found.metadata);
}

// The resource sent in token requests is the configured override, else the metadata's resource
// when it parses, else the canonical endpoint. The first two must canonically match the endpoint,
// or protectedResourceMismatch is thrown. A metadata resource that does not parse falls through to
// the endpoint.
boost::urls::url OAuthAuthorizer::resolveResourceURI(const boost::urls::url& endpoint) const {
    const auto canonicalEndpoint = metadataDiscovery_->canonicalResourceURI(endpoint);
    const auto checked = [&](const boost::urls::url& resource) {
        auto canonical = metadataDiscovery_->canonicalResourceURI(resource);
        if (!metadataDiscovery_->protectedResourceMatches(canonical, canonicalEndpoint)) {
            throw OAuthAuthorizationError::protectedResourceMismatch(std::string(canonicalEndpoint.buffer()),
                                                                     std::string(canonical.buffer()));
        }
        return canonical;
    };
    if (const auto& configured = configuration_.endpointOverrides().resource) return checked(*configured);
    if (protectedResourceMetadata_ && protectedResourceMetadata_->resource) {
        if (const auto url = detail::parseURL(*protectedResourceMetadata_->resource)) return checked(*url);
    }
    return canonicalEndpoint;
}

// A configured endpoint is checked only as a server URL and carries no context. An endpoint taken
// from metadata, unless private servers are allowed, is refused when it is a private IP literal.
// It also carries its context, so the request refuses a host name that resolves to a private
// address.
OAuthAuthorizer::TokenEndpoint OAuthAuthorizer::resolveTokenEndpoint(
    const OAuthAuthorizationServerMetadata& metadata) const {
    if (const auto& configured = configuration_.endpointOverrides().tokenEndpoint) {
        urlValidator_.validateAuthorizationServer(*configured, "Configured token endpoint");
        return {*configured, std::nullopt};
    }
    if (!metadata.tokenEndpoint) throw OAuthAuthorizationError::make(Kind::tokenEndpointMissing);
    constexpr std::string_view kContext = "Token endpoint";
    urlValidator_.validateAuthorizationServer(*metadata.tokenEndpoint, kContext);
    if (privateServerAllowed_) return {*metadata.tokenEndpoint, std::nullopt};
    refusePrivateLiteral(*metadata.tokenEndpoint, kContext);
    return {*metadata.tokenEndpoint, std::string(kContext)};
}

boost::asio::awaitable<OAuthTokenResponse> OAuthAuthorizer::requestToken(
    std::map<std::string, std::string> grantParameters, const boost::urls::url& resource,
    const std::optional<Scopes>& requestedScopes, const TokenEndpoint& tokenEndpoint, net::HTTPClient& session) const {
    // Later writes win. Configured extra parameters come first, then the grant's, then resource
    // and scope, so configuration cannot override grant_type, code or resource.
    auto parameters = configuration_.additionalTokenRequestParameters();
    for (auto& [name, value] : grantParameters) parameters[name] = std::move(value);
    parameters["resource"] = std::string(resource.buffer());
    if (requestedScopes) {
        // scope is sent only when the selector turns the requested scopes into a value; otherwise
        // the parameter is left out.
        if (auto scope = scopeSelector_->serialize(*requestedScopes)) parameters["scope"] = std::move(*scope);
    }
    co_return co_await tokenEndpointClient_.requestToken(std::move(parameters), tokenEndpoint.url,
                                                         configuration_.authentication(), session,
                                                         tokenEndpoint.privateAddressContext);
}

// The order is needed: registration reads the server metadata, and it must set the client's
// authentication before the token request sends it. The resource is resolved after registration
// but before either grant.
boost::asio::awaitable<void> OAuthAuthorizer::runAuthorizationGrant(
    const boost::urls::url& endpoint, const OAuthProtectedResourceMetadata& resourceMetadata,
    const std::optional<Scopes>& requestedScopes, net::HTTPClient& session) {
    const auto metadata = co_await resolveAuthorizationServerMetadata(resourceMetadata, session);
    co_await ensureClientRegistration(metadata, session);
    const auto resource = resolveResourceURI(endpoint);
    if (configuration_.grantType() == OAuthConfiguration::GrantType::authorizationCode) {
        co_await runAuthorizationCodeFlow(resource, requestedScopes, metadata, session);
        co_return;
    }
    const auto tokenEndpoint = resolveTokenEndpoint(metadata);
    std::map<std::string, std::string> grant;
    grant["grant_type"] = "client_credentials";
    const auto response = co_await requestToken(std::move(grant), resource, requestedScopes, tokenEndpoint, session);
    storeTokenResponse(response, requestedScopes, resource, std::nullopt);
}

boost::asio::awaitable<void> OAuthAuthorizer::ensureClientRegistration(const OAuthAuthorizationServerMetadata& metadata,
                                                                       net::HTTPClient& session) {
    if (!credentialsFitSelectedServer()) {
        // The resource moved to another authorization server, which has never heard of a client
        // the old one registered: the client is what the program configured again, and
        // registers here if this server asks for that.
        configuration_.setAuthentication(configuredAuthentication_);
        clientSecretExpiresAt_.reset();
        clientRegistrationAttempted_ = false;
        registrationServer_.reset();
    }
    // Once a registered secret has expired, authentication drops to none with the same client ID
    // and the attempt flag clears, so the code below registers again.
    if (clientSecretExpiresAt_ && Clock::now() >= *clientSecretExpiresAt_) {
        clientSecretExpiresAt_.reset();
        clientRegistrationAttempted_ = false;
        configuration_.setAuthentication(
            OAuthConfiguration::TokenEndpointAuthentication::none(configuration_.authentication().clientID()));
    }
    // Registration runs only for a client without authentication that has not yet tried with the
    // current server.
    if (clientRegistrationAttempted_ || !configuration_.authentication().isNone()) co_return;
    // Counted before the attempt: a registration that fails is not retried on every challenge.
    clientRegistrationAttempted_ = true;
    registrationServer_ = selectedAuthorizationServer();
    const auto registration = co_await clientRegistrar_.registerClientIfNeeded(configuration_, metadata, session);
    if (!registration) co_return;
    configuration_.setAuthentication(registration->authentication);
    const auto expiresAt = registration->response.clientSecretExpiresAt;
    // clientSecretExpiresAt counts seconds from the epoch, since Clock::time_point() is the epoch.
    // A value of 0, which RFC 7591 uses for a secret that never expires, leaves no expiry set.
    if (expiresAt && *expiresAt >= 1) clientSecretExpiresAt_ = detail::secondsAfter(Clock::time_point(), *expiresAt);
}

boost::asio::awaitable<void> OAuthAuthorizer::runAuthorizationCodeFlow(const boost::urls::url& resource,
                                                                       const std::optional<Scopes>& requestedScopes,
                                                                       const OAuthAuthorizationServerMetadata& metadata,
                                                                       net::HTTPClient& session) {
    // Without an authorization endpoint the code grant cannot start, and it is reported as failed
    // server-metadata discovery.
    if (!metadata.authorizationEndpoint) {
        throw OAuthAuthorizationError::make(Kind::authorizationServerMetadataDiscoveryFailed);
    }
    constexpr std::string_view kContext = "Authorization endpoint";
    // The endpoint, the redirect URI and S256 support are all checked before a verifier is made or
    // the user is sent anywhere.
    urlValidator_.validateAuthorizationServer(*metadata.authorizationEndpoint, kContext);
    if (!privateServerAllowed_) refusePrivateLiteral(*metadata.authorizationEndpoint, kContext);
    const auto& redirectURI = configuration_.authorizationRedirectURI();
    urlValidator_.validateRedirectURI(redirectURI);
    requireS256Support(metadata);

    const auto verifier = PKCE::makeVerifier(kVerifierLength);
    // The same random state goes into the URL and into perform, which compares it with the state
    // the redirect returns.
    const auto state = detail::randomUUID();
    const auto authorizationURL =
        authCodeFlow_.buildURL(*metadata.authorizationEndpoint, resource, redirectURI,
                               configuration_.authentication().clientID(), PKCE::makeChallenge(verifier),
                               requestedScopes, state, *scopeSelector_);
    const auto code = co_await authCodeFlow_.perform(authorizationURL, redirectURI, state,
                                                     configuration_.authorizationDelegate(), session);
    // Resolved only after the user has returned a code, so a bad token endpoint fails at the
    // exchange step.
    const auto tokenEndpoint = resolveTokenEndpoint(metadata);
    std::map<std::string, std::string> grant;
    grant["grant_type"] = "authorization_code";
    grant["code"] = code;
    grant["code_verifier"] = verifier;
    // The redirect URI is repeated exactly as it was placed in the authorization URL, as RFC 6749
    // requires for the code exchange.
    grant["redirect_uri"] = std::string(redirectURI.buffer());
    const auto response = co_await requestToken(std::move(grant), resource, requestedScopes, tokenEndpoint, session);
    storeTokenResponse(response, requestedScopes, resource, std::nullopt);
}

// Saves the response as a Bearer token. The scopes come from the response's scope string, else the
// requested scopes, else stay unset. An expiry is set only when expires_in is present, counted
// from now.
void OAuthAuthorizer::storeTokenResponse(const OAuthTokenResponse& response, const std::optional<Scopes>& requestedScopes,
                                         const boost::urls::url& resource,
                                         const std::optional<std::string>& keptRefreshToken) {
    OAuthAccessToken token;
    token.value = response.accessToken;
    token.tokenType = "Bearer";
    if (response.expiresIn) token.expiresAt = detail::secondsAfter(Clock::now(), *response.expiresIn);
    if (response.scope) {
        token.scopes = scopeSelector_->parseScopeString(*response.scope);
    } else if (requestedScopes) {
        token.scopes = *requestedScopes;
    }
    token.authorizationServer = selectedAuthorizationServer();
    // RFC 6749 section 6: a refresh answer without a new refresh token leaves the old one valid.
    token.refreshToken = response.refreshToken ? response.refreshToken : keptRefreshToken;
    token.clientID = configuredClientID();
    token.resource = resource;
    tokenStorage_->save(token);
    // Kept in memory alongside the stored copy.
    obtainedAccessToken_ = response.accessToken;
}

// Saves a token the program supplied. It has no expiry or refresh token, and absent scopes are
// stored as empty Scopes.
void OAuthAuthorizer::storeProvidedAccessToken(std::string value, const std::optional<Scopes>& requestedScopes,
                                               const std::optional<boost::urls::url>& authorizationServer,
                                               const boost::urls::url& resource) {
    OAuthAccessToken token;
    token.value = std::move(value);
    token.tokenType = "Bearer";
    token.scopes = requestedScopes.value_or(Scopes{});
    token.authorizationServer = authorizationServer;
    token.clientID = configuredClientID();
    token.resource = resource;
    tokenStorage_->save(token);
    obtainedAccessToken_ = token.value;
}

// An empty client ID is returned as absent, so stored tokens never carry an empty one.
std::optional<std::string> OAuthAuthorizer::configuredClientID() const {
    const auto& clientID = configuration_.authentication().clientID();
    if (clientID.empty()) return std::nullopt;
    return clientID;
}

}  // namespace mcp
