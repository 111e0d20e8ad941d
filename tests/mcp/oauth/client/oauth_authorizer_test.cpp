#include "mcp/oauth/client/oauth_authorizer.hpp"

#include "mcp/oauth/client/oauth_authorization_error.hpp"
#include "mcp/oauth/client/pkce.hpp"
#include "tests/mcp/oauth/client/fake_authorization_server.hpp"
#include "tests/mcp/oauth/client/oauth_network_fixture.hpp"

#include "mcp/async/cancellation_error.hpp"
#include "net/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mcp {
namespace {

using Authentication = OAuthConfiguration::TokenEndpointAuthentication;
using Kind = OAuthAuthorizationError::Kind;
using Clock = std::chrono::system_clock;
using testing::FakeAuthorizationServer;
using testing::Reply;

class OAuthAuthorizerTest : public testing::OAuthNetworkTest {
protected:
    std::shared_ptr<OAuthAuthorizer> makeAuthorizer(OAuthConfiguration configuration) {
        configuration.setAllowLoopbackHTTPAuthorizationServerEndpoints(true);
        return std::make_shared<OAuthAuthorizer>(std::move(configuration), storage);
    }

    static OAuthConfiguration codeGrant() {
        return OAuthConfiguration(OAuthConfiguration::GrantType::authorizationCode, Authentication::none(""));
    }

    // A confidential client: no registration, no authorization request, one token request.
    static OAuthConfiguration clientCredentials(OAuthConfiguration::EndpointOverrides overrides = {}) {
        return OAuthConfiguration({.grantType = OAuthConfiguration::GrantType::clientCredentials,
                                   .authentication = Authentication::clientSecretBasic("c1", "s1"),
                                   .endpointOverrides = std::move(overrides)});
    }

    // A code-grant configuration whose access-token provider answers `answer` and keeps what it
    // was told in `seen`.
    static OAuthConfiguration providing(std::optional<std::string> answer,
                                        std::optional<OAuthConfiguration::AccessTokenProviderContext>& seen) {
        return OAuthConfiguration(
            {.authentication = Authentication::none("c1"),
             .clientName = "Test",
             .accessTokenProvider = [answer, &seen](const OAuthConfiguration::AccessTokenProviderContext& context,
                                                    net::HTTPClient&) -> boost::asio::awaitable<std::optional<std::string>> {
                 seen = context;
                 co_return answer;
             }});
    }

    // The authorization server metadata of the fake server with `tokenEndpoint`, or none.
    std::string serverDocument(std::optional<std::string> tokenEndpoint) const {
        std::string document = R"({"issuer":")" + as.base() + "\"";
        if (tokenEndpoint) document += R"(,"token_endpoint":")" + *tokenEndpoint + "\"";
        return document + "}";
    }

    // The targets the fake server saw after the first `count`.
    std::vector<std::string> targetsAfter(std::size_t count) const {
        const auto targets = as.targets();
        return std::vector<std::string>(targets.begin() + static_cast<std::ptrdiff_t>(count), targets.end());
    }

    // The OAuth error that a 401 challenge fails with.
    std::optional<OAuthAuthorizationError> challengeFailure(OAuthAuthorizer& authorizer, net::HTTPClient& session) {
        try {
            challenge(authorizer, 401, {}, std::nullopt, session);
        } catch (const OAuthAuthorizationError& error) {
            return error;
        }
        ADD_FAILURE() << "the challenge did not fail with an OAuth error";
        return std::nullopt;
    }

    OAuthAccessToken storedToken(std::string value, std::chrono::seconds expiresIn, std::string resource) {
        OAuthAccessToken token;
        token.value = std::move(value);
        token.tokenType = "Bearer";
        token.expiresAt = Clock::now() + expiresIn;
        token.resource = boost::urls::url(resource);
        return token;
    }

    // A valid token for the fake server's resource that can be refreshed with `refreshToken`.
    void storeRefreshableToken(std::string refreshToken) {
        auto token = storedToken("old", std::chrono::seconds(3600), as.base() + "/mcp");
        token.refreshToken = std::move(refreshToken);
        token.authorizationServer = boost::urls::url(as.base());
        storage->save(token);
    }

    bool challenge(OAuthAuthorizer& authorizer, int status, net::HeaderMap headers, std::optional<std::string> operation,
                   net::HTTPClient& session) {
        return await(authorizer.handleChallenge(status, headers, as.endpoint(), std::move(operation), session));
    }

    static net::HeaderMap bearer(std::string parameters) {
        return net::HeaderMap{{"WWW-Authenticate", "Bearer " + parameters}};
    }

    std::shared_ptr<InMemoryTokenStorage> storage = std::make_shared<InMemoryTokenStorage>();
    FakeAuthorizationServer as;
};

TEST_F(OAuthAuthorizerTest, AuthorizesWithTheCodeFlowAfterA401) {
    auto authorizer = makeAuthorizer(codeGrant());
    auto session = makeClient();
    EXPECT_FALSE(authorizer->authorizationHeader(as.endpoint()));

    EXPECT_TRUE(challenge(*authorizer, 401,
                          bearer(R"(resource_metadata=")" + as.base() + R"(/.well-known/oauth-protected-resource/mcp")"),
                          "tools/call", *session));
    EXPECT_EQ(authorizer->authorizationHeader(as.endpoint()), "Bearer at-1");
    EXPECT_EQ(as.targets(), (std::vector<std::string>{"/.well-known/oauth-protected-resource/mcp",
                                                      "/.well-known/oauth-authorization-server", "/register",
                                                      "/authorize", "/token"}));
    const auto grant = as.tokenRequests().at(0);
    EXPECT_EQ(grant.at("grant_type"), "authorization_code");
    EXPECT_EQ(grant.at("code"), "code-1");
    EXPECT_EQ(grant.at("client_id"), "registered-1");
    EXPECT_EQ(grant.at("resource"), as.base() + "/mcp");
    EXPECT_EQ(grant.at("scope"), "read");
    EXPECT_EQ(PKCE::makeChallenge(grant.at("code_verifier")), as.codeChallenge());
    // RFC 7636 allows 43 to 128 characters.
    EXPECT_GE(grant.at("code_verifier").size(), 43u);
    EXPECT_LE(grant.at("code_verifier").size(), 128u);

    const auto token = storage->load();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->refreshToken, "rt-1");
    EXPECT_EQ(token->clientID, "registered-1");
    EXPECT_EQ(token->scopes, std::set<std::string>{"read"});
    EXPECT_EQ(token->authorizationServer, boost::urls::url(as.base()));
}

