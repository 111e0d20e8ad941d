#pragma once

// OAuthAuthorizer: the OAuth client as the HTTP client transport sees it. It puts the stored
// bearer token on requests, and answers a 401 by refreshing the token or authorizing anew and a
// 403 "insufficient_scope" by asking for more scopes: it discovers the protected resource's and
// the authorization server's metadata, registers the client when it has no credentials, runs the
// configured grant and stores the token.
//
//     auto authorizer = std::make_shared<OAuthAuthorizer>(configuration);
//     options.authorizer = authorizer;   // HTTPClientTransportOptions
//
// A stored token is sent only to endpoints of the resource it was issued for, and never within
// 30 seconds of its expiry.
//
// Thread safety: any method may be called from any thread. Challenges, and the refresh ahead of
// expiry, run one at a time. Parallel requests refused together share one authorization: a
// refusal of a token that has since been replaced (by a caller that authorized first) is
// answered by sending the request again with the new token when that token answers it, and
// when the authorization fails, the refusals that waited for it fail with its error.

#include "mcp/http/client/http_client_authorizer.hpp"
#include "mcp/oauth/client/authorization_code_flow.hpp"
#include "mcp/oauth/client/client_registrar.hpp"
#include "mcp/oauth/client/configuration/oauth_configuration.hpp"
#include "mcp/oauth/client/configuration/oauth_scope_selector.hpp"
#include "mcp/oauth/client/configuration/token_storage.hpp"
#include "mcp/oauth/client/configuration/www_authenticate_parser.hpp"
#include "mcp/oauth/client/detail/async_lock.hpp"
#include "mcp/oauth/client/detail/challenge_waits.hpp"
#include "mcp/oauth/client/detail/step_up_attempts.hpp"
#include "mcp/oauth/client/discovery_client.hpp"
#include "mcp/oauth/client/oauth_url_validator.hpp"
#include "mcp/oauth/client/token_endpoint_client.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace mcp {

class OAuthAuthorizer final : public HTTPClientAuthorizer {
public:
    using Scopes = std::set<std::string>;

    // Copies `configuration` (only its authentication changes later, after a registration) and
    // reads its two allowances once, for every check. Shares the other arguments; each left
    // empty is the library's own: InMemoryTokenStorage, DefaultOAuthScopeSelector,
    // DefaultOAuthWWWAuthenticateParser and DefaultOAuthMetadataDiscovery.
    explicit OAuthAuthorizer(OAuthConfiguration configuration, std::shared_ptr<TokenStorage> tokenStorage = nullptr,
                             std::shared_ptr<const OAuthScopeSelecting> scopeSelector = nullptr,
                             std::shared_ptr<const OAuthWWWAuthenticateParsing> challengeParser = nullptr,
                             std::shared_ptr<const OAuthMetadataDiscovering> metadataDiscovery = nullptr);

