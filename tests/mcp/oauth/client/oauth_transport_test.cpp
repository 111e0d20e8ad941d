// The OAuth authorizer behind the HTTP client transport: what a program sees when it talks to a
// protected MCP server.

#include "mcp/oauth/client/oauth_authorizer.hpp"

#include "mcp/http/client/http_client_transport.hpp"
#include "mcp/protocol/mcp_error.hpp"
#include "tests/mcp/oauth/client/fake_authorization_server.hpp"
#include "tests/mcp/transport/message_text.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mcp {
namespace {

using testing::FakeAuthorizationServer;
using testing::finished;

std::string message(int id, std::string_view method) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) + R"("})";
}

std::string toolCall(int id, std::string_view tool) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           std::string(tool) + R"("}})";
}

class OAuthTransportTest : public testing::OAuthNetworkTest {
protected:
    std::shared_ptr<OAuthAuthorizer> makeAuthorizer(OAuthConfiguration::RetryPolicy retryPolicy = {}) {
        return std::make_shared<OAuthAuthorizer>(
            OAuthConfiguration({.retryPolicy = retryPolicy, .allowLoopbackHTTPAuthorizationServerEndpoints = true}),
            storage);
    }

    std::shared_ptr<OAuthAuthorizer> makeAuthorizer(OAuthConfiguration configuration) {
        configuration.setAllowLoopbackHTTPAuthorizationServerEndpoints(true);
        return std::make_shared<OAuthAuthorizer>(std::move(configuration), storage);
    }

    // Options for `calls` parallel calls whose refusals the server may hold back: room for a
    // connection per call and per resend, as a resend queued for room behind a held refusal
    // would never be sent.
    static HTTPClientTransportOptions parallelCalls(int calls) {
        HTTPClientTransportOptions options;
        options.streaming = false;
        options.http.maxConnectionsPerHost = 2 * static_cast<std::size_t>(calls);
        return options;
    }

    // Sends `messages` all at once; the detail of the error each fails with, "" for success.
    std::vector<std::string> sendTogether(HTTPClientTransport& transport, const std::vector<std::string>& messages) {
        std::vector<std::shared_ptr<test_support::Outcome<int>>> sends;
        for (const auto& text : messages) sends.push_back(start(finished(transport.send(text))));
        runUntil([&] { return std::all_of(sends.begin(), sends.end(), [](const auto& send) { return send->done; }); });
        std::vector<std::string> failures;
        for (const auto& send : sends) {
            std::string failure;
            try {
                if (send->error) std::rethrow_exception(send->error);
            } catch (const MCPError& error) {
                failure = error.detail().value_or("");
            }
            failures.push_back(failure);
        }
        return failures;
    }

    std::shared_ptr<HTTPClientTransport> makeTransport(const FakeAuthorizationServer& server,
                                                       std::shared_ptr<OAuthAuthorizer> authorizer,
                                                       HTTPClientTransportOptions options = {}) {
        options.http.connector = connector_;
        options.authorizer = std::move(authorizer);
        auto transport = HTTPClientTransport::make(io_.get_executor(), server.endpoint(), std::move(options));
        await(finished(transport->connect()));
        return transport;
    }

    // The detail of the error `send` fails with, "" when it succeeds.
    std::string sendFailure(HTTPClientTransport& transport, std::string text) {
        return sendTogether(transport, {std::move(text)}).front();
    }

    std::shared_ptr<InMemoryTokenStorage> storage = std::make_shared<InMemoryTokenStorage>();
    FakeAuthorizationServer as;
};