// A server that registers the client for a secret method demands it at its token endpoint.
TEST_F(OAuthAuthorizerTest, AuthenticatesAtTheTokenEndpointAsTheServerRegisteredIt) {
    const struct {
        std::string_view name;
        std::string method;
        std::string authorization;  // the token request's header, "" for none
        std::optional<std::string> postedSecret;
    } cases[] = {
        {"client_secret_basic", "client_secret_basic", "Basic cmVnaXN0ZXJlZC0xOnMz", std::nullopt},
        {"client_secret_post", "client_secret_post", "", "s3"},
        {"none", "none", "", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        server.setRegistrationReply(R"({"client_id":"registered-1","client_secret":"s3",)"
                                    R"("token_endpoint_auth_method":")" + row.method + R"("})");
        auto authorizer = makeAuthorizer(codeGrant());
        auto session = makeClient();
        EXPECT_TRUE(await(authorizer->handleChallenge(401, {}, server.endpoint(), "tools/list", *session)));
        ASSERT_EQ(server.tokenAuthorizations(), std::vector<std::string>{row.authorization});
        const auto grant = server.tokenRequests().at(0);
        EXPECT_EQ(grant.contains("client_id"), row.method != "client_secret_basic");
        EXPECT_EQ(grant.contains("client_secret") ? std::optional(grant.at("client_secret")) : std::nullopt,
                  row.postedSecret);
    }
}

TEST_F(OAuthAuthorizerTest, GetsATokenWithClientCredentials) {
    auto authorizer = makeAuthorizer(
        OAuthConfiguration(OAuthConfiguration::GrantType::clientCredentials, Authentication::clientSecretBasic("c1", "s1")));
    auto session = makeClient();
    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    EXPECT_EQ(authorizer->authorizationHeader(as.endpoint()), "Bearer at-1");
    const auto grant = as.tokenRequests().at(0);
    EXPECT_EQ(grant.at("grant_type"), "client_credentials");
    EXPECT_FALSE(grant.contains("client_id"));
    const auto targets = as.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/register"), 0);
}

TEST_F(OAuthAuthorizerTest, SendsOnlyTokensValidForHalfAMinuteToTheirOwnResource) {
    auto authorizer = makeAuthorizer(codeGrant());
    const struct {
        std::string_view name;
        std::chrono::seconds expiresIn;
        std::string resource;
        bool sent;
    } cases[] = {
        {"expires in 40 s", std::chrono::seconds(40), as.base() + "/mcp", true},
        {"expires in 20 s", std::chrono::seconds(20), as.base() + "/mcp", false},
        {"resource covering the endpoint", std::chrono::seconds(3600), as.base(), true},
        {"another resource on the same server", std::chrono::seconds(3600), as.base() + "/other", false},
        {"another server", std::chrono::seconds(3600), "https://api.example.com/mcp", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->save(storedToken("t", row.expiresIn, row.resource));
        EXPECT_EQ(authorizer->authorizationHeader(as.endpoint()).has_value(), row.sent);
    }
    auto unbound = storedToken("t", std::chrono::seconds(3600), as.base());
    unbound.resource.reset();
    storage->save(unbound);
    EXPECT_FALSE(authorizer->authorizationHeader(as.endpoint()));
}

// Lifetimes past the clock's range once overflowed the time arithmetic, and the fresh token
// counted as expired at once. Such a lifetime is the longest the clock holds; a stored token
// still reads back.
TEST_F(OAuthAuthorizerTest, LifetimesPastTheClocksRangeSaturate) {
    const struct {
        std::string_view name;
        std::string expiresIn;
        std::string secretExpiresAt;
        bool sent;
    } cases[] = {
        {"far future", "9999999999", "9999999999", true},
        {"largest counts", "9223372036854775807", "9223372036854775807", true},
        {"far past", "-9999999999", "1", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        server.setTokenLifetime(row.expiresIn);
        server.setRegistrationReply(R"({"client_id":"registered-1","client_secret":"s3","client_secret_expires_at":)" +
                                    row.secretExpiresAt + R"(,"token_endpoint_auth_method":"client_secret_post"})");
        auto authorizer = makeAuthorizer(codeGrant());
        auto session = makeClient();
        EXPECT_TRUE(await(authorizer->handleChallenge(401, {}, server.endpoint(), "tools/list", *session)));
        EXPECT_EQ(authorizer->authorizationHeader(server.endpoint()).has_value(), row.sent);
        const auto token = storage->load();
        ASSERT_TRUE(token && token->expiresAt);
        EXPECT_EQ(*token->expiresAt > Clock::now() + std::chrono::hours(24 * 365 * 100), row.sent);
        const auto reread = Codec<OAuthAccessToken>::decode(Codec<OAuthAccessToken>::encode(*token), {});
        ASSERT_TRUE(reread.expiresAt);
        EXPECT_LE(std::chrono::abs(*reread.expiresAt - *token->expiresAt), std::chrono::microseconds(1));
    }
}

TEST_F(OAuthAuthorizerTest, RefreshesAndKeepsTheRefreshTokenTheServerDidNotReplace) {
    auto authorizer = makeAuthorizer(codeGrant());
    auto session = makeClient();
    storeRefreshableToken("rt-0");

    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    ASSERT_EQ(as.tokenRequests().size(), 1u);
    EXPECT_EQ(as.tokenRequests().at(0).at("grant_type"), "refresh_token");
    EXPECT_EQ(as.tokenRequests().at(0).at("refresh_token"), "rt-0");
    EXPECT_EQ(storage->load()->value, "at-1");
    EXPECT_EQ(storage->load()->refreshToken, "rt-0");
}

TEST_F(OAuthAuthorizerTest, AuthorizesAnewInTheSameChallengeWhenTheRefreshIsRefused) {
    auto authorizer = makeAuthorizer(codeGrant());
    auto session = makeClient();
    storeRefreshableToken("revoked");
    as.refuseRefresh(400);

    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    ASSERT_EQ(as.tokenRequests().size(), 2u);
    EXPECT_EQ(as.tokenRequests().at(1).at("grant_type"), "authorization_code");
    EXPECT_EQ(storage->load()->value, "at-2");

    as.refuseRefresh(500);
    EXPECT_THROW(challenge(*authorizer, 401, {}, std::nullopt, *session), OAuthAuthorizationError);
}

TEST_F(OAuthAuthorizerTest, RefreshesATokenAheadOfItsExpiryOnceTheServerIsKnown) {
    const auto withWindow = [](double window) {
        return OAuthConfiguration({.clientName = "Test", .proactiveRefreshWindowSeconds = window});
    };
    auto session = makeClient();
    for (const double window : {0.0, 300.0}) {
        SCOPED_TRACE(window);
        auto authorizer = makeAuthorizer(withWindow(window));
        const auto endpoint = as.endpoint();
        storeRefreshableToken("rt-near");
        auto nearExpiry = *storage->load();
        nearExpiry.expiresAt = Clock::now() + std::chrono::seconds(100);
        storage->save(nearExpiry);

        // Nothing is known of the server yet: no discovery is made for a refresh ahead of time.
        await(testing::finished(authorizer->prepareAuthorization(endpoint, *session)));
        EXPECT_EQ(storage->load()->value, "old");

        // Once a challenge has taught it the server, the refresh goes ahead, with a window.
        const auto requestsBefore = as.tokenRequests().size();
        EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
        storage->save(nearExpiry);
        await(testing::finished(authorizer->prepareAuthorization(endpoint, *session)));
        if (window > 0) {
            ASSERT_EQ(as.tokenRequests().size(), requestsBefore + 2);
            EXPECT_EQ(as.tokenRequests().back().at("refresh_token"), "rt-near");
            EXPECT_NE(storage->load()->value, "old");
        } else {
            EXPECT_EQ(as.tokenRequests().size(), requestsBefore + 1);
            EXPECT_EQ(storage->load()->value, "old");
        }
    }
}

// A storage shared with the client of another server may hold that server's token: its refresh
// token must not go to this server's authorization server, ahead of time or on a 401.
TEST_F(OAuthAuthorizerTest, NeverRefreshesATokenOfAnotherResource) {
    auto authorizer = makeAuthorizer(OAuthConfiguration({.clientName = "Test", .proactiveRefreshWindowSeconds = 300}));
    auto session = makeClient();
    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    auto foreign = storedToken("foreign", std::chrono::seconds(100), "http://127.0.0.1:1/mcp");
    foreign.refreshToken = "rt-foreign";
    storage->save(foreign);

    await(testing::finished(authorizer->prepareAuthorization(as.endpoint(), *session)));
    EXPECT_EQ(as.tokenRequests().size(), 1u);
    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    ASSERT_EQ(as.tokenRequests().size(), 2u);
    EXPECT_EQ(as.tokenRequests().back().at("grant_type"), "authorization_code");
}

// A refresh token is a credential of the server that issued it: once the resource names another
// authorization server, that one is asked for a token of its own and never handed the first
// one's refresh token, neither on a 401 nor ahead of expiry.
TEST_F(OAuthAuthorizerTest, KeepsARefreshTokenToTheServerThatIssuedIt) {
    std::mutex mutex;
    std::string secondBase;
    std::vector<testing::Form> secondGrants;
    testing::ScriptedHTTPServer second([&](const testing::RecordedRequest& request) {
        std::lock_guard lock(mutex);
        if (request.target == "/.well-known/oauth-authorization-server") {
            return testing::json(R"({"issuer":")" + secondBase + R"(","token_endpoint":")" + secondBase + R"(/token"})");
        }
        if (request.target != "/token") return testing::notFound();
        secondGrants.push_back(testing::readForm(request.body));
        const auto number = std::to_string(secondGrants.size());
        return testing::json(R"({"access_token":"second-at-)" + number +
                             R"(","token_type":"Bearer","expires_in":3600,"refresh_token":"second-rt-)" + number + "\"}");
    });
    {
        std::lock_guard lock(mutex);
        secondBase = second.url("");
    }
    const auto grantsAtSecond = [&] {
        std::lock_guard lock(mutex);
        return secondGrants;
    };
    as.setDocument("/other-metadata", R"({"resource":")" + as.base() + R"(/mcp","authorization_servers":[")" +
                                          second.url("") + R"("]})");
    const auto switched = bearer(R"(resource_metadata=")" + as.base() + R"(/other-metadata")");
    auto authorizer = makeAuthorizer(OAuthConfiguration({.grantType = OAuthConfiguration::GrantType::clientCredentials,
                                                         .authentication = Authentication::clientSecretBasic("c1", "s1"),
                                                         .proactiveRefreshWindowSeconds = 300}));
    auto session = makeClient();

    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    ASSERT_EQ(storage->load()->refreshToken, "rt-1");

    // The resource now names the second server: it is asked for a token of its own.
    EXPECT_TRUE(challenge(*authorizer, 401, switched, std::nullopt, *session));
    ASSERT_EQ(grantsAtSecond().size(), 1u);
    EXPECT_EQ(grantsAtSecond().at(0).at("grant_type"), "client_credentials");
    EXPECT_FALSE(grantsAtSecond().at(0).contains("refresh_token"));
    EXPECT_EQ(storage->load()->value, "second-at-1");
    EXPECT_EQ(storage->load()->authorizationServer, boost::urls::url(second.url("")));

    // Its own refresh token goes back to it.
    EXPECT_TRUE(challenge(*authorizer, 401, switched, std::nullopt, *session));
    ASSERT_EQ(grantsAtSecond().size(), 2u);
    EXPECT_EQ(grantsAtSecond().at(1).at("grant_type"), "refresh_token");
    EXPECT_EQ(grantsAtSecond().at(1).at("refresh_token"), "second-rt-1");

    // A token for the same resource from the first server, or from a server nobody recorded,
    // found in the storage while the second server is the one in use.
    const struct {
        std::string_view name;
        std::optional<std::string> issuer;
    } foreignTokens[] = {
        {"issued by the first server", as.base()},
        {"issued by an unknown server", std::nullopt},
    };
    for (const auto& row : foreignTokens) {
        SCOPED_TRACE(row.name);
        auto token = storedToken("foreign", std::chrono::seconds(100), as.base() + "/mcp");
        token.refreshToken = "rt-foreign";
        if (row.issuer) token.authorizationServer = boost::urls::url(*row.issuer);
        storage->save(token);
        const auto before = grantsAtSecond().size();
        await(testing::finished(authorizer->prepareAuthorization(as.endpoint(), *session)));
        EXPECT_EQ(grantsAtSecond().size(), before) << "refreshed ahead of expiry";

        EXPECT_TRUE(challenge(*authorizer, 401, switched, std::nullopt, *session));
        ASSERT_EQ(grantsAtSecond().size(), before + 1);
        EXPECT_EQ(grantsAtSecond().back().at("grant_type"), "client_credentials");
        EXPECT_FALSE(grantsAtSecond().back().contains("refresh_token"));
    }
    for (const auto& grant : as.tokenRequests()) EXPECT_EQ(grant.at("grant_type"), "client_credentials");
}

