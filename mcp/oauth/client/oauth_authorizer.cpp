#include "mcp/oauth/client/oauth_authorizer.hpp"

#include "mcp/async/cancellation_error.hpp"
#include "mcp/detail/ascii.hpp"
#include "mcp/detail/whitespace.hpp"
#include "mcp/oauth/client/metadata_discovery.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"

#include "net/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <vector>

namespace mcp {
namespace {

using Clock = std::chrono::system_clock;

constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;

std::map<std::string, std::string> refreshGrant(const std::string& refreshToken) {
    return {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}};
}

// Whether `scopes` are at most `maxCount`, and at most `maxLength` bytes as one text.
bool withinBounds(const OAuthScopeSelecting& selector, const std::set<std::string>& scopes, std::size_t maxCount,
                  std::size_t maxLength) {
    return scopes.size() <= maxCount && selector.serialize(scopes).value_or("").size() <= maxLength;
}

// Throws scopeRequestTooLarge unless `scopes` are withinBounds().
void requireWithinBounds(const OAuthScopeSelecting& selector, const std::set<std::string>& scopes, std::size_t maxCount,
                      std::size_t maxLength) {
    if (!withinBounds(selector, scopes, maxCount, maxLength)) {
        throw OAuthAuthorizationError::scopeRequestTooLarge(
            scopes.size(), selector.serialize(scopes).value_or("").size(), maxCount, maxLength);
    }
}

// Whether `failure` tells of the attempt's cancellation (its own, or its HTTP client's) rather
// than of an answer.
bool cancelled(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& error) {
        return error.code() == boost::asio::error::operation_aborted || net::isCancellation(error.code());
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether `failure` tells nothing of what the authorization server thinks of the request:
// the server could not answer (a 5xx, 408 or 429, a time-out, a connection refused or lost),
// or the attempt was cancelled. A refusal of the client, of its grant or of its scopes, and an
// answer that is no token, tell something.
bool unanswered(const std::exception_ptr& failure) {
    if (cancelled(failure)) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const OAuthAuthorizationError& error) {
        using Kind = OAuthAuthorizationError::Kind;
        const auto status = error.statusCode();
        return (error.kind() == Kind::tokenRequestFailed || error.kind() == Kind::authorizationRequestFailed) &&
               status && (*status >= 500 || *status == 408 || *status == 429);
    } catch (const boost::system::system_error& error) {
        // The HTTP client's other errors are of what the server sent (a head too large, ...),
        // as are TLS's and the HTTP parser's.
        return error.code() == net::Error::timedOut || net::isNetworkFailure(error.code());
    } catch (...) {
        return false;
    }
}

// Whether `failure` is the authorization server's refusal of the scopes asked for (the OAuth
// error "invalid_scope"), at its token endpoint (RFC 6749 section 5.2) or by the redirect from
// its authorization endpoint (section 4.1.2.1).
bool refusesScopes(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OAuthAuthorizationError& error) {
        using Kind = OAuthAuthorizationError::Kind;
        return (error.kind() == Kind::tokenRequestFailed || error.kind() == Kind::authorizationResponseMissingCode) &&
               error.oauthError() &&
               detail::asciiLowercase(detail::trimWhitespace(*error.oauthError())) == "invalid_scope";
    } catch (...) {
        return false;
    }
}

std::set<std::string> withAll(std::set<std::string> scopes, const std::set<std::string>& more) {
    scopes.insert(more.begin(), more.end());
    return scopes;
}

// `given`, or the library's own `Default` when it is empty.
template <class Default, class T>
std::shared_ptr<T> givenOr(std::shared_ptr<T> given) {
    return given ? std::move(given) : std::make_shared<Default>();
}

}  // namespace