TEST_F(OAuthTransportTest, AuthorizesAfterTheFirst401AndSendsAgainWithTheToken) {
    auto transport = makeTransport(as, makeAuthorizer());
    auto incoming = transport->receive();
    await(finished(transport->send(message(1, "tools/list"))));
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(as.targets(), (std::vector<std::string>{"/mcp", "/.well-known/oauth-protected-resource/mcp",
                                                      "/.well-known/oauth-authorization-server", "/register",
                                                      "/authorize", "/token", "/mcp"}));
    EXPECT_EQ(as.resourceAuthorizations(), (std::vector<std::string>{"", "Bearer at-1"}));

    // Later messages carry the token from the start.
    await(finished(transport->send(message(2, "tools/call"))));
    EXPECT_EQ(as.resourceAuthorizations().back(), "Bearer at-1");
    EXPECT_EQ(as.tokenRequests().size(), 1u);
}

TEST_F(OAuthTransportTest, ConcurrentSendsAnswered401ShareOneAuthorization) {
    auto transport = makeTransport(as, makeAuthorizer());
    auto first = start(finished(transport->send(message(1, "tools/list"))));
    auto second = start(finished(transport->send(message(2, "prompts/list"))));
    runUntil([&] { return first->done && second->done; });
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(as.tokenRequests().size(), 1u);
}

// Calls in flight together, all refused for one token: the first refusal gets a new token (by a
// step-up where the server now asks for "read write" and the token has "read", by a refresh
// where it no longer takes the token), and every other call goes again with that token. The
// server holds those other refusals back until it has taken the new token, so the client reads
// them only after storing it. One token request for them all, and every call answered.
TEST_F(OAuthTransportTest, ParallelCallsRefusedForOneTokenShareOneNewToken) {
    const struct {
        std::string_view name;
        std::function<void(FakeAuthorizationServer&)> refuseTheToken;
        std::string grant;
        std::size_t discoveries;  // of the resource's metadata
    } cases[] = {
        {"403 insufficient_scope", [](FakeAuthorizationServer& server) { server.requireScope("read write"); },
         "authorization_code", 0},
        // The resource refuses the token the discovered authorization server gave: the client
        // discovers anew (the resource may have moved), once.
        {"401", [](FakeAuthorizationServer& server) { server.revokeIssuedTokens(); }, "refresh_token", 1},
    };
    const auto discoveries = [](const FakeAuthorizationServer& server) {
        const auto targets = server.targets();
        return static_cast<std::size_t>(
            std::count(targets.begin(), targets.end(), "/.well-known/oauth-protected-resource/mcp"));
    };
    for (const auto& row : cases) {
        for (const int calls : {16, 64}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(calls) + " calls");
            storage->clear();
            FakeAuthorizationServer server;
            auto transport = makeTransport(server, makeAuthorizer(), parallelCalls(calls));
            ASSERT_EQ(sendFailure(*transport, message(0, "tools/list")), "");
            ASSERT_EQ(storage->load()->scopes, std::set<std::string>{"read"});
            row.refuseTheToken(server);
            server.holdLateRefusals();
            const auto tokenRequestsBefore = server.tokenRequests().size();
            const auto discoveriesBefore = discoveries(server);

            std::vector<std::string> messages;
            for (int id = 1; id <= calls; ++id) messages.push_back(message(id, "tools/list"));
            const auto failures = sendTogether(*transport, messages);
            EXPECT_EQ(std::count(failures.begin(), failures.end(), ""), calls);
            const auto tokenRequests = server.tokenRequests();
            EXPECT_EQ(tokenRequests.size() - tokenRequestsBefore, 1u);
            EXPECT_EQ(tokenRequests.back().at("grant_type"), row.grant);
            EXPECT_EQ(discoveries(server) - discoveriesBefore, row.discoveries);
            await(finished(transport->disconnect()));
        }
    }
}