// A server that keeps the client waiting, however steadily it sends, holds each step of a
// challenge no longer than the step timeout, and the failure says which step ran out of time.
// (Resource metadata that is slow to come is no sign that there is none: the endpoint's origin
// is not taken for the authorization server then, which would only name that origin in the
// error.)
TEST_F(OAuthAuthorizerTest, EachStepEndsWithinItsTimeout) {
    const Reply dripping{.headers = {{"Content-Type", "application/json"}},
                         .chunks = std::vector<std::string>(400, " "),
                         .chunkDelay = std::chrono::milliseconds(50)};
    const struct {
        std::string_view name;
        std::vector<std::string> paths;
        std::string failure;  // "" when the challenge succeeds
    } cases[] = {
        {"the resource's metadata",
         {"/.well-known/oauth-protected-resource/mcp"},
         "Protected resource metadata discovery passed its deadline: The request timed out. [net:2]"},
        {"the authorization server's metadata",
         {"/.well-known/oauth-authorization-server", "/.well-known/openid-configuration"},
         "Failed to discover authorization server metadata"},
        {"the token endpoint", {"/token"}, "the request's deadline passed: The request timed out. [net:2]"},
    };
    auto session = makeClient();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        for (const auto& path : row.paths) server.setReply(path, dripping);
        auto configuration = clientCredentials();
        configuration.setStepTimeout(std::chrono::seconds(1));
        auto authorizer = makeAuthorizer(std::move(configuration));

        const auto began = std::chrono::steady_clock::now();
        std::string failure;
        try {
            EXPECT_TRUE(await(authorizer->handleChallenge(401, {}, server.endpoint(), std::nullopt, *session)));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, row.failure);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
}

TEST_F(OAuthAuthorizerTest, StepsUpScopesUntilTheLimit) {
    auto authorizer = makeAuthorizer(codeGrant());
    auto session = makeClient();
    const auto insufficient = bearer(R"(error="INSUFFICIENT_SCOPE", scope="write")");

    EXPECT_TRUE(challenge(*authorizer, 403, insufficient, " tools/call ", *session));
    EXPECT_EQ(as.tokenRequests().back().at("scope"), "write");
    // The token now holds "write": the merged set stays the same, so this is the same key.
    EXPECT_TRUE(challenge(*authorizer, 403, insufficient, "tools/call", *session));
    EXPECT_FALSE(challenge(*authorizer, 403, insufficient, "tools/call", *session));
    // Another operation counts on its own; an absent and a blank key share "<unknown>".
    EXPECT_TRUE(challenge(*authorizer, 403, insufficient, std::nullopt, *session));
    EXPECT_TRUE(challenge(*authorizer, 403, insufficient, "  ", *session));
    EXPECT_FALSE(challenge(*authorizer, 403, insufficient, std::nullopt, *session));

    EXPECT_FALSE(challenge(*authorizer, 403, bearer(R"(error="invalid_token")"), "tools/call", *session));
    EXPECT_FALSE(challenge(*authorizer, 403, {}, "tools/call", *session));
    EXPECT_FALSE(challenge(*authorizer, 500, {}, "tools/call", *session));
}