OAuthAuthorizer::OAuthAuthorizer(OAuthConfiguration configuration, std::shared_ptr<TokenStorage> tokenStorage,
                                 std::shared_ptr<const OAuthScopeSelecting> scopeSelector,
                                 std::shared_ptr<const OAuthWWWAuthenticateParsing> challengeParser,
                                 std::shared_ptr<const OAuthMetadataDiscovering> metadataDiscovery)
    : configuration_(std::move(configuration)),
      tokenStorage_(givenOr<InMemoryTokenStorage>(std::move(tokenStorage))),
      scopeSelector_(givenOr<DefaultOAuthScopeSelector>(std::move(scopeSelector))),
      challengeParser_(givenOr<DefaultOAuthWWWAuthenticateParser>(std::move(challengeParser))),
      metadataDiscovery_(givenOr<DefaultOAuthMetadataDiscovery>(std::move(metadataDiscovery))),
      privateServerAllowed_(configuration_.allowPrivateAddressesForConfiguredAuthorizationServer() &&
                            configuration_.endpointOverrides().authorizationServerURL.has_value()),
      urlValidator_(configuration_.allowLoopbackHTTPAuthorizationServerEndpoints()),
      discoveryClient_(metadataDiscovery_, urlValidator_, privateServerAllowed_, configuration_.stepTimeout()),
      tokenEndpointClient_(configuration_.stepTimeout()),
      clientRegistrar_(urlValidator_, privateServerAllowed_, configuration_.stepTimeout()),
      authCodeFlow_(privateServerAllowed_, configuration_.stepTimeout()),
      configuredAuthentication_(configuration_.authentication()) {}

int OAuthAuthorizer::maxAuthorizationAttempts() const {
    return configuration_.retryPolicy().maxAuthorizationAttempts();
}

void OAuthAuthorizer::validateEndpointSecurity(const boost::urls::url& endpoint) {
    urlValidator_.validateHTTPSOrLoopback(endpoint, "MCP endpoint");
}

std::optional<std::string> OAuthAuthorizer::authorizationHeader(const boost::urls::url& endpoint) {
    const auto token = tokenStorage_->load();
    if (!token) return std::nullopt;
    if (!issuedFor(*token, endpoint)) return std::nullopt;
    const auto selected = selectedAuthorizationServer();
    if (token->authorizationServer && selected && !authorizationServerMatches(*token->authorizationServer, *selected)) {
        return std::nullopt;
    }
    if (token->isExpired(Clock::now(), OAuthTokenExpirySkew::defaultSeconds)) return std::nullopt;
    return "Bearer " + token->value;
}

boost::asio::awaitable<bool> OAuthAuthorizer::handleChallenge(int statusCode, const net::HeaderMap& headers,
                                                              const boost::urls::url& endpoint,
                                                              std::optional<std::string> operationKey,
                                                              net::HTTPClient& session) {
    co_return co_await handleChallengeWithSentHeader(statusCode, headers, endpoint, std::move(operationKey), session,
                                                     authorizationHeader(endpoint));
}

boost::asio::awaitable<bool> OAuthAuthorizer::handleChallengeWithSentHeader(int statusCode,
                                                                            const net::HeaderMap& headers,
                                                                            const boost::urls::url& endpoint,
                                                                            std::optional<std::string> operationKey,
                                                                            net::HTTPClient& session,
                                                                            std::optional<std::string> sentHeader) {
    // Named: a braced temporary in a co_await's arguments is destroyed twice by some compilers.
    RefusedPost refused{.statusCode = statusCode,
                        .headers = headers,
                        .endpoint = endpoint,
                        .operationKey = std::move(operationKey),
                        .sentHeader = std::move(sentHeader)};
    const auto answer = co_await answerChallenge(std::move(refused), session);
    co_return answer != ChallengeAnswer::giveUp;
}