// Parallel calls to tools that each have a scope of their own, which the token lacks, refused
// together, as an AI app's calls are. Each is answered, as it would be alone; no scope set is
// asked for twice, so there is at most one token request per tool (a step-up may ask at once
// for what the calls beside it need); and the calls after them need no token request.
TEST_F(OAuthTransportTest, ParallelCallsThatEachNeedAScopeOfTheirOwnAreAllAnswered) {
    const struct {
        int calls;
        int tools;
    } cases[] = {{16, 16}, {16, 4}, {16, 3}, {8, 8}, {32, 32}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.calls) + " calls over " + std::to_string(row.tools) + " tools");
        storage->clear();
        FakeAuthorizationServer server;
        auto transport = makeTransport(server, makeAuthorizer(), parallelCalls(row.calls));
        ASSERT_EQ(sendFailure(*transport, message(0, "tools/list")), "");
        ASSERT_EQ(storage->load()->scopes, std::set<std::string>{"read"});
        server.requireAScopePerTool();
        const auto tokenRequestsBefore = server.tokenRequests().size();

        std::vector<std::string> calls;
        for (int id = 1; id <= row.calls; ++id) calls.push_back(toolCall(id, "t" + std::to_string(id % row.tools)));
        server.gatherRefusals(row.calls);
        for (const int wave : {1, 2}) {
            const auto failures = sendTogether(*transport, calls);
            EXPECT_EQ(std::count(failures.begin(), failures.end(), ""), row.calls) << "wave " << wave;
        }

        const auto tokenRequests = server.tokenRequests();
        EXPECT_LE(tokenRequests.size() - tokenRequestsBefore, static_cast<std::size_t>(row.tools));
        std::set<std::string> asked;
        for (auto request = tokenRequests.begin() + static_cast<std::ptrdiff_t>(tokenRequestsBefore);
             request != tokenRequests.end(); ++request) {
            EXPECT_TRUE(asked.insert(request->at("scope")).second) << "asked twice: " << request->at("scope");
        }
        await(finished(transport->disconnect()));
    }
}

// As above, with the authorization server refusing one tool's scope ("invalid_scope"), as it
// does for a scope this client may not have: at its token endpoint, or at its authorization
// endpoint by a redirect without a code. A step-up that asks too for the scopes of the calls
// beside it may be refused for that scope: only the call that needs it fails, the others are
// answered in the same wave, and none is refused more than once for a scope of another call
// (each asks for its own alone after such a refusal). Later waves: the same.
TEST_F(OAuthTransportTest, ARefusedScopeFailsOnlyTheCallThatNeedsIt) {
    const struct {
        std::string_view name;
        std::function<void(FakeAuthorizationServer&)> refuseT3;
        // The requests that asked for scopes, where the refusal comes.
        std::function<std::vector<testing::Form>(const FakeAuthorizationServer&)> asking;
        std::string refusal;  // in the error of t3's call
    } cases[] = {
        {"at the token endpoint", [](FakeAuthorizationServer& server) { server.refuseScope("t3"); },
         [](const FakeAuthorizationServer& server) { return server.tokenRequests(); }, "invalid_scope"},
        {"by the authorization endpoint's redirect",
         [](FakeAuthorizationServer& server) { server.refuseScopeAtAuthorization("t3"); },
         [](const FakeAuthorizationServer& server) { return server.authorizationRequests(); },
         "Authorization response is missing the authorization code"},
    };
    for (const auto& row : cases) {
        for (const int calls : {16, 8, 32}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(calls) + " calls");
            storage->clear();
            FakeAuthorizationServer server;
            auto transport = makeTransport(server, makeAuthorizer(), parallelCalls(calls));
            ASSERT_EQ(sendFailure(*transport, message(0, "tools/list")), "");
            server.requireAScopePerTool();
            row.refuseT3(server);

            std::vector<std::string> messages;
            for (int id = 0; id < calls; ++id) messages.push_back(toolCall(id, "t" + std::to_string(id)));
            server.gatherRefusals(calls);
            for (const int wave : {1, 2}) {
                SCOPED_TRACE("wave " + std::to_string(wave));
                const auto askedBefore = row.asking(server).size();
                const auto failures = sendTogether(*transport, messages);
                for (int id = 0; id < calls; ++id) {
                    if (id == 3) {
                        EXPECT_NE(failures.at(3), "") << "t3 was answered";
                    } else {
                        EXPECT_EQ(failures.at(static_cast<std::size_t>(id)), "") << "t" << id;
                    }
                }
                EXPECT_TRUE(failures.at(3) == "Access forbidden" || failures.at(3).find(row.refusal) != std::string::npos)
                    << failures.at(3);
                // One request at most for each call, its scope refused or not, one more after a
                // refusal of the scopes of several, and its own.
                EXPECT_LE(row.asking(server).size() - askedBefore, static_cast<std::size_t>(calls) + 2);
            }
            // No call was refused twice for another's scope: each innocent tool's scope was
            // added to the token's in at most one refused request (those that asked for t3).
            // The requests go one at a time, each from the token the last granted one stored.
            std::map<std::string, int> refusals;
            std::set<std::string> held;
            for (const auto& request : row.asking(server)) {
                const auto scope = request.find("scope");
                if (scope == request.end()) continue;
                std::set<std::string> asked;
                std::istringstream words(scope->second);
                for (std::string word; words >> word;) asked.insert(word);
                if (!asked.contains("t3")) {
                    held = asked;
                    continue;
                }
                for (const auto& word : asked) {
                    if (!held.contains(word)) ++refusals[word];
                }
            }
            for (const auto& [scope, count] : refusals) {
                if (scope != "t3") {
                    EXPECT_LE(count, 1) << scope << " refused for another's scope";
                }
            }
            await(finished(transport->disconnect()));
        }
    }
}