    int maxAuthorizationAttempts() const override;
    // Throws the https-or-loopback refusal for the "MCP endpoint".
    void validateEndpointSecurity(const boost::urls::url& endpoint) override;
    // "Bearer " and the stored token, when there is one that was issued for `endpoint`'s
    // resource, by the selected authorization server, and is valid for 30 more seconds.
    std::optional<std::string> authorizationHeader(const boost::urls::url& endpoint) override;
    // 401: refresh a token issued for `endpoint`'s resource by the authorization server the
    // resource names, else authorize anew (a refresh the server refuses with 4xx authorizes
    // anew in the same call). A 401 for a token this authorizer obtained itself, and a refresh
    // that fails, drop what was learned of the resource and its authorization server, which is
    // then discovered anew: the resource may have moved to another server (a refresh token
    // still goes only to the server that issued it, and a client registered at one server
    // registers again at the next one).
    // 403 with "insufficient_scope": authorize with the scopes asked for together with the
    // token's own, at most maxScopeUpgradeAttempts times per resource, operation and scope set
    // (of the most recent sets; an attempt the authorization server could not answer, with a
    // 5xx, 408 or 429, a time-out or a lost connection, does not count, nor does a granted one
    // once its token has been replaced otherwise than by a step-up); never adding more
    // than kMaxStepUpAddedScopes scopes or kMaxStepUpAddedScopeLength bytes of them to the
    // token's, nor asking for more than kMaxStepUpScopes scopes or kMaxStepUpScopeLength bytes
    // in all (OAuthAuthorizationError scopeRequestTooLarge).
    // Other answers: false. Throws the OAuthAuthorizationError of the step that failed, and the
    // errors of the network and the program's hooks unchanged.
    // The refused request is taken to have carried the header authorizationHeader() gives when
    // the call begins; answerChallenge() is told it instead.
    boost::asio::awaitable<bool> handleChallenge(int statusCode, const net::HeaderMap& headers,
                                                 const boost::urls::url& endpoint,
                                                 std::optional<std::string> operationKey,
                                                 net::HTTPClient& session) override;
    // answerChallenge() of a request that carried `sentHeader`; true for either way of posting
    // again.
    boost::asio::awaitable<bool> handleChallengeWithSentHeader(int statusCode, const net::HeaderMap& headers,
                                                               const boost::urls::url& endpoint,
                                                               std::optional<std::string> operationKey,
                                                               net::HTTPClient& session,
                                                               std::optional<std::string> sentHeader) override;
    // As handleChallenge, for a post that carried `refused.sentHeader`. When a token stored
    // since (by another challenge, or a refresh) answers the refusal (any token a 401, one
    // holding the scopes asked a 403) it posts again, requesting nothing: with
    // postAgainWithNewerToken when that token was stored before this call began, else (it
    // waited for the authorization that stored it) with postAgain. A 403 it does not answer
    // steps up from that token, asking too for the scopes of the 403s waiting beside it; when
    // the authorization server refuses those scopes ("invalid_scope"), it asks for its own
    // alone, and each 403 whose scopes were asked for asks for its own alone in turn, so that
    // a call fails only for the scopes it needs. A refusal that waited for an authorization
    // that failed, run for a 401 of the same token or a step-up asking for all it needs (of
    // one refused for its scopes: adding nothing it does not need), fails with that error,
    // trying nothing; a cancelled authorization is not shared. With `refused.mayObtainToken`
    // false it requests no token: it answers with a token stored already, or gives up.
    boost::asio::awaitable<ChallengeAnswer> answerChallenge(RefusedPost refused, net::HTTPClient& session) override;
    // Refreshes a token for `endpoint`'s resource that expires within the configured window,
    // when the authorization server is known already and issued it. Never throws.
    boost::asio::awaitable<void> prepareAuthorization(const boost::urls::url& endpoint,
                                                      net::HTTPClient& session) override;

    // The authorization-server URL as tokens are bound to it: lowered scheme and host, no query
    // or fragment, "/" as the empty path; absent unless http(s) with a host.
    static std::optional<boost::urls::url> normalizeAuthorizationServerURL(boost::urls::url_view url);
    // Equal after normalizing; two URLs that both fail to normalize match.
    static bool authorizationServerMatches(boost::urls::url_view a, boost::urls::url_view b);
    // The operation key trimmed, or "<unknown>" when absent or blank.
    static std::string operationKeyLabel(const std::optional<std::string>& operationKey);

    // The most a step-up asks for, in number of scopes and as one text: of scopes a 403 adds to
    // those of the stored token, and of all it asks for. Without a bound, a server naming new
    // scopes with every 403 (and an authorization server granting what is asked) would make
    // every request larger; with these, it gets a few step-ups. The whole is far above the
    // tokens servers grant (a hundred scopes of 40 to 60 bytes is a large one), yet small
    // enough for the authorization request's URL, which carries it.
    static constexpr std::size_t kMaxStepUpAddedScopes = 64;
    static constexpr std::size_t kMaxStepUpAddedScopeLength = 4096;
    static constexpr std::size_t kMaxStepUpScopes = 256;
    static constexpr std::size_t kMaxStepUpScopeLength = 16384;

private:
    struct TokenEndpoint {
        boost::urls::url url;
        // Present for an endpoint a server named, which must not resolve to a private address.
        std::optional<std::string> privateAddressContext;
    };