boost::asio::awaitable<HTTPClientAuthorizer::ChallengeAnswer> OAuthAuthorizer::answerChallenge(
    RefusedPost refused, net::HTTPClient& session) {
    const auto& endpoint = refused.endpoint;
    validateEndpointSecurity(endpoint);
    const auto challenge = challengeParser_->parseBearer(refused.headers.fields());
    const bool forbidden = refused.statusCode == kForbidden;
    if (forbidden) {
        if (!challenge || challenge->parameters.empty() || !challenge->error() ||
            detail::asciiLowercase(*challenge->error()) != "insufficient_scope") {
            co_return ChallengeAnswer::giveUp;
        }
    } else if (refused.statusCode != kUnauthorized) {
        co_return ChallengeAnswer::giveUp;
    }

    const auto ticket = waits_.arrive(
        {.statusCode = refused.statusCode,
         .resource = forbidden ? std::string(metadataDiscovery_->canonicalResourceURI(endpoint).buffer()) : "",
         .scope = challenge ? challenge->scope() : std::nullopt,
         .sentHeader = refused.sentHeader});
    // A token stored since the request was built (whoever stored it) answers a 401, and a 403
    // when it holds the scopes asked for: the request goes again with it. A token stored before
    // this refusal was read came from another request's authorization, not from one made for
    // this request, which would have waited for it.
    const auto headerOnArrival = authorizationHeader(endpoint);
    const bool replacedBeforeArrival = headerOnArrival && headerOnArrival != refused.sentHeader;
    const auto newerTokenAnswer =
        replacedBeforeArrival ? ChallengeAnswer::postAgainWithNewerToken : ChallengeAnswer::postAgain;
    if (!forbidden && replacedBeforeArrival) co_return newerTokenAnswer;
    if (!replacedBeforeArrival && !refused.mayObtainToken) co_return ChallengeAnswer::giveUp;

    const auto guard = co_await flowLock_.lock();
    const auto headerNow = authorizationHeader(endpoint);
    // No header now (the token lapsed meanwhile) answers nothing.
    const bool replaced = headerNow && headerNow != refused.sentHeader;
    if (!forbidden) {
        if (replaced) co_return newerTokenAnswer;
        if (const auto failure = waits_.sharedFailure(ticket, {})) std::rethrow_exception(failure);
        auto attempt = refreshOrAuthorizeAfter(endpoint, challenge, refused.sentHeader, session);
        const bool again = co_await recordingEnd(kUnauthorized, refused.sentHeader, Scopes(), std::move(attempt));
        co_return again ? ChallengeAnswer::postAgain : ChallengeAnswer::giveUp;
    }

    const auto resourceMetadata = co_await resolveProtectedResourceMetadata(endpoint, challenge, session);
    const auto asked =
        scopeSelector_->selectScopes(challenge->scope(), resourceMetadata.scopesSupported).value_or(Scopes{});
    if (replaced && storedTokenHolds(asked)) co_return newerTokenAnswer;
    if (!refused.mayObtainToken) co_return ChallengeAnswer::giveUp;
    if (const auto failure = waits_.sharedFailure(ticket, asked)) std::rethrow_exception(failure);
    const bool again = co_await stepUp(endpoint, *challenge, resourceMetadata, asked, refused, ticket, session);
    co_return again ? ChallengeAnswer::postAgain : ChallengeAnswer::giveUp;
}

boost::asio::awaitable<bool> OAuthAuthorizer::refreshOrAuthorizeAfter(
    const boost::urls::url& endpoint, const std::optional<OAuthBearerChallenge>& challenge,
    const std::optional<std::string>& sentHeader, net::HTTPClient& session) {
    if (sentHeader && obtainedAccessToken_ && *sentHeader == "Bearer " + *obtainedAccessToken_) {
        // The resource refuses the very token its discovered authorization server just gave:
        // it may have moved to another server since, which only a new discovery finds.
        forgetDiscovery();
    }
    const auto token = tokenStorage_->load();
    if (token && token->refreshToken && issuedFor(*token, endpoint)) {
        co_return co_await refreshOrAuthorize(endpoint, challenge, *token, session);
    }
    co_return co_await authorize(endpoint, challenge, session);
}