// The step-ups granted for a token count towards the bound (2) only while that token, or one a
// later step-up made from it, is the stored one. Once the token has been renewed otherwise (a
// refresh, or a new grant, after a 401), the server may ask for the same scopes again, and is
// given them as often again; with no renewal between, the third 403 is refused.
TEST_F(OAuthAuthorizerTest, AStepUpGrantedForATokenSinceRenewedNoLongerCounts) {
    const struct {
        std::string_view name;
        OAuthConfiguration configuration;
        bool refreshTokens;
        std::string renewal;  // the grant type that renews the token after a 401
    } cases[] = {
        {"a refresh", codeGrant(), true, "refresh_token"},
        {"a new grant", clientCredentials(), false, "client_credentials"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        if (!row.refreshTokens) server.withholdRefreshTokens();
        auto authorizer = makeAuthorizer(row.configuration);
        auto session = makeClient();
        const auto challengeWith = [&](int status, net::HeaderMap headers) {
            return await(authorizer->handleChallenge(status, headers, server.endpoint(), "tools/call", *session));
        };
        const auto insufficient = bearer(R"(error="insufficient_scope", scope="read write")");
        ASSERT_TRUE(challengeWith(401, {}));
        for (int renewal = 0; renewal <= 3; ++renewal) {
            SCOPED_TRACE("renewal " + std::to_string(renewal));
            if (renewal > 0) {
                const auto before = server.tokenRequests().size();
                ASSERT_TRUE(challengeWith(401, {}));
                ASSERT_EQ(server.tokenRequests().size(), before + 1);
                EXPECT_EQ(server.tokenRequests().back().at("grant_type"), row.renewal);
            }
            ASSERT_EQ(storage->load()->scopes, std::set<std::string>{"read"});
            EXPECT_TRUE(challengeWith(403, insufficient));
            EXPECT_EQ(server.tokenRequests().back().at("scope"), "read write");
            EXPECT_TRUE(challengeWith(403, insufficient));
            const auto before = server.tokenRequests().size();
            EXPECT_FALSE(challengeWith(403, insufficient));
            EXPECT_EQ(server.tokenRequests().size(), before);
        }
    }
}

// A server may name new scopes with every 403. What a step-up asks for stays within the
// client's bound, a larger set is refused without a request, and the attempts kept are those of
// the most recent scope sets only.
TEST_F(OAuthAuthorizerTest, StepUpsStayBoundedWhenEveryRefusalNamesNewScopes) {
    constexpr int kRefusals = 50;
    const auto newScopes = [](int refusal) {
        std::string scopes;
        for (int i = 0; i < 20; ++i) scopes += " s" + std::to_string(refusal) + "-" + std::to_string(i);
        return bearer(R"(error="insufficient_scope", scope=")" + scopes + "\"");
    };
    const struct {
        std::string_view name;
        std::optional<std::string> grantedScope;  // the token answers' "scope"; absent: what was asked
        bool outgrowsTheBound;
    } cases[] = {
        {"the server grants what is asked", std::nullopt, true},
        {"the server grants only read", "read", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        server.setTokenScope(row.grantedScope);
        auto authorizer = makeAuthorizer(OAuthConfiguration({.grantType = OAuthConfiguration::GrantType::clientCredentials,
                                                             .authentication = Authentication::clientSecretBasic("c1", "s1"),
                                                             .retryPolicy = OAuthConfiguration::RetryPolicy(3, 1)}));
        auto session = makeClient();
        const auto stepUp = [&](int refusal) {
            return await(authorizer->handleChallenge(403, newScopes(refusal), server.endpoint(), "tools/call", *session));
        };
        std::size_t refused = 0;
        for (int refusal = 0; refusal < kRefusals; ++refusal) {
            try {
                EXPECT_TRUE(stepUp(refusal));
            } catch (const OAuthAuthorizationError& error) {
                EXPECT_EQ(error.kind(), Kind::scopeRequestTooLarge);
                ++refused;
            }
        }
        const auto grants = server.tokenRequests();
        EXPECT_EQ(grants.size() + refused, static_cast<std::size_t>(kRefusals));
        EXPECT_EQ(refused > 0, row.outgrowsTheBound);
        for (const auto& grant : grants) {
            const auto& scope = grant.at("scope");
            EXPECT_LE(scope.size(), OAuthAuthorizer::kMaxStepUpScopeLength);
            EXPECT_LE(static_cast<std::size_t>(std::count(scope.begin(), scope.end(), ' ') + 1),
                      OAuthAuthorizer::kMaxStepUpScopes);
        }
        if (row.outgrowsTheBound) continue;
        // Fifty scope sets, each at its limit of one step-up: the latest is still remembered,
        // the first was let go and counts from zero.
        EXPECT_FALSE(stepUp(kRefusals - 1));
        EXPECT_TRUE(stepUp(0));
    }
}

// A step-up the authorization server could not answer (a 5xx, 429, a time-out, a connection
// dropped before the answer) tells nothing of the scopes: it does not count towards the bound of
// step-ups (here 1), and the next refusal asks again. One the server answered with a refusal
// counts.
TEST_F(OAuthAuthorizerTest, AStepUpTheServerCouldNotAnswerDoesNotCount) {
    static constexpr auto kForever = std::chrono::steady_clock::time_point::max();
    // The time-out row's step deadline: far above the work of a step on a busy machine, and far
    // below its token endpoint's wait.
    static constexpr std::chrono::milliseconds kStepDeadline = std::chrono::seconds(3);
    const struct {
        std::string_view name;
        std::function<void(FakeAuthorizationServer&)> fail;
        bool counts;
        std::chrono::milliseconds stepTimeout = OAuthConfiguration::kDefaultStepTimeout;
    } cases[] = {
        {"503", [](FakeAuthorizationServer& server) { server.failTokenRequestsUntil(503, kForever); },
         false},
        {"500", [](FakeAuthorizationServer& server) { server.failTokenRequestsUntil(500, kForever); },
         false},
        {"429", [](FakeAuthorizationServer& server) { server.failTokenRequestsUntil(429, kForever); },
         false},
        {"a time-out",
         [](FakeAuthorizationServer& server) {
             server.setReply("/token", Reply{.delay = 20 * kStepDeadline});
         },
         false, kStepDeadline},
        {"the connection dropped",
         [](FakeAuthorizationServer& server) { server.setReply("/token", Reply{.close = true, .raw = ""}); }, false},
        {"400 invalid_grant",
         [](FakeAuthorizationServer& server) { server.refuseGrant("client_credentials", 400); }, true},
        {"401 invalid_client",
         [](FakeAuthorizationServer& server) { server.refuseGrant("client_credentials", 401); }, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        auto token = storedToken("held", std::chrono::seconds(3600), server.base() + "/mcp");
        token.scopes = {"read"};
        storage->save(token);
        auto configuration = OAuthConfiguration({.grantType = OAuthConfiguration::GrantType::clientCredentials,
                                                 .authentication = Authentication::clientSecretBasic("c1", "s1"),
                                                 .retryPolicy = OAuthConfiguration::RetryPolicy(3, 1)});
        configuration.setStepTimeout(row.stepTimeout);
        auto authorizer = makeAuthorizer(std::move(configuration));
        auto session = makeClient();
        row.fail(server);
        const auto stepUp = [&] {
            return await(authorizer->handleChallenge(403, bearer(R"(error="insufficient_scope", scope="write")"),
                                                     server.endpoint(), "tools/call", *session));
        };
        int failed = 0;
        for (int refusal = 0; refusal < 3; ++refusal) {
            try {
                EXPECT_FALSE(stepUp()) << "refusal " << refusal;
            } catch (const std::exception&) {
                ++failed;
            }
        }
        // Each refusal not refused by the bound asked (a dropped connection may be asked twice:
        // the HTTP client sends again once on a reused connection the server closed).
        const auto targets = server.targets();
        const auto requests = std::count(targets.begin(), targets.end(), "/token");
        EXPECT_EQ(failed, row.counts ? 1 : 3);
        if (row.counts) {
            EXPECT_EQ(requests, 1);
        } else {
            EXPECT_GE(requests, 3);
        }
    }
}

// What one 403 adds to the stored token's scopes is bounded, and so is all that a step-up asks
// for, far above the tokens servers grant: a token of a hundred long scopes steps up by one.
TEST_F(OAuthAuthorizerTest, StepUpsBoundWhatARefusalAddsAndTheWhole) {
    using Scopes = std::set<std::string>;
    // `count` scopes of `length` bytes each (or 40 to 60 bytes when 0), named after `prefix`.
    const auto scopes = [](std::string_view prefix, int count, std::size_t length = 0) {
        Scopes made;
        for (int i = 0; i < count; ++i) {
            auto scope = "api://" + std::string(prefix) + "/" + std::to_string(i) + ".";
            scope.resize(length ? length : 40 + static_cast<std::size_t>(i % 21), 'x');
            made.insert(std::move(scope));
        }
        return made;
    };
    const auto joined = [](const Scopes& set) {
        std::string text;
        for (const auto& scope : set) text += (text.empty() ? "" : " ") + scope;
        return text;
    };
    const struct {
        std::string_view name;
        Scopes held;   // the stored token's
        Scopes asked;  // named by the 403
        bool stepsUp;
    } cases[] = {
        {"a hundred scopes of 40 to 60 bytes, one more", scopes("held", 100), {"write"}, true},
        {"the same, with the token's own named again", scopes("held", 100), [&] {
             auto asked = scopes("held", 100);
             asked.insert("write");
             return asked;
         }(), true},
        {"64 scopes added", {"read"}, scopes("new", 64), true},
        {"65 scopes added", {"read"}, scopes("new", 65), false},
        {"4,096 bytes added", {"read"}, scopes("new", 2, 2047), true},
        {"4,097 bytes added", {"read"}, scopes("new", 2, 2048), false},
        {"256 scopes in all", scopes("held", 255), {"write"}, true},
        {"257 scopes in all", scopes("held", 256), {"write"}, false},
        // Eight scopes of 2,000 bytes and eight spaces: 16,008 bytes before the one added.
        {"16,384 bytes in all", scopes("held", 8, 2000), scopes("new", 1, 376), true},
        {"16,385 bytes in all", scopes("held", 8, 2000), scopes("new", 1, 377), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        FakeAuthorizationServer server;
        auto token = storedToken("held", std::chrono::seconds(3600), server.base() + "/mcp");
        token.scopes = row.held;
        storage->save(token);
        auto authorizer = makeAuthorizer(clientCredentials());
        auto session = makeClient();
        try {
            EXPECT_TRUE(await(authorizer->handleChallenge(
                403, bearer(R"(error="insufficient_scope", scope=")" + joined(row.asked) + "\""), server.endpoint(),
                "tools/call", *session)));
            EXPECT_TRUE(row.stepsUp) << "stepped up";
            auto wanted = row.held;
            wanted.insert(row.asked.begin(), row.asked.end());
            ASSERT_EQ(server.tokenRequests().size(), 1u);
            EXPECT_EQ(server.tokenRequests().front().at("scope"), joined(wanted));
        } catch (const OAuthAuthorizationError& error) {
            EXPECT_FALSE(row.stepsUp) << error.what();
            EXPECT_EQ(error.kind(), Kind::scopeRequestTooLarge);
            EXPECT_TRUE(server.tokenRequests().empty());
        }
    }
}

TEST_F(OAuthAuthorizerTest, ConcurrentChallengesShareOneAuthorization) {
    auto authorizer = makeAuthorizer(codeGrant());
    auto session = makeClient();
    // The coroutines hold the headers and the endpoint by reference.
    const net::HeaderMap headers;
    const auto endpoint = as.endpoint();
    auto first = start(authorizer->handleChallenge(401, headers, endpoint, "tools/list", *session));
    auto second = start(authorizer->handleChallenge(401, headers, endpoint, "tools/call", *session));
    runUntil([&] { return first->done && second->done; });
    ASSERT_FALSE(first->error);
    ASSERT_FALSE(second->error);
    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(*second->value);
    EXPECT_EQ(as.tokenRequests().size(), 1u);
}

// A refusal read after another token was stored: that token answers it when it can (any token a
// 401, one holding the scopes asked a 403), and the request goes again with it, requesting
// nothing, and not as one of its own attempts, which did not obtain the token. Otherwise the
// refusal is acted on: a refusal of the stored token, or of one replaced by a token that lapsed
// meanwhile (which answers nothing), gets a refresh or a step-up. A request with no post left
// for a new token gets none.
TEST_F(OAuthAuthorizerTest, AnswersARefusalWithATokenStoredSinceWhenItCan) {
    using Answer = HTTPClientAuthorizer::ChallengeAnswer;
    const struct {
        std::string_view name;
        int status;
        std::string sent;
        std::string asked;  // the 403's scope
        std::chrono::seconds storedExpiresIn;
        bool mayObtainToken;
        Answer want;
        std::size_t tokenRequests;
    } cases[] = {
        {"401", 401, "Bearer old", "", std::chrono::hours(1), true, Answer::postAgainWithNewerToken, 0},
        {"401 of the stored token", 401, "Bearer new", "", std::chrono::hours(1), true, Answer::postAgain, 1},
        {"401, the stored token lapsed", 401, "Bearer old", "", std::chrono::seconds(10), true, Answer::postAgain, 1},
        {"403 for scopes it holds", 403, "Bearer old", "write", std::chrono::hours(1), true,
         Answer::postAgainWithNewerToken, 0},
        {"403 for more scopes", 403, "Bearer old", "admin", std::chrono::hours(1), true, Answer::postAgain, 1},
        {"401, no post left", 401, "Bearer old", "", std::chrono::hours(1), false, Answer::postAgainWithNewerToken, 0},
        {"401 of the stored token, no post left", 401, "Bearer new", "", std::chrono::hours(1), false, Answer::giveUp, 0},
        {"401, the stored token lapsed, no post left", 401, "Bearer old", "", std::chrono::seconds(10), false,
         Answer::giveUp, 0},
        {"403 for scopes it holds, no post left", 403, "Bearer old", "write", std::chrono::hours(1), false,
         Answer::postAgainWithNewerToken, 0},
        {"403 for more scopes, no post left", 403, "Bearer old", "admin", std::chrono::hours(1), false, Answer::giveUp,
         0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        auto token = storedToken("new", row.storedExpiresIn, server.base() + "/mcp");
        token.scopes = {"read", "write"};
        token.refreshToken = "rt-0";
        token.authorizationServer = boost::urls::url(server.base());
        storage->save(token);
        auto authorizer = makeAuthorizer(clientCredentials());
        auto session = makeClient();
        HTTPClientAuthorizer::RefusedPost refused{
            .statusCode = row.status,
            .headers = row.status == 403 ? bearer(R"(error="insufficient_scope", scope=")" + row.asked + "\"")
                                         : net::HeaderMap{},
            .endpoint = server.endpoint(),
            .operationKey = "tools/call",
            .sentHeader = row.sent,
            .mayObtainToken = row.mayObtainToken};
        const auto answer = await(authorizer->answerChallenge(std::move(refused), *session));
        EXPECT_EQ(answer, row.want);
        EXPECT_EQ(server.tokenRequests().size(), row.tokenRequests);
    }
}

// The refusals of parallel requests to `server`'s resource, for answerChallenge(). Started
// together, all have arrived by the time the first one's authorization, which begins with a
// discovery over the network, gets to its step-up.
class ParallelRefusals {
public:
    explicit ParallelRefusals(const FakeAuthorizationServer& server) : server_(server) {}

    // A 403 "insufficient_scope" naming `scope`, of a request that carried `sentHeader`.
    HTTPClientAuthorizer::RefusedPost forbidden(const std::string& scope,
                                                std::string sentHeader = "Bearer held") const {
        const auto challenge = R"(Bearer error="insufficient_scope", scope=")" + scope + "\"";
        return {.statusCode = 403,
                .headers = net::HeaderMap{{"WWW-Authenticate", challenge}},
                .endpoint = server_.endpoint(),
                .operationKey = "tools/call",
                .sentHeader = std::move(sentHeader)};
    }
    HTTPClientAuthorizer::RefusedPost unauthorized(std::optional<std::string> sentHeader) const {
        return {.statusCode = 401,
                .endpoint = server_.endpoint(),
                .operationKey = "tools/call",
                .sentHeader = std::move(sentHeader)};
    }

private:
    const FakeAuthorizationServer& server_;
};

// What an answer came to: "postAgain", "postAgainWithNewerToken", "giveUp", or the error's text.
std::string outcomeOf(const test_support::Outcome<HTTPClientAuthorizer::ChallengeAnswer>& outcome) {
    using Answer = HTTPClientAuthorizer::ChallengeAnswer;
    if (outcome.error) return outcome.errorText();
    switch (*outcome.value) {
        case Answer::postAgain: return "postAgain";
        case Answer::postAgainWithNewerToken: return "postAgainWithNewerToken";
        case Answer::giveUp: return "giveUp";
    }
    return "?";
}

// A step-up asks at once for the scopes of the 403s waiting beside it, within the step-up
// bounds: what one token request adds to the token's, and the whole it asks for. A 403 left out
// steps up itself.
TEST_F(OAuthAuthorizerTest, AStepUpAsksForTheScopesOfThe403sBesideItWithinTheBounds) {
    // `count` scopes of `length` bytes each (at least their names), named after `prefix`.
    const auto scopes = [](const std::string& prefix, int count, std::size_t length = 0) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            auto scope = prefix + "-" + std::to_string(i);
            if (scope.size() < length) scope.resize(length, 'x');
            text += (text.empty() ? "" : " ") + scope;
        }
        return text;
    };
    const auto words = [](const std::string& text) {
        std::set<std::string> set;
        std::istringstream in(text);
        for (std::string word; in >> word;) set.insert(word);
        return set;
    };
    const struct {
        std::string_view name;
        std::string held;                 // the stored token's scopes
        std::vector<std::string> beside;  // the scopes of the 403s beside the first, which asks "t0"
        std::size_t tokenRequests;
        std::vector<std::string> outcomes;  // of the first and those beside
    } cases[] = {
        {"three calls beside", "read", {"t1", "t2", "t3"}, 1, {"postAgain", "postAgain", "postAgain", "postAgain"}},
        // 61 added by the first request; the fourth 20 would make 81.
        {"80 scopes beside, 64 may be added",
         "read",
         {scopes("b", 20), scopes("c", 20), scopes("d", 20), scopes("e", 20)},
         2,
         {"postAgain", "postAgain", "postAgain", "postAgain", "postAgain"}},
        // Two of 1,500 bytes may be added beside "t0", not three; the two left go together.
        {"6,000 bytes beside, 4,096 may be added",
         "read",
         {scopes("b", 1, 1500), scopes("c", 1, 1500), scopes("d", 1, 1500), scopes("e", 1, 1500)},
         2,
         {"postAgain", "postAgain", "postAgain", "postAgain", "postAgain"}},
        // 252 held: "t0" and three beside make 256; three more can't be asked for, even alone.
        {"259 scopes in all, 256 may be asked for",
         scopes("h", 252),
         {scopes("b", 3), scopes("c", 3)},
         1,
         {"postAgain", "postAgain", "scope"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        auto token = storedToken("held", std::chrono::seconds(3600), server.base() + "/mcp");
        token.scopes = words(row.held);
        storage->save(token);
        auto authorizer = makeAuthorizer(clientCredentials());
        auto session = makeClient();
        const ParallelRefusals refusals(server);
        std::vector<std::shared_ptr<test_support::Outcome<HTTPClientAuthorizer::ChallengeAnswer>>> answers;
        answers.push_back(start(authorizer->answerChallenge(refusals.forbidden("t0"), *session)));
        for (const auto& scope : row.beside) {
            answers.push_back(start(authorizer->answerChallenge(refusals.forbidden(scope), *session)));
        }
        runUntil([&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& answer) { return answer->done; });
        });

        std::vector<std::string> outcomes;
        for (const auto& answer : answers) {
            const auto outcome = outcomeOf(*answer);
            outcomes.push_back(outcome.find("scope") != std::string::npos && outcome.find("limit") != std::string::npos
                                   ? "scope"
                                   : outcome);
        }
        EXPECT_EQ(outcomes, row.outcomes);
        const auto requests = server.tokenRequests();
        EXPECT_EQ(requests.size(), row.tokenRequests);
        auto before = words(row.held);
        for (const auto& request : requests) {
            const auto asked = words(request.at("scope"));
            std::set<std::string> added;
            std::set_difference(asked.begin(), asked.end(), before.begin(), before.end(),
                                std::inserter(added, added.end()));
            std::string addedText;
            for (const auto& scope : added) addedText += (addedText.empty() ? "" : " ") + scope;
            EXPECT_LE(added.size(), OAuthAuthorizer::kMaxStepUpAddedScopes);
            EXPECT_LE(addedText.size(), OAuthAuthorizer::kMaxStepUpAddedScopeLength);
            EXPECT_LE(asked.size(), OAuthAuthorizer::kMaxStepUpScopes);
            EXPECT_LE(request.at("scope").size(), OAuthAuthorizer::kMaxStepUpScopeLength);
            before = asked;
        }
    }
}