    // Challenge handling; run while flowLock_ is held.
    boost::asio::awaitable<bool> refreshOrAuthorize(const boost::urls::url& endpoint,
                                                    const std::optional<OAuthBearerChallenge>& challenge,
                                                    const OAuthAccessToken& token, net::HTTPClient& session);
    boost::asio::awaitable<bool> authorize(const boost::urls::url& endpoint,
                                           const std::optional<OAuthBearerChallenge>& challenge,
                                           net::HTTPClient& session);
    // A 401 refused `sentHeader`: refresh, or authorize anew.
    boost::asio::awaitable<bool> refreshOrAuthorizeAfter(const boost::urls::url& endpoint,
                                                         const std::optional<OAuthBearerChallenge>& challenge,
                                                         const std::optional<std::string>& sentHeader,
                                                         net::HTTPClient& session);
    // A 403 asked for `asked`: authorize with them, the stored token's and, within the bounds,
    // those of the 403s waiting beside `ticket` (unless it asks alone). When the server refuses
    // those scopes, authorize with this 403's and the token's alone.
    boost::asio::awaitable<bool> stepUp(const boost::urls::url& endpoint, const OAuthBearerChallenge& challenge,
                                        const OAuthProtectedResourceMetadata& resourceMetadata, const Scopes& asked,
                                        const RefusedPost& refused, const detail::ChallengeWaits::Ticket& ticket,
                                        net::HTTPClient& session);
    // One step-up authorization for `refused`, asking for `held` and `added`, and its record
    // for the refusals waiting for it; absent, asking nothing, when that scope set has had its
    // maxScopeUpgradeAttempts. An attempt the server could not answer does not count.
    boost::asio::awaitable<std::optional<bool>> askForScopes(const boost::urls::url& endpoint,
                                                             const OAuthBearerChallenge& challenge,
                                                             const OAuthProtectedResourceMetadata& resourceMetadata,
                                                             const Scopes& held, const Scopes& added,
                                                             const RefusedPost& refused, net::HTTPClient& session);
    // Runs `attempt`, an authorization for a refusal of `refusedHeader` with `statusCode` asking
    // for `requested`, and records how it ended for the refusals waiting for it.
    boost::asio::awaitable<bool> recordingEnd(int statusCode, std::optional<std::string> refusedHeader,
                                              Scopes requested, boost::asio::awaitable<bool> attempt);
    bool storedTokenHolds(const Scopes& scopes) const;
    boost::asio::awaitable<bool> provideOrGrant(int statusCode, const boost::urls::url& endpoint,
                                                const std::optional<OAuthBearerChallenge>& challenge,
                                                const OAuthProtectedResourceMetadata& resourceMetadata,
                                                const std::optional<Scopes>& requestedScopes,
                                                net::HTTPClient& session);

    // The steps of an authorization (oauth_authorization_flow.cpp); run while flowLock_ is held.
    boost::asio::awaitable<OAuthProtectedResourceMetadata> resolveProtectedResourceMetadata(
        const boost::urls::url& endpoint, const std::optional<OAuthBearerChallenge>& challenge,
        net::HTTPClient& session);
    void validateProtectedResourceMetadata(const OAuthProtectedResourceMetadata& metadata,
                                           const boost::urls::url& endpoint) const;
    boost::asio::awaitable<OAuthAuthorizationServerMetadata> resolveAuthorizationServerMetadata(
        const OAuthProtectedResourceMetadata& resourceMetadata, net::HTTPClient& session);
    boost::urls::url resolveResourceURI(const boost::urls::url& endpoint) const;
    TokenEndpoint resolveTokenEndpoint(const OAuthAuthorizationServerMetadata& metadata) const;
    boost::asio::awaitable<OAuthTokenResponse> requestToken(std::map<std::string, std::string> grantParameters,
                                                            const boost::urls::url& resource,
                                                            const std::optional<Scopes>& requestedScopes,
                                                            const TokenEndpoint& tokenEndpoint,
                                                            net::HTTPClient& session) const;
    boost::asio::awaitable<void> runAuthorizationGrant(const boost::urls::url& endpoint,
                                                       const OAuthProtectedResourceMetadata& resourceMetadata,
                                                       const std::optional<Scopes>& requestedScopes,
                                                       net::HTTPClient& session);
    boost::asio::awaitable<void> ensureClientRegistration(const OAuthAuthorizationServerMetadata& metadata,
                                                          net::HTTPClient& session);
    boost::asio::awaitable<void> runAuthorizationCodeFlow(const boost::urls::url& resource,
                                                          const std::optional<Scopes>& requestedScopes,
                                                          const OAuthAuthorizationServerMetadata& metadata,
                                                          net::HTTPClient& session);
    // `keptRefreshToken` stays when the response brings no refresh token of its own.
    void storeTokenResponse(const OAuthTokenResponse& response, const std::optional<Scopes>& requestedScopes,
                            const boost::urls::url& resource, const std::optional<std::string>& keptRefreshToken);
    void storeProvidedAccessToken(std::string token, const std::optional<Scopes>& requestedScopes,
                                  const std::optional<boost::urls::url>& authorizationServer,
                                  const boost::urls::url& resource);
    // Drops the metadata of the resource and of its authorization server, and the selected
    // server, so that the next step discovers them anew.
    void forgetDiscovery();
    // Whether `token` was issued for `endpoint`'s resource: neither it nor its refresh token
    // may go anywhere else.
    bool issuedFor(const OAuthAccessToken& token, const boost::urls::url& endpoint) const;
    // Whether `token` came from the selected authorization server: its refresh token may go
    // to that server only.
    bool issuedBySelectedServer(const OAuthAccessToken& token) const;
    // Whether the client credentials in hand may be shown to the selected authorization server:
    // those the program configured may go to any, registered ones only to the server that
    // registered them.
    bool credentialsFitSelectedServer() const;
    std::optional<std::string> configuredClientID() const;
    std::optional<boost::urls::url> selectedAuthorizationServer() const;
    void setSelectedAuthorizationServer(std::optional<boost::urls::url> server);