boost::asio::awaitable<bool> OAuthAuthorizer::recordingEnd(int statusCode, std::optional<std::string> refusedHeader,
                                                           Scopes requested, boost::asio::awaitable<bool> attempt) {
    std::exception_ptr failure;
    bool again = false;
    try {
        again = co_await std::move(attempt);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled attempt says nothing of the server: those that waited for it try anew.
    waits_.recordEnd(statusCode, std::move(refusedHeader), std::move(requested),
                     failure && cancelled(failure) ? nullptr : failure);
    if (failure) std::rethrow_exception(failure);
    co_return again;
}

bool OAuthAuthorizer::storedTokenHolds(const Scopes& scopes) const {
    const auto token = tokenStorage_->load();
    return token && std::includes(token->scopes.begin(), token->scopes.end(), scopes.begin(), scopes.end());
}

boost::asio::awaitable<bool> OAuthAuthorizer::refreshOrAuthorize(const boost::urls::url& endpoint,
                                                                 const std::optional<OAuthBearerChallenge>& challenge,
                                                                 const OAuthAccessToken& token,
                                                                 net::HTTPClient& session) {
    const auto resourceMetadata = co_await resolveProtectedResourceMetadata(endpoint, challenge, session);
    const auto serverMetadata = co_await resolveAuthorizationServerMetadata(resourceMetadata, session);
    // The resource now names another authorization server: the refresh token stays with the
    // one that issued it, and the new one is asked for a token of its own.
    // The same when the client in hand was registered at another server: the refresh token is
    // bound to the client it was issued to, which this server does not know.
    if (!issuedBySelectedServer(token) || !credentialsFitSelectedServer()) {
        co_return co_await authorize(endpoint, challenge, session);
    }
    const auto resource = resolveResourceURI(endpoint);
    const auto requestedScopes = scopeSelector_->selectScopes(challenge ? challenge->scope() : std::nullopt,
                                                              resourceMetadata.scopesSupported);
    std::optional<TokenEndpoint> tokenEndpoint;
    try {
        tokenEndpoint = resolveTokenEndpoint(serverMetadata);
    } catch (const OAuthAuthorizationError&) {
        // Without a usable token endpoint there is nothing to refresh at.
    }
    if (!tokenEndpoint) co_return co_await authorize(endpoint, challenge, session);
    try {
        const auto response =
            co_await requestToken(refreshGrant(*token.refreshToken), resource, requestedScopes, *tokenEndpoint, session);
        storeTokenResponse(response, requestedScopes, resource, token.refreshToken);
        co_return true;
    } catch (const OAuthAuthorizationError& error) {
        // Whatever the reason, the server the discovery found may no longer be the resource's.
        forgetDiscovery();
        const auto status = error.statusCode();
        if (error.kind() != OAuthAuthorizationError::Kind::tokenRequestFailed || !status || *status < 400 ||
            *status > 499) {
            throw;
        }
    } catch (const std::exception&) {
        forgetDiscovery();
        throw;
    }
    // The server no longer honours the refresh token: authorize anew within the same challenge,
    // at the server the resource names now.
    co_return co_await authorize(endpoint, challenge, session);
}

boost::asio::awaitable<bool> OAuthAuthorizer::authorize(const boost::urls::url& endpoint,
                                                        const std::optional<OAuthBearerChallenge>& challenge,
                                                        net::HTTPClient& session) {
    const auto resourceMetadata = co_await resolveProtectedResourceMetadata(endpoint, challenge, session);
    const auto requestedScopes = scopeSelector_->selectScopes(challenge ? challenge->scope() : std::nullopt,
                                                              resourceMetadata.scopesSupported);
    co_return co_await provideOrGrant(kUnauthorized, endpoint, challenge, resourceMetadata, requestedScopes, session);
}

boost::asio::awaitable<bool> OAuthAuthorizer::stepUp(const boost::urls::url& endpoint,
                                                     const OAuthBearerChallenge& challenge,
                                                     const OAuthProtectedResourceMetadata& resourceMetadata,
                                                     const Scopes& asked, const RefusedPost& refused,
                                                     const detail::ChallengeWaits::Ticket& ticket,
                                                     net::HTTPClient& session) {
    Scopes held;
    if (const auto token = tokenStorage_->load()) held = token->scopes;
    // The smaller bound is on what this 403 adds: a token may hold many scopes already.
    Scopes own;
    std::set_difference(asked.begin(), asked.end(), held.begin(), held.end(), std::inserter(own, own.end()));
    requireWithinBounds(*scopeSelector_, own, kMaxStepUpAddedScopes, kMaxStepUpAddedScopeLength);
    requireWithinBounds(*scopeSelector_, withAll(held, own), kMaxStepUpScopes, kMaxStepUpScopeLength);
    // The 403s waiting beside this one would each step up next: the one token asks for theirs
    // too, as far as the bounds allow, unless this one asks alone.
    auto added = own;
    std::vector<std::uint64_t> folded;
    if (!waits_.asksAlone(ticket)) {
        for (const auto& beside : waits_.forbiddenBeside(ticket)) {
            const auto theirs =
                scopeSelector_->selectScopes(beside.scope, resourceMetadata.scopesSupported).value_or(Scopes{});
            auto more = added;
            std::set_difference(theirs.begin(), theirs.end(), held.begin(), held.end(),
                                std::inserter(more, more.end()));
            if (withinBounds(*scopeSelector_, more, kMaxStepUpAddedScopes, kMaxStepUpAddedScopeLength) &&
                withinBounds(*scopeSelector_, withAll(held, more), kMaxStepUpScopes, kMaxStepUpScopeLength)) {
                added = std::move(more);
                folded.push_back(beside.id);
            }
        }
    }
    if (added != own) {
        bool refusedScopes = false;
        try {
            const auto again =
                co_await askForScopes(endpoint, challenge, resourceMetadata, held, added, refused, session);
            if (again) co_return *again;
        } catch (const OAuthAuthorizationError&) {
            if (!refusesScopes(std::current_exception())) throw;
            refusedScopes = true;
        }
        // The server refused some of the scopes asked for, not saying which: this call asks
        // again for its own alone, and so does each call whose scopes were asked for, which no
        // other step-up asks for now. None is refused twice for another's scope.
        if (refusedScopes) waits_.askAlone(folded);
    }
    const auto again = co_await askForScopes(endpoint, challenge, resourceMetadata, held, own, refused, session);
    co_return again.value_or(false);
}

boost::asio::awaitable<std::optional<bool>> OAuthAuthorizer::askForScopes(
    const boost::urls::url& endpoint, const OAuthBearerChallenge& challenge,
    const OAuthProtectedResourceMetadata& resourceMetadata, const Scopes& held, const Scopes& added,
    const RefusedPost& refused, net::HTTPClient& session) {
    auto requested = withAll(held, added);
    const auto resource = metadataDiscovery_->canonicalResourceURI(endpoint);
    const auto key = std::string(resource.buffer()) + "|" + operationKeyLabel(refused.operationKey) + "|" +
                     scopeSelector_->serialize(requested).value_or("");
    // The step-ups granted so far were for a token that has lapsed and been renewed since (by a
    // refresh, a new authorization or the program's provider): a server asking again for what
    // it granted then is not looping, and must not use up the tool for the client's life.
    if (steppedUpToken_) {
        const auto token = tokenStorage_->load();
        if (!token || token->value != *steppedUpToken_) {
            stepUpAttempts_.forgetGranted();
            steppedUpToken_.reset();
        }
    }
    if (!stepUpAttempts_.tryStart(key, configuration_.retryPolicy().maxScopeUpgradeAttempts())) co_return std::nullopt;

    std::optional<Scopes> requestedScopes;
    if (!requested.empty()) requestedScopes = requested;
    std::exception_ptr failure;
    bool again = false;
    try {
        again = co_await provideOrGrant(kForbidden, endpoint, challenge, resourceMetadata, requestedScopes, session);
    } catch (...) {
        failure = std::current_exception();
    }
    // An outage is no answer: a later call asks again, as many times as one that was answered.
    if (failure && unanswered(failure)) stepUpAttempts_.giveBack(key);
    if (!failure) {
        stepUpAttempts_.grant(key);
        if (const auto token = tokenStorage_->load()) steppedUpToken_ = token->value;
    }
    // A cancelled attempt says nothing of the server: those that waited for it try anew.
    if (failure && cancelled(failure)) {
        waits_.recordEnd(kForbidden, refused.sentHeader, std::move(requested), nullptr);
    } else if (failure && refusesScopes(failure)) {
        waits_.recordScopeRefusal(refused.sentHeader, std::move(requested), added, failure);
    } else {
        waits_.recordEnd(kForbidden, refused.sentHeader, std::move(requested), failure);
    }
    if (failure) std::rethrow_exception(failure);
    co_return again;
}

boost::asio::awaitable<bool> OAuthAuthorizer::provideOrGrant(int statusCode, const boost::urls::url& endpoint,
                                                             const std::optional<OAuthBearerChallenge>& challenge,
                                                             const OAuthProtectedResourceMetadata& resourceMetadata,
                                                             const std::optional<Scopes>& requestedScopes,
                                                             net::HTTPClient& session) {
    const auto serverMetadata = co_await resolveAuthorizationServerMetadata(resourceMetadata, session);
    const auto resource = resolveResourceURI(endpoint);
    if (const auto& provider = configuration_.accessTokenProvider()) {
        const auto& overrides = configuration_.endpointOverrides();
        OAuthConfiguration::AccessTokenProviderContext context;
        context.statusCode = statusCode;
        context.endpoint = endpoint;
        context.resource = resource;
        context.authorizationServer = overrides.authorizationServerURL;
        if (!context.authorizationServer) context.authorizationServer = selectedAuthorizationServer();
        if (!context.authorizationServer && !resourceMetadata.authorizationServers.empty()) {
            context.authorizationServer = resourceMetadata.authorizationServers.front();
        }
        context.authorizationEndpoint = serverMetadata.authorizationEndpoint;
        context.tokenEndpoint = overrides.tokenEndpoint ? overrides.tokenEndpoint : serverMetadata.tokenEndpoint;
        context.registrationEndpoint = serverMetadata.registrationEndpoint;
        context.challengedScope = challenge ? challenge->scope() : std::nullopt;
        context.scopesSupported = resourceMetadata.scopesSupported;
        context.requestedScopes = requestedScopes;
        auto provided = co_await provider(context, session);
        if (provided && !provided->empty()) {
            storeProvidedAccessToken(std::move(*provided), requestedScopes, context.authorizationServer, resource);
            co_return true;
        }
    }
    co_await runAuthorizationGrant(endpoint, resourceMetadata, requestedScopes, session);
    co_return true;
}

boost::asio::awaitable<void> OAuthAuthorizer::prepareAuthorization(const boost::urls::url& endpoint,
                                                                   net::HTTPClient& session) {
    const double window = configuration_.proactiveRefreshWindowSeconds();
    if (!(window > 0)) co_return;
    const auto guard = co_await flowLock_.lock();
    const auto token = tokenStorage_->load();
    if (!token || !token->expiresAt || !token->isExpired(Clock::now(), window) || !token->refreshToken ||
        !issuedFor(*token, endpoint)) {
        co_return;
    }
    if (!authorizationServerMetadata_ || !authorizationServerMetadata_->tokenEndpoint) co_return;
    if (!issuedBySelectedServer(*token) || !credentialsFitSelectedServer()) co_return;
    try {
        const auto resource = resolveResourceURI(endpoint);
        std::optional<Scopes> requestedScopes;
        if (!token->scopes.empty()) requestedScopes = token->scopes;
        const auto tokenEndpoint = resolveTokenEndpoint(*authorizationServerMetadata_);
        const auto response =
            co_await requestToken(refreshGrant(*token->refreshToken), resource, requestedScopes, tokenEndpoint, session);
        storeTokenResponse(response, requestedScopes, resource, token->refreshToken);
    } catch (const std::exception&) {
        // The old token stays; a challenge will sort things out.
    }
}

bool OAuthAuthorizer::issuedFor(const OAuthAccessToken& token, const boost::urls::url& endpoint) const {
    // One storage may serve several servers: a token of one, or its refresh token, must never
    // reach another or that one's authorization server.
    return token.resource && metadataDiscovery_->protectedResourceMatches(*token.resource, endpoint);
}

bool OAuthAuthorizer::issuedBySelectedServer(const OAuthAccessToken& token) const {
    // A refresh token is a credential of the server that issued it (RFC 6749 section 10.4): one
    // whose issuer is not known to be that server goes nowhere.
    const auto selected = selectedAuthorizationServer();
    return token.authorizationServer && selected && authorizationServerMatches(*token.authorizationServer, *selected);
}

bool OAuthAuthorizer::credentialsFitSelectedServer() const {
    if (!registrationServer_) return true;
    const auto selected = selectedAuthorizationServer();
    return selected && authorizationServerMatches(*registrationServer_, *selected);
}

std::optional<boost::urls::url> OAuthAuthorizer::normalizeAuthorizationServerURL(boost::urls::url_view url) {
    const auto scheme = detail::asciiLowercase(url.scheme());
    if (!url.has_scheme() || !url.has_authority() || url.encoded_host().empty() ||
        (scheme != "http" && scheme != "https")) {
        return std::nullopt;
    }
    boost::urls::url normalized(url);
    normalized.set_scheme(scheme);
    normalized.set_encoded_host(detail::asciiLowercase(url.encoded_host()));
    normalized.remove_query();
    normalized.remove_fragment();
    if (normalized.encoded_path() == "/") normalized.set_encoded_path("");
    return normalized;
}

bool OAuthAuthorizer::authorizationServerMatches(boost::urls::url_view a, boost::urls::url_view b) {
    return normalizeAuthorizationServerURL(a) == normalizeAuthorizationServerURL(b);
}

std::string OAuthAuthorizer::operationKeyLabel(const std::optional<std::string>& operationKey) {
    const auto trimmed = operationKey ? detail::trimWhitespace(*operationKey) : std::string_view();
    return trimmed.empty() ? std::string("<unknown>") : std::string(trimmed);
}

std::optional<boost::urls::url> OAuthAuthorizer::selectedAuthorizationServer() const {
    const std::lock_guard lock(selectedServerMutex_);
    return selectedAuthorizationServer_;
}

void OAuthAuthorizer::setSelectedAuthorizationServer(std::optional<boost::urls::url> server) {
    const std::lock_guard lock(selectedServerMutex_);
    selectedAuthorizationServer_ = std::move(server);
}

}  // namespace mcp