// A step-up that asked for the scopes of the 403s beside it, refused ("invalid_scope") for one
// of them, t3: the first call gets its own scope with one more request, each other call with
// one request of its own, and only the calls that need t3 fail, the second of them with the
// first one's refusal, requesting nothing.
TEST_F(OAuthAuthorizerTest, AStepUpRefusedForTheScopesOfOthersFailsOnlyTheCallsThatNeedThem) {
    const struct {
        std::string_view name;
        OAuthConfiguration configuration;
        std::function<void(FakeAuthorizationServer&)> refuseT3;
        // The requests that asked for scopes, where the refusal comes.
        std::function<std::vector<testing::Form>(const FakeAuthorizationServer&)> asking;
        std::string refused;  // the error of the calls refused
    } cases[] = {
        {"at the token endpoint", clientCredentials(), [](FakeAuthorizationServer& server) { server.refuseScope("t3"); },
         [](const FakeAuthorizationServer& server) { return server.tokenRequests(); },
         "Token request failed with status 400 (oauth_error: invalid_scope)"},
        // The error is the redirect's as ever; its "error" parameter tells the scopes were refused.
        {"by the authorization endpoint's redirect", codeGrant(),
         [](FakeAuthorizationServer& server) { server.refuseScopeAtAuthorization("t3"); },
         [](const FakeAuthorizationServer& server) { return server.authorizationRequests(); },
         "Authorization response is missing the authorization code"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        row.refuseT3(server);
        auto token = storedToken("held", std::chrono::seconds(3600), server.base() + "/mcp");
        token.scopes = {"read"};
        storage->save(token);
        auto authorizer = makeAuthorizer(row.configuration);
        auto session = makeClient();
        const ParallelRefusals refusals(server);
        std::vector<std::shared_ptr<test_support::Outcome<HTTPClientAuthorizer::ChallengeAnswer>>> answers;
        for (const auto* scope : {"t0", "t1", "t3", "t2", "t3"}) {
            answers.push_back(start(authorizer->answerChallenge(refusals.forbidden(scope), *session)));
        }
        runUntil([&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& answer) { return answer->done; });
        });
        std::vector<std::string> outcomes;
        for (const auto& answer : answers) outcomes.push_back(outcomeOf(*answer));
        EXPECT_EQ(outcomes, (std::vector<std::string>{"postAgain", "postAgain", row.refused, "postAgain", row.refused}));
        std::vector<std::string> asked;
        for (const auto& request : row.asking(server)) asked.push_back(request.at("scope"));
        EXPECT_EQ(asked, (std::vector<std::string>{"read t0 t1 t2 t3", "read t0", "read t0 t1", "read t0 t1 t3",
                                                   "read t0 t1 t2"}));
        EXPECT_EQ(storage->load()->scopes, (std::set<std::string>{"read", "t0", "t1", "t2"}));
    }
}