    OAuthConfiguration configuration_;
    const std::shared_ptr<TokenStorage> tokenStorage_;
    const std::shared_ptr<const OAuthScopeSelecting> scopeSelector_;
    const std::shared_ptr<const OAuthWWWAuthenticateParsing> challengeParser_;
    const std::shared_ptr<const OAuthMetadataDiscovering> metadataDiscovery_;
    // Whether the configured authorization server, and every endpoint its metadata names, may
    // be on a private address: the program named that server itself.
    const bool privateServerAllowed_;
    const OAuthURLValidator urlValidator_;
    const OAuthDiscoveryClient discoveryClient_;
    const OAuthTokenEndpointClient tokenEndpointClient_;
    const OAuthClientRegistrar clientRegistrar_;
    const OAuthAuthorizationCodeFlow authCodeFlow_;

    // The refusals being answered, and how the authorizations for them ended.
    detail::ChallengeWaits waits_;
    // One challenge or refresh at a time; the fields below it are touched only while it is held.
    detail::AsyncLock flowLock_;
    std::optional<OAuthProtectedResourceMetadata> protectedResourceMetadata_;
    std::optional<OAuthAuthorizationServerMetadata> authorizationServerMetadata_;
    std::optional<boost::urls::url> cachedProtectedResourceMetadataURL_;
    detail::StepUpAttempts stepUpAttempts_;
    // The access token the last granted step-up stored: while it (or a later step-up's) is the
    // stored token, the step-ups granted count towards maxScopeUpgradeAttempts; once another
    // has replaced it, they no longer do.
    std::optional<std::string> steppedUpToken_;
    // The access token this authorizer stored last: when a request that carried it is refused,
    // what led to it (the cached discovery) may be out of date.
    std::optional<std::string> obtainedAccessToken_;
    // The authentication the program configured: what the client is at an authorization
    // server it has not registered with.
    const OAuthConfiguration::TokenEndpointAuthentication configuredAuthentication_;
    // The authorization server the client last tried to register with, absent before any
    // attempt. What that server registered (configuration_'s authentication and the secret's
    // expiry) is a credential of that server alone, as a refresh token is of its issuer.
    std::optional<boost::urls::url> registrationServer_;
    bool clientRegistrationAttempted_ = false;
    std::optional<std::chrono::system_clock::time_point> clientSecretExpiresAt_;

    // Read by authorizationHeader() without the flow lock.
    mutable std::mutex selectedServerMutex_;
    std::optional<boost::urls::url> selectedAuthorizationServer_;  // guarded by selectedServerMutex_
};

}  // namespace mcp