// A tool needs "read write"; the tokens the client obtains carry "read" (the metadata's
// scopes), and they lapse, as tokens do: they expire, or the server revokes them. After each
// renewal the call steps up for "read write" again and is granted. The step-ups granted for
// earlier tokens do not use up the bound of two: every call is answered, however many times
// the token is renewed, with one renewal and one step-up each time.
TEST_F(OAuthTransportTest, AStepUpIsAskedForAgainAfterEveryRenewalOfTheToken) {
    constexpr int kRenewals = 6;
    const auto expire = [](InMemoryTokenStorage& tokens, FakeAuthorizationServer&) {
        auto token = *tokens.load();
        // Within the half minute before its expiry, when the client no longer sends it.
        token.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(5);
        tokens.save(token);
    };
    const auto revoke = [](InMemoryTokenStorage&, FakeAuthorizationServer& server) { server.revokeIssuedTokens(); };
    const auto clientCredentials = [] {
        return OAuthConfiguration(
            {.grantType = OAuthConfiguration::GrantType::clientCredentials,
             .authentication = OAuthConfiguration::TokenEndpointAuthentication::clientSecretBasic("c1", "s1")});
    };
    const auto codeGrant = [] { return OAuthConfiguration(OAuthConfiguration::Options{}); };
    const struct {
        std::string_view name;
        std::function<OAuthConfiguration()> configuration;
        std::function<void(InMemoryTokenStorage&, FakeAuthorizationServer&)> lapse;
        std::string renewal;  // the grant type that renews the token
        std::string stepUp;   // the grant type of the step-up
    } cases[] = {
        {"client credentials, tokens expire", clientCredentials, expire, "client_credentials", "client_credentials"},
        {"client credentials, tokens revoked", clientCredentials, revoke, "client_credentials", "client_credentials"},
        {"authorization code, refreshed when they expire", codeGrant, expire, "refresh_token", "authorization_code"},
        {"authorization code, refreshed when revoked", codeGrant, revoke, "refresh_token", "authorization_code"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        if (row.renewal == "client_credentials") server.withholdRefreshTokens();
        auto transport = makeTransport(server, makeAuthorizer(row.configuration()));
        ASSERT_EQ(sendFailure(*transport, message(0, "tools/list")), "");
        server.requireScope("read write");
        ASSERT_EQ(sendFailure(*transport, message(1, "tools/call")), "");
        for (int renewal = 1; renewal <= kRenewals; ++renewal) {
            SCOPED_TRACE("renewal " + std::to_string(renewal));
            row.lapse(*storage, server);
            const auto tokenRequestsBefore = server.tokenRequests().size();
            EXPECT_EQ(sendFailure(*transport, message(1 + renewal, "tools/call")), "");
            const auto tokenRequests = server.tokenRequests();
            EXPECT_EQ(tokenRequests.size() - tokenRequestsBefore, 2u);
            if (tokenRequests.size() - tokenRequestsBefore != 2) continue;
            const auto& renewed = tokenRequests.at(tokenRequestsBefore);
            const auto& steppedUp = tokenRequests.back();
            EXPECT_EQ(renewed.at("grant_type"), row.renewal);
            EXPECT_EQ(renewed.at("scope"), "read");
            EXPECT_EQ(steppedUp.at("grant_type"), row.stepUp);
            EXPECT_EQ(steppedUp.at("scope"), "read write");
        }
        await(finished(transport->disconnect()));
    }
}

// The authorization server's token endpoint answers 503 for a second, as in a short outage,
// while calls need a step-up ("read write"; the token has "read"). The calls during the outage
// fail with its error; the attempts they made do not use up the step-up bound (2), so the calls
// after it are answered, alone or 16 at a time. (The outage lasts for three waves at least, so
// that it outlasts the bound however slowly the waves go.)
TEST_F(OAuthTransportTest, AStepUpIsAskedForAgainAfterAnOutageOfTheAuthorizationServer) {
    using Clock = std::chrono::steady_clock;
    for (const int calls : {1, 16}) {
        SCOPED_TRACE(std::to_string(calls) + " calls a wave");
        storage->clear();
        FakeAuthorizationServer server;
        auto transport = makeTransport(server, makeAuthorizer(), parallelCalls(calls));
        ASSERT_EQ(sendFailure(*transport, message(0, "tools/list")), "");
        server.requireScope("read write");
        std::vector<std::string> messages;
        for (int id = 1; id <= calls; ++id) messages.push_back(message(id, "tools/call"));

        const auto outageEnd = Clock::now() + std::chrono::seconds(1);
        server.failTokenRequestsUntil(503, Clock::time_point::max());
        for (int wave = 1; wave <= 3 || Clock::now() < outageEnd; ++wave) {
            for (const auto& failure : sendTogether(*transport, messages)) {
                EXPECT_NE(failure.find("503"), std::string::npos) << "wave " << wave << " in the outage: " << failure;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        server.failTokenRequestsUntil(503, Clock::now());
        for (int wave = 1; wave <= 3; ++wave) {
            const auto failures = sendTogether(*transport, messages);
            EXPECT_EQ(std::count(failures.begin(), failures.end(), ""), calls)
                << "wave " << wave << " after the outage";
        }
        await(finished(transport->disconnect()));
    }
}

// Parallel calls refused together for one token, by a server that refuses every token, with a
// token endpoint slow enough that they all wait for the one authorization: a call that waited
// for the authorization made for its refusal posts again as with a token of its own. So each
// call is posted three times and the wave makes two token requests, however many calls there
// are: no call obtains a token for a post that another's token request made for it too.
TEST_F(OAuthTransportTest, ACallThatWaitedForTheAuthorizationOfItsTokenPostsAgainAsItsOwn) {
    for (const int calls : {2, 4}) {
        SCOPED_TRACE(std::to_string(calls) + " calls");
        storage->clear();
        FakeAuthorizationServer server;
        server.setResource(FakeAuthorizationServer::Resource::refusesEveryToken);
        server.delayTokenReplies(std::chrono::milliseconds(300));
        auto transport = makeTransport(server, makeAuthorizer(), parallelCalls(calls));
        std::vector<std::string> messages;
        for (int id = 1; id <= calls; ++id) messages.push_back(message(id, "tools/list"));
        const auto failures = sendTogether(*transport, messages);
        EXPECT_EQ(std::count(failures.begin(), failures.end(), "Authentication required"), calls);
        EXPECT_EQ(server.resourceAuthorizations().size(), static_cast<std::size_t>(3 * calls));
        EXPECT_EQ(server.tokenRequests().size(), 2u);
        await(finished(transport->disconnect()));
    }
}

// Parallel calls refused together for a revoked token, whose refresh the authorization server
// refuses, and then the new grant as well. One refresh and one grant between them all, and
// every call ends with the error of that attempt, rather than each trying again what the
// server has just refused.
TEST_F(OAuthTransportTest, ParallelCallsRefusedForOneTokenShareAFailedAuthorization) {
    for (const int calls : {16, 64}) {
        SCOPED_TRACE(std::to_string(calls) + " calls");
        storage->clear();
        FakeAuthorizationServer server;
        auto transport = makeTransport(
            server,
            makeAuthorizer(OAuthConfiguration(
                {.grantType = OAuthConfiguration::GrantType::clientCredentials,
                 .authentication = OAuthConfiguration::TokenEndpointAuthentication::clientSecretBasic("c1", "s1")})),
            parallelCalls(calls));
        ASSERT_EQ(sendFailure(*transport, message(0, "tools/list")), "");
        ASSERT_TRUE(storage->load()->refreshToken);
        server.revokeIssuedTokens();
        server.refuseRefresh(400);
        server.refuseGrant("client_credentials", 401);
        server.gatherRefusals(calls);
        const auto tokenRequestsBefore = server.tokenRequests().size();

        std::vector<std::string> messages;
        for (int id = 1; id <= calls; ++id) messages.push_back(message(id, "tools/list"));
        const auto failures = sendTogether(*transport, messages);
        EXPECT_TRUE(failures.front().starts_with("Authorization flow failed: ")) << failures.front();
        EXPECT_EQ(std::count(failures.begin(), failures.end(), failures.front()), calls);

        const auto tokenRequests = server.tokenRequests();
        ASSERT_EQ(tokenRequests.size() - tokenRequestsBefore, 2u);
        EXPECT_EQ(tokenRequests.at(tokenRequestsBefore).at("grant_type"), "refresh_token");
        EXPECT_EQ(tokenRequests.at(tokenRequestsBefore + 1).at("grant_type"), "client_credentials");
        await(finished(transport->disconnect()));
    }
}

// A server that refuses every token: the message is posted as often as the policy allows, and
// no token is requested for its last refusal, which no post would carry.
TEST_F(OAuthTransportTest, RequestsNoTokenForTheLastRefusalOfAMessage) {
    const struct {
        std::string_view name;
        FakeAuthorizationServer::Resource resource;
        std::string failure;
    } cases[] = {
        {"403 insufficient_scope", FakeAuthorizationServer::Resource::forbidsEverything, "Access forbidden"},
        {"401", FakeAuthorizationServer::Resource::refusesEveryToken, "Authentication required"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer server;
        server.setResource(row.resource);
        auto transport = makeTransport(server, makeAuthorizer(OAuthConfiguration::RetryPolicy(3, 10)));
        EXPECT_EQ(sendFailure(*transport, message(1, "tools/call")), row.failure);
        EXPECT_EQ(server.resourceAuthorizations().size(), 3u);
        EXPECT_EQ(server.tokenRequests().size(), 2u);
        await(finished(transport->disconnect()));
    }
}

// A server that answers 403 "insufficient_scope" naming "admin" to every token, also to those
// granted "admin". The step-up bound (2) stops it, and, with no renewal of the token between,
// stays spent for the calls that follow.
TEST_F(OAuthTransportTest, StepUpsEndInAccessForbiddenAtTheirLimit) {
    as.setResource(FakeAuthorizationServer::Resource::forbidsEverything);
    auto transport = makeTransport(as, makeAuthorizer(OAuthConfiguration::RetryPolicy(10, 2)));
    EXPECT_EQ(sendFailure(*transport, message(1, "tools/call")), "Access forbidden");
    // Two step-ups, each a new authorization asking for "admin"; the third 403 is final.
    EXPECT_EQ(as.resourceAuthorizations().size(), 3u);
    ASSERT_EQ(as.tokenRequests().size(), 2u);
    EXPECT_EQ(as.tokenRequests().at(1).at("scope"), "admin");
    for (int id = 2; id <= 4; ++id) {
        EXPECT_EQ(sendFailure(*transport, message(id, "tools/call")), "Access forbidden");
    }
    EXPECT_EQ(as.tokenRequests().size(), 2u);
}

TEST_F(OAuthTransportTest, NeverSendsAStoredTokenToAnotherServer) {
    auto transport = makeTransport(as, makeAuthorizer());
    await(finished(transport->send(message(1, "tools/list"))));

    // The same storage behind a transport to another server: its token stays at home, and so
    // does its refresh token; the other server's client authorizes afresh.
    FakeAuthorizationServer other;
    auto otherTransport = makeTransport(other, makeAuthorizer());
    await(finished(otherTransport->send(message(1, "tools/list"))));
    EXPECT_EQ(other.resourceAuthorizations(), (std::vector<std::string>{"", "Bearer at-1"}));
    ASSERT_EQ(other.tokenRequests().size(), 1u);
    EXPECT_EQ(other.tokenRequests().front().at("grant_type"), "authorization_code");
    EXPECT_EQ(storage->load()->resource, other.endpoint());
}

// The resource moves to another authorization server: its metadata, at the same URL, names B
// from now on, and it takes only B's tokens. Within the next send the client authorizes at B,
// whether the token it had was refused as it was, or A still refreshes it, or A refuses the
// refresh; A's refresh token never goes to B. Each server knows only the clients it registered:
// the client registers again at B, and shows A's client ID to A only.
TEST_F(OAuthTransportTest, FollowsTheResourceToTheAuthorizationServerItMovedTo) {
    const struct {
        std::string_view name;
        bool expired;  // the token from A has expired by the time of the move: it is refreshed
        std::optional<int> refreshRefusal;
    } cases[] = {
        {"the token refused", false, std::nullopt},
        {"A still refreshes the token", true, std::nullopt},
        {"A refuses the refresh", true, 400},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        storage->clear();
        FakeAuthorizationServer b("b-");
        FakeAuthorizationServer a;  // the resource and its first authorization server
        b.setRegistrationReply(R"({"client_id":"b-registered-1"})");
        a.refuseUnregisteredClients();
        b.refuseUnregisteredClients();
        auto transport = makeTransport(a, makeAuthorizer());
        await(finished(transport->send(message(1, "tools/list"))));
        ASSERT_EQ(storage->load()->refreshToken, "rt-1");
        if (row.expired) {
            auto token = *storage->load();
            token.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(5);
            storage->save(token);
        }

        a.setDocument("/.well-known/oauth-protected-resource/mcp",
                      R"({"resource":")" + a.base() + R"(/mcp","authorization_servers":[")" + b.base() + R"("]})");
        a.trustOnly(b);
        if (row.refreshRefusal) a.refuseRefresh(*row.refreshRefusal);
        EXPECT_EQ(sendFailure(*transport, message(2, "tools/list")), "");
        EXPECT_EQ(a.resourceAuthorizations().back(), "Bearer b-at-1");
        EXPECT_EQ(sendFailure(*transport, message(3, "tools/call")), "");
        EXPECT_EQ(a.resourceAuthorizations().back(), "Bearer b-at-1");

        const auto refreshesAtA = a.tokenRequests().size() - 1;
        EXPECT_EQ(refreshesAtA, row.expired ? 1u : 0u);
        for (const auto& grant : a.tokenRequests()) EXPECT_EQ(grant.at("client_id"), "registered-1");
        for (const auto& grant : b.tokenRequests()) {
            EXPECT_EQ(grant.at("grant_type"), "authorization_code");
            EXPECT_FALSE(grant.contains("refresh_token"));
            EXPECT_EQ(grant.at("client_id"), "b-registered-1");
        }
        EXPECT_EQ(b.tokenRequests().size(), 1u);
        EXPECT_EQ(a.registrations(), 1u);
        EXPECT_EQ(b.registrations(), 1u);
        await(finished(transport->disconnect()));
    }
}

// A program may name its own authorization server on the company network: with the allowance,
// its metadata, registration, authorization and token endpoints may all be there. Without it,
// or for a server that the MCP server names, the address is refused and the error names it.
TEST_F(OAuthTransportTest, AProgramMayAllowItsOwnAuthorizationServerOnAPrivateAddress) {
    const struct {
        const char* name;
        bool configured;
        bool allowed;
        bool succeeds;
    } kCases[] = {
        {"configured, not allowed", true, false, false},
        {"configured and allowed", true, true, true},
        {"named by the MCP server, allowed", false, true, false},
    };
    constexpr const char* kPrivateAddress = "10.0.0.5";
    connector_->privateStandIn = boost::asio::ip::make_address(kPrivateAddress);
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        FakeAuthorizationServer server;
        // "localhost" passes the loopback-http rule by its name, and resolves to the private
        // address here, as a name on the company network would.
        const std::string port = std::to_string(server.endpoint().port_number());
        const std::string issuer = "http://localhost:" + port;
        server.setDocument("/.well-known/oauth-protected-resource/mcp",
                           R"({"resource":")" + server.base() + R"(/mcp","authorization_servers":[")" + issuer + R"("]})");
        server.setDocument("/.well-known/oauth-authorization-server",
                           R"({"issuer":")" + issuer + R"(","authorization_endpoint":")" + issuer +
                               R"(/authorize","token_endpoint":")" + issuer + R"(/token","registration_endpoint":")" +
                               issuer + R"(/register","code_challenge_methods_supported":["S256"]})");

        OAuthConfiguration::EndpointOverrides overrides;
        if (row.configured) overrides.authorizationServerURL = boost::urls::url(issuer);
        auto authorizer = std::make_shared<OAuthAuthorizer>(OAuthConfiguration({
            .endpointOverrides = overrides,
            .allowLoopbackHTTPAuthorizationServerEndpoints = true,
            .allowPrivateAddressesForConfiguredAuthorizationServer = row.allowed,
        }));
        const int standInConnectionsBefore = connector_->standInConnections;
        HTTPClientTransportOptions options;
        options.http.resolver = std::make_shared<testing::TableResolver>(
            std::map<std::string, std::string>{{"localhost", kPrivateAddress}});
        options.http.connector = connector_;
        options.authorizer = authorizer;
        auto transport = HTTPClientTransport::make(io_.get_executor(), server.endpoint(), std::move(options));
        await(finished(transport->connect()));

        const auto failure = sendFailure(*transport, message(1, "tools/list"));
        if (row.succeeds) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(server.targets(), (std::vector<std::string>{"/mcp", "/.well-known/oauth-protected-resource/mcp",
                                                                  "/.well-known/oauth-authorization-server",
                                                                  "/register", "/authorize", "/token", "/mcp"}));
            EXPECT_EQ(server.resourceAuthorizations().back(), "Bearer at-1");
            EXPECT_GT(connector_->standInConnections, standInConnectionsBefore);
        } else {
            EXPECT_EQ(failure, "Authorization flow failed: Authorization server issuer resolves to a private or "
                               "reserved IP address which is blocked for SSRF protection: " +
                                   issuer + "/.well-known/oauth-authorization-server (10.0.0.5)");
            EXPECT_EQ(connector_->standInConnections, standInConnectionsBefore);
            EXPECT_TRUE(server.tokenRequests().empty());
        }
        await(finished(transport->disconnect()));
    }
}

}  // namespace
}  // namespace mcp