// A refusal that arrived while its token was still the stored one, and waited for the
// authorization another refusal of that token ran, was answered by an authorization made for
// it too: it is posted again as with a token of its own (postAgain), which counts towards its
// maxAuthorizationAttempts, not as with a newer token another message obtained.
TEST_F(OAuthAuthorizerTest, ARefusalThatWaitedForTheAuthorizationOfItsTokenPostsAgainAsItsOwn) {
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        storage->clear();
        FakeAuthorizationServer server;
        auto token = storedToken("held", std::chrono::seconds(3600), server.base() + "/mcp");
        token.scopes = {"read"};
        token.refreshToken = "rt-0";
        token.authorizationServer = boost::urls::url(server.base());
        storage->save(token);
        auto authorizer = makeAuthorizer(clientCredentials());
        auto session = makeClient();
        const auto gate = server.holdTokenReplies();
        const ParallelRefusals refusals(server);
        const auto refusal = [&] {
            return status == 401 ? refusals.unauthorized("Bearer held") : refusals.forbidden("write");
        };
        auto first = start(authorizer->answerChallenge(refusal(), *session));
        auto second = start(authorizer->answerChallenge(refusal(), *session));
        runUntil([&] { return server.tokenRequests().size() == 1; });
        EXPECT_FALSE(second->done);
        gate->open();
        runUntil([&] { return first->done && second->done; });
        EXPECT_EQ(outcomeOf(*first), "postAgain");
        EXPECT_EQ(outcomeOf(*second), "postAgain");
        EXPECT_EQ(server.tokenRequests().size(), 1u);
    }
}

// An authorization that ended because it was cancelled (its HTTP client shut down, as when the
// transport it served disconnects; or its coroutine, or a hook's work called off) says nothing of
// the server: the refusals that waited for it do not fail with its cancellation, but authorize
// anew, once between them.
TEST_F(OAuthAuthorizerTest, ACancelledAuthorizationIsNotSharedWithTheRefusalsThatWaitedForIt) {
    const struct {
        std::string_view name;
        std::exception_ptr cancellation;  // the provider's first answer; null: the session shuts down
    } cases[] = {
        {"the first call's HTTP client shut down", nullptr},
        {"the hook's work called off", std::make_exception_ptr(CancellationError())},
        {"an operation aborted",
         std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted))},
        {"the HTTP client's cancellation",
         std::make_exception_ptr(boost::system::system_error(make_error_code(net::Error::cancelled)))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        auto configuration = clientCredentials();
        auto provided = std::make_shared<int>(0);
        if (row.cancellation) {
            configuration = OAuthConfiguration(
                {.authentication = Authentication::none("c1"),
                 .clientName = "Test",
                 .accessTokenProvider =
                     [provided, cancellation = row.cancellation](const OAuthConfiguration::AccessTokenProviderContext&,
                                                                 net::HTTPClient&)
                         -> boost::asio::awaitable<std::optional<std::string>> {
                         if ((*provided)++ == 0) std::rethrow_exception(cancellation);
                         co_return "provided-" + std::to_string(*provided);
                     }});
        }
        auto authorizer = makeAuthorizer(std::move(configuration));
        auto cancelledSession = makeClient();
        auto session = makeClient();
        const auto gate = row.cancellation ? nullptr : server.holdTokenReplies();
        const ParallelRefusals refusals(server);
        auto first = start(authorizer->answerChallenge(refusals.unauthorized(std::nullopt), *cancelledSession));
        auto second = start(authorizer->answerChallenge(refusals.unauthorized(std::nullopt), *session));
        auto third = start(authorizer->answerChallenge(refusals.unauthorized(std::nullopt), *session));
        if (gate) {
            runUntil([&] { return server.tokenRequests().size() == 1; });
            cancelledSession->shutdown();
            runUntil([&] { return first->done; });
            gate->open();
        }
        runUntil([&] { return first->done && second->done && third->done; });
        EXPECT_TRUE(first->error);
        EXPECT_EQ(outcomeOf(*second), "postAgain");
        EXPECT_EQ(outcomeOf(*third), "postAgain");
        EXPECT_EQ(server.tokenRequests().size() + static_cast<std::size_t>(*provided), 2u);
    }
}

TEST_F(OAuthAuthorizerTest, StoresAProvidedTokenWithoutAnyGrant) {
    const struct {
        std::string_view name;
        std::optional<std::string> answer;
        std::string header;
        std::size_t tokenRequests;
    } cases[] = {
        {"a token", "provided", "Bearer provided", 0},
        {"an empty string", "", "Bearer at-1", 1},
        {"nothing", std::nullopt, "Bearer at-1", 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        std::optional<OAuthConfiguration::AccessTokenProviderContext> seen;
        auto authorizer = makeAuthorizer(providing(row.answer, seen));
        auto session = makeClient();
        EXPECT_TRUE(await(authorizer->handleChallenge(401, bearer(R"(scope="read")"), server.endpoint(), std::nullopt,
                                                      *session)));
        EXPECT_EQ(authorizer->authorizationHeader(server.endpoint()), row.header);
        EXPECT_EQ(server.tokenRequests().size(), row.tokenRequests);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->statusCode, 401);
        EXPECT_EQ(seen->challengedScope, "read");
        EXPECT_EQ(seen->tokenEndpoint, boost::urls::url(server.base() + "/token"));
    }
}

// A token endpoint that can't be resolved leaves nothing to refresh at: the challenge is
// answered by a full authorization, here by the provider.
TEST_F(OAuthAuthorizerTest, ARefreshWithoutATokenEndpointAuthorizesAnew) {
    as.setDocument("/.well-known/oauth-authorization-server", serverDocument(std::nullopt));
    std::optional<OAuthConfiguration::AccessTokenProviderContext> seen;
    auto authorizer = makeAuthorizer(providing("provided", seen));
    auto session = makeClient();
    storeRefreshableToken("rt-0");

    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    EXPECT_EQ(authorizer->authorizationHeader(as.endpoint()), "Bearer provided");
    EXPECT_TRUE(as.tokenRequests().empty());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->tokenEndpoint, std::nullopt);
}

TEST_F(OAuthAuthorizerTest, ReusesTheDiscoveredMetadataUntilAChallengeNamesOther) {
    const std::string base = as.base();
    as.setDocument("/other-metadata",
                   R"({"resource":")" + base + R"(/mcp","authorization_servers":[")" + base + R"(/as2"]})");
    as.setDocument("/.well-known/oauth-authorization-server/as2",
                   R"({"issuer":")" + base + R"(/as2","token_endpoint":")" + base + R"(/as2/token"})");
    auto authorizer = makeAuthorizer(clientCredentials());
    auto session = makeClient();
    const auto first = bearer(R"(resource_metadata=")" + base + R"(/.well-known/oauth-protected-resource/mcp")");
    const auto other = bearer(R"(resource_metadata=")" + base + R"(/other-metadata")");
    const struct {
        std::string_view name;
        net::HeaderMap headers;
        std::vector<std::string> targets;
        std::string authorizationServer;
    } steps[] = {
        {"the first challenge discovers", first,
         {"/.well-known/oauth-protected-resource/mcp", "/.well-known/oauth-authorization-server", "/token"}, base},
        {"a challenge naming no metadata", {}, {"/token"}, base},
        {"a challenge naming the same metadata", first, {"/token"}, base},
        // Metadata, server metadata and the selected server all go: as2 is found anew.
        {"a challenge naming other metadata", other,
         {"/other-metadata", "/.well-known/oauth-authorization-server/as2", "/as2/token"}, base + "/as2"},
        {"a challenge naming the other metadata again", other, {"/as2/token"}, base + "/as2"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        storage->clear();
        const auto before = as.targets().size();
        EXPECT_TRUE(challenge(*authorizer, 401, step.headers, std::nullopt, *session));
        EXPECT_EQ(targetsAfter(before), step.targets);
        EXPECT_EQ(storage->load()->authorizationServer, boost::urls::url(step.authorizationServer));
    }
}

TEST_F(OAuthAuthorizerTest, UsesOnlyMetadataThatFitsTheEndpoint) {
    const std::string servers = R"("authorization_servers":[")" + as.base() + R"("])";
    const auto resource = [&](std::string_view value) {
        return R"({"resource":)" + std::string(value) + "," + servers + "}";
    };
    const auto server = serverDocument(as.base() + "/token");
    const struct {
        std::string_view name;
        std::string resourceDocument, serverDocument;
        std::optional<Kind> refusal;
        std::string description;
    } cases[] = {
        {"no resource", "{" + servers + "}", server, std::nullopt, ""},
        {"a blank resource", resource(R"(" \n ")"), server, std::nullopt, ""},
        // Passed over for the endpoint's origin, which is the same server here.
        {"no authorization server", R"({"authorization_servers":[]})", server, std::nullopt, ""},
        {"a resource that is no URI", resource(R"(" not a uri ")"), server, Kind::invalidResourceURI,
         "Invalid resource URI: Protected resource metadata contains an invalid resource URI: not a uri"},
        {"another resource", resource(R"("https://api.example.com/mcp")"), server, Kind::protectedResourceMismatch,
         "Protected resource metadata resource mismatch. Expected " + as.base() + "/mcp, got https://api.example.com/mcp"},
        {"no token endpoint", "{" + servers + "}", serverDocument(std::nullopt), Kind::tokenEndpointMissing,
         "Authorization server metadata is missing token_endpoint"},
        {"a token endpoint on a private address", "{" + servers + "}", serverDocument("https://10.0.0.5/token"),
         Kind::privateIPAddressBlocked,
         "Token endpoint resolves to a private or reserved IP address which is blocked for SSRF protection: "
         "https://10.0.0.5/token"},
    };
    auto session = makeClient();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        as.setDocument("/.well-known/oauth-protected-resource/mcp", row.resourceDocument);
        as.setDocument("/.well-known/oauth-authorization-server", row.serverDocument);
        auto authorizer = makeAuthorizer(clientCredentials());
        if (!row.refusal) {
            EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
            EXPECT_TRUE(authorizer->authorizationHeader(as.endpoint()));
            continue;
        }
        const auto failure = challengeFailure(*authorizer, *session);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), *row.refusal);
        EXPECT_EQ(failure->what(), row.description);
    }
}

TEST_F(OAuthAuthorizerTest, FollowsTheConfiguredEndpoints) {
    const std::string base = as.base();
    as.setDocument("/configured-metadata",
                   R"({"resource":")" + base + R"(/mcp","authorization_servers":[")" + base + R"("]})");
    as.setDocument("/.well-known/oauth-authorization-server/as2",
                   R"({"issuer":")" + base + R"(/as2","token_endpoint":")" + base + R"(/as2/token"})");
    auto session = makeClient();
    auto authorizer = makeAuthorizer(clientCredentials({
        .protectedResourceMetadataURL = boost::urls::url(base + "/configured-metadata"),
        .authorizationServerURL = boost::urls::url(base + "/as2"),
        .tokenEndpoint = boost::urls::url(base + "/configured/token"),
        .resource = boost::urls::url(base),
    }));
    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    EXPECT_EQ(as.targets(), (std::vector<std::string>{"/configured-metadata", "/.well-known/oauth-authorization-server/as2",
                                                      "/configured/token"}));
    EXPECT_EQ(as.tokenRequests().at(0).at("resource"), base);

    storage->clear();
    auto mismatched = makeAuthorizer(clientCredentials({.resource = boost::urls::url(base + "/other")}));
    const auto failure = challengeFailure(*mismatched, *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::protectedResourceMismatch);
}

// A token endpoint the program configured is its own choice; one that metadata names must not
// lead into a private network.
TEST_F(OAuthAuthorizerTest, OnlyATokenEndpointFromMetadataIsRefusedOnAPrivateAddress) {
    constexpr std::string_view kPrivate = "https://10.0.0.5/token";
    auto session = makeClient();
    auto configured = makeAuthorizer(clientCredentials({.tokenEndpoint = boost::urls::url(kPrivate)}));
    try {
        challenge(*configured, 401, {}, std::nullopt, *session);
        ADD_FAILURE() << "a token was obtained";
    } catch (const OAuthAuthorizationError& error) {
        ADD_FAILURE() << error.what();
    } catch (const std::exception&) {
        // The test's connector refused the address, without a packet sent.
    }
    EXPECT_EQ(connector_->beyondLoopback, 1) << "the configured endpoint was asked";
    connector_->beyondLoopback = 0;

    as.setDocument("/.well-known/oauth-authorization-server", serverDocument(std::string(kPrivate)));
    auto fromMetadata = makeAuthorizer(clientCredentials());
    const auto failure = challengeFailure(*fromMetadata, *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::privateIPAddressBlocked);
}

// A registered secret that has expired makes the client a public one again, which registers
// anew at the next authorization.
TEST_F(OAuthAuthorizerTest, RegistersAgainOnceTheRegisteredSecretHasExpired) {
    const struct {
        std::string_view name;
        std::string expiresAt;
        bool registersAgain;
    } cases[] = {
        {"expired", "1", true},
        {"never expires", "0", false},
        {"expires in 2100", "4102444800", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        server.setRegistrationReply(R"({"client_id":"registered-1","client_secret":"s3",)"
                                    R"("token_endpoint_auth_method":"client_secret_post","client_secret_expires_at":)" +
                                    row.expiresAt + "}");
        auto authorizer = makeAuthorizer(codeGrant());
        auto session = makeClient();
        EXPECT_TRUE(await(authorizer->handleChallenge(401, {}, server.endpoint(), std::nullopt, *session)));
        server.setRegistrationReply(R"({"client_id":"registered-2"})");
        storage->clear();
        EXPECT_TRUE(await(authorizer->handleChallenge(401, {}, server.endpoint(), std::nullopt, *session)));

        const auto targets = server.targets();
        EXPECT_EQ(std::count(targets.begin(), targets.end(), "/register"), row.registersAgain ? 2 : 1);
        const auto grant = server.tokenRequests().back();
        EXPECT_EQ(grant.at("client_id"), row.registersAgain ? "registered-2" : "registered-1");
        EXPECT_EQ(grant.contains("client_secret"), !row.registersAgain);
    }
}

// Credentials a server registered are shown to that server only. The resource moves to B, where
// the client registers (with a secret) but gets no token; when the resource names A again, A's
// refresh token is not sent with B's credentials: the client registers at A again and
// authorizes anew.
TEST_F(OAuthAuthorizerTest, ShowsRegisteredCredentialsOnlyToTheServerThatRegisteredThem) {
    FakeAuthorizationServer b("b-");
    b.setRegistrationReply(R"({"client_id":"b-registered-1","client_secret":"b-secret",)"
                           R"("token_endpoint_auth_method":"client_secret_post"})");
    b.setReply("/token", Reply{.status = 503});
    const auto naming = [&](std::string path, const FakeAuthorizationServer& server) {
        as.setDocument(path, R"({"resource":")" + as.base() + R"(/mcp","authorization_servers":[")" + server.base() +
                                 R"("]})");
        return bearer(R"(resource_metadata=")" + as.base() + path + "\"");
    };
    auto authorizer = makeAuthorizer(codeGrant());
    auto session = makeClient();
    EXPECT_TRUE(challenge(*authorizer, 401, {}, std::nullopt, *session));
    ASSERT_EQ(storage->load()->refreshToken, "rt-1");

    EXPECT_THROW(challenge(*authorizer, 401, naming("/moved", b), std::nullopt, *session), OAuthAuthorizationError);
    EXPECT_EQ(b.registrations(), 1u);
    EXPECT_EQ(storage->load()->refreshToken, "rt-1");

    EXPECT_TRUE(challenge(*authorizer, 401, naming("/back", as), std::nullopt, *session));
    EXPECT_EQ(as.registrations(), 2u);
    for (const auto& grant : as.tokenRequests()) {
        EXPECT_EQ(grant.at("grant_type"), "authorization_code");
        EXPECT_EQ(grant.at("client_id"), "registered-1");
        EXPECT_FALSE(grant.contains("client_secret"));
    }
    EXPECT_EQ(storage->load()->authorizationServer, boost::urls::url(as.base()));
}

TEST(OAuthAuthorizerRules, NormalizesAuthorizationServersAndLabelsOperations) {
    EXPECT_TRUE(OAuthAuthorizer::authorizationServerMatches(boost::urls::url("HTTPS://AS.Example.com/"),
                                                            boost::urls::url("https://as.example.com?x#y")));
    EXPECT_FALSE(OAuthAuthorizer::authorizationServerMatches(boost::urls::url("https://as.example.com"),
                                                             boost::urls::url("https://other.example.com")));
    EXPECT_FALSE(OAuthAuthorizer::normalizeAuthorizationServerURL(boost::urls::url("ftp://as.example.com")));
    EXPECT_EQ(OAuthAuthorizer::operationKeyLabel(" tools/call\n"), "tools/call");
    EXPECT_EQ(OAuthAuthorizer::operationKeyLabel(std::nullopt), "<unknown>");
    EXPECT_EQ(OAuthAuthorizer::operationKeyLabel(" \t"), "<unknown>");
}

}  // namespace
}  // namespace mcp
