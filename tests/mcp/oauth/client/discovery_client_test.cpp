/*
 * Tests OAuthDiscoveryClient against ScriptedHTTPServer, a local server that answers each request
 * through a handler and records its target. The tests check the order in which protected resource
 * and authorization server metadata URLs are tried, and fallback to the endpoint's origin. They
 * also check issuer matching and the refusal of private addresses and plain http before any
 * connection is made. Further tests cover the redirect limit, the cap on servers tried together
 * with the step timeout, and cancellation. The fixture builds candidate lists from its own
 * DefaultOAuthMetadataDiscovery, runs each coroutine to completion with await, and uses
 * makeClient, whose name-to-address map can make hostnames resolve to private addresses.
 */
#include "mcp/oauth/client/discovery_client.hpp"

#include "mcp/oauth/client/metadata_discovery.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"
#include "tests/mcp/oauth/client/oauth_network_fixture.hpp"

#include <atomic>

namespace mcp {
namespace {

using Kind = OAuthAuthorizationError::Kind;
using testing::json;
using testing::notFound;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScriptedHTTPServer;

// Each test owns its servers; makeClient gives a session, and connector_ counts the connections it
// attempted.
class DiscoveryClientTest : public testing::OAuthNetworkTest {
protected:
    // Loopback http is allowed for authorization servers, as the tests' servers speak plain http.
    OAuthDiscoveryClient client{std::make_shared<DefaultOAuthMetadataDiscovery>(), OAuthURLValidator(true)};
    // A second discovery instance used only to compute candidate URLs and the fallback issuer, the
    // same ones the client would derive for an endpoint.
    DefaultOAuthMetadataDiscovery discovery;

    // Keeps the first occurrence of each URL in discovery order. The candidate's second field is
    // left empty; the challenged-URL test shows that, when set, its text starts error messages.
    std::vector<ProtectedResourceMetadataCandidate> candidatesFor(const std::string& endpoint) const {
        std::vector<ProtectedResourceMetadataCandidate> candidates;
        for (auto& url : discovery.protectedResourceMetadataURLs(boost::urls::url(endpoint))) {
            ProtectedResourceMetadataCandidate candidate{std::move(url), std::nullopt};
            if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
                candidates.push_back(std::move(candidate));
            }
        }
        return candidates;
    }

    // The fallback issuer lets a fetch that finds no resource document still name the endpoint's
    // origin as the authorization server.
    OAuthProtectedResourceMetadata fetchResource(const std::string& endpoint, net::HTTPClient& session) {
        return await(client.fetchProtectedResourceMetadata(
            candidatesFor(endpoint), discovery.authorizationServerFallbackIssuer(boost::urls::url(endpoint)), session));
    }

    DiscoveredAuthorizationServer fetchServer(std::vector<boost::urls::url> servers, net::HTTPClient& session) {
        return await(client.fetchAuthorizationServerMetadata(std::move(servers), session));
    }

    // The failure of fetchServer, as an OAuth error.
    std::optional<OAuthAuthorizationError> serverFailure(std::vector<boost::urls::url> servers, net::HTTPClient& session) {
        // Returns the OAuth error. Success is recorded as a test failure and yields nullopt, so
        // callers ASSERT_TRUE before dereferencing.
        try {
            fetchServer(std::move(servers), session);
        } catch (const OAuthAuthorizationError& error) {
            return error;
        }
        ADD_FAILURE() << "metadata was found";
        return std::nullopt;
    }
};

TEST_F(DiscoveryClientTest, TriesTheCandidatesInOrderForAnEndpointAndAnIssuerWithPaths) {
    // base is filled in only after the server starts and its port is known; the handler reads it
    // by reference at request time.
    std::string base;
    ScriptedHTTPServer server([&](const RecordedRequest& request) {
        if (request.target == "/.well-known/oauth-protected-resource") {
            return json(R"({"resource":")" + base + R"(/mcp","authorization_servers":[")" + base + R"(/tenant/"]})");
        }
        if (request.target == "/tenant/.well-known/openid-configuration") {
            return json(R"({"issuer":")" + base + R"(/tenant/","token_endpoint":")" + base + R"(/token"})");
        }
        return notFound();
    });
    base = server.url("");
    auto session = makeClient();

    // Trace: the query is dropped and /mcp goes into the well-known path first, which 404s; the
    // root candidate then answers with a document naming base/tenant/.
    const auto resource = fetchResource(base + "/mcp?x=1", *session);
    ASSERT_EQ(resource.authorizationServers.size(), 1u);
    const auto found = fetchServer(resource.authorizationServers, *session);

    // The returned server is the issuer as listed, trailing slash included, though the metadata
    // URLs drop it.
    EXPECT_EQ(found.server.buffer(), base + "/tenant/");
    EXPECT_EQ(found.metadata.tokenEndpoint, boost::urls::url(base + "/token"));
    // For issuer path /tenant, three URLs are tried in order: oauth-authorization-server with the
    // path appended, openid-configuration with the path appended, then openid-configuration under
    // the path, which answers.
    EXPECT_EQ(targets(server), (std::vector<std::string>{
                                   "/.well-known/oauth-protected-resource/mcp",
                                   "/.well-known/oauth-protected-resource",
                                   "/.well-known/oauth-authorization-server/tenant",
                                   "/.well-known/openid-configuration/tenant",
                                   "/tenant/.well-known/openid-configuration",
                               }));
    // Every discovery request is a GET asking for JSON, and none carries an Authorization header.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(DiscoveryClientTest, FallsBackToTheEndpointsOriginWhenNoResourceMetadataAnswers) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        // A document without authorization servers is passed over like a 404.
        if (request.target == "/.well-known/oauth-protected-resource/mcp") {
            return json(R"({"resource":"x","authorization_servers":[]})");
        }
        return notFound();
    });
    auto session = makeClient();

    const auto resource = fetchResource(server.url("/mcp"), *session);
    // No document was used, so the fallback origin is the only server, and the resource and scopes
    // fields stay unset.
    EXPECT_EQ(resource.authorizationServers, std::vector{boost::urls::url(server.url(""))});
    EXPECT_FALSE(resource.resource);
    EXPECT_FALSE(resource.scopesSupported);

    const auto failure = serverFailure(resource.authorizationServers, *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::authorizationServerMetadataDiscoveryFailed);
    // The four requests are the two resource candidates and the origin's server metadata URLs, all
    // answered 404.
    EXPECT_EQ(targets(server).size(), 4u);

    try {
        // With no fallback issuer, running out of candidates fails with metadataDiscoveryFailed.
        await(client.fetchProtectedResourceMetadata(candidatesFor(server.url("/mcp")), std::nullopt, *session));
        ADD_FAILURE() << "metadata was found";
    } catch (const OAuthAuthorizationError& error) {
        EXPECT_EQ(error.kind(), Kind::metadataDiscoveryFailed);
    }
}

TEST_F(DiscoveryClientTest, AcceptsAnIssuerDifferingInCaseAndRefusesAnyOtherIssuer) {
    std::string issuer;
    ScriptedHTTPServer server([&](const RecordedRequest& request) {
        if (request.target == "/.well-known/oauth-authorization-server/tenant") {
            return json(R"({"issuer":")" + issuer + R"("})");
        }
        return notFound();
    });
    auto session = makeClient();
    const boost::urls::url asked(server.url("/tenant"));

    // Scheme, host and path all differ in case from the URL asked, yet the issuer is accepted, so
    // the comparison ignores case, the path included.
    issuer = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/TENANT";
    EXPECT_EQ(fetchServer({asked}, *session).server, asked);

    // One slash more names another issuer: the metadata is not used, and nothing else answers.
    issuer = server.url("/tenant/");
    auto failure = serverFailure({asked}, *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::authorizationServerIssuerMismatch);
    // The message names the issuer asked for first, then the one the document gave.
    EXPECT_EQ(failure->what(), "Authorization server issuer mismatch. Expected " + server.url("/tenant") + ", got " +
                                   server.url("/tenant/"));

    // A matching server later in the list wins over the mismatch.
    ScriptedHTTPServer honest([](const RecordedRequest&) { return json("{}"); });
    EXPECT_EQ(fetchServer({asked, boost::urls::url(honest.url(""))}, *session).server.buffer(), honest.url(""));
}

TEST_F(DiscoveryClientTest, SkipsPrivateAndInsecureServersWithoutARequest) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return json("{}"); });
    auto session = makeClient({{"internal.example", "10.0.0.5"}});

    // Five servers in turn: a private IPv4 literal, a bracketed IPv6 literal, plain http to a
    // non-loopback host, a name resolving privately, then the local server, the only one reached.
    const auto found = fetchServer({boost::urls::url("https://10.0.0.5/"), boost::urls::url("https://[::ffff:a9fe:a9fe]"),
                                    boost::urls::url("http://as.example.com"),
                                    boost::urls::url("https://internal.example/"), boost::urls::url(server.url(""))},
                                   *session);
    EXPECT_EQ(found.server.buffer(), server.url(""));
    // The name that resolves to 10.0.0.5 was resolved, checked and never connected to (the
    // fixture's connector counts any such attempt).
    EXPECT_EQ(targets(server), std::vector<std::string>{"/.well-known/oauth-authorization-server"});
}

// Refused servers were once skipped in silence, ending in "Failed to discover authorization
// server metadata": the first refusal is the failure, naming the server (and the refused
// address).
TEST_F(DiscoveryClientTest, NamesTheRefusedServerWhenNoServerIsLeft) {
    auto session = makeClient({{"internal.example", "10.0.0.5"}});
    const struct {
        std::string_view name;
        std::vector<boost::urls::url> servers;
        Kind kind;
        std::string message;
    } cases[] = {
        {"name resolving to a private address",
         {boost::urls::url("https://internal.example/")},
         Kind::privateIPAddressBlocked,
         "Authorization server issuer resolves to a private or reserved IP address which is blocked for SSRF "
         "protection: https://internal.example/.well-known/oauth-authorization-server (10.0.0.5)"},
        {"private literal, then a name",
         {boost::urls::url("https://192.168.1.2/"), boost::urls::url("https://internal.example/")},
         Kind::privateIPAddressBlocked,
         "Authorization server issuer resolves to a private or reserved IP address which is blocked for SSRF "
         "protection: https://192.168.1.2/ (192.168.1.2)"},
        {"plain http beyond loopback",
         {boost::urls::url("http://as.example.com/tenant")},
         Kind::insecureAuthorizationServerEndpoint,
         "Authorization server issuer must use https: http://as.example.com/tenant"},
        {"plain http, then a private literal",
         {boost::urls::url("http://as.example.com"), boost::urls::url("https://10.0.0.5/")},
         Kind::insecureAuthorizationServerEndpoint,
         "Authorization server issuer must use https: http://as.example.com"},
        {"private literal, then plain http",
         {boost::urls::url("https://10.0.0.5/"), boost::urls::url("http://as.example.com")},
         Kind::privateIPAddressBlocked,
         "Authorization server issuer resolves to a private or reserved IP address which is blocked for SSRF "
         "protection: https://10.0.0.5/ (10.0.0.5)"},
    };
    // The rows show that the first server in list order gives the error, whichever kind it is. A
    // literal is reported with the issuer URL, and a resolved name with the metadata URL that was
    // about to be fetched.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto error = serverFailure(row.servers, *session);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), row.kind);
        EXPECT_EQ(std::string(error->what()), row.message);
    }
    // Across every row, all refusals happened before any connection was attempted.
    EXPECT_EQ(connector_->attempts, 0);
}

TEST_F(DiscoveryClientTest, FollowsAtMostThreeRedirectsEachCheckedLikeTheFirstURL) {
    // Atomic because the handler runs on the server's thread, and the port is stored only after
    // the server exists.
    std::atomic<int> port = 0;
    ScriptedHTTPServer server([&port](const RecordedRequest& request) {
        // "two" is a relative Location, resolved against /one to /two.
        const std::map<std::string, std::string> hops = {
            {"/.well-known/oauth-protected-resource/a", "/one"},
            {"/one", "two"},
            {"/two", "/three"},
            {"/three", "/four"},
            {"/.well-known/oauth-protected-resource/b", "https://10.0.0.5/metadata"},
            // Plain http to a host that is not loopback by its name, though it resolves there.
            {"/.well-known/oauth-protected-resource/c", "http://metadata.example:" + std::to_string(port) + "/final"},
            {"/.well-known/oauth-protected-resource", "/final"},
        };
        if (const auto hop = hops.find(request.target); hop != hops.end()) {
            return Reply{.status = 302, .headers = {{"Location", hop->second}}};
        }
        if (request.target == "/final" || request.target == "/four") {
            return json(R"({"authorization_servers":["https://as.example.com"]})");
        }
        return notFound();
    });
    port = server.port();
    auto session = makeClient({{"metadata.example", "127.0.0.1"}});

    // Three redirects lead to /three, whose redirect is not followed: the candidate fails.
    auto resource = fetchResource(server.url("/a"), *session);
    EXPECT_EQ(resource.authorizationServers, std::vector{boost::urls::url("https://as.example.com")});
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/.well-known/oauth-protected-resource/a", "/one", "/two",
                                                         "/three", "/.well-known/oauth-protected-resource", "/final"}));

    // A redirect to a private address fails its candidate without a connection.
    resource = fetchResource(server.url("/b"), *session);
    EXPECT_EQ(resource.authorizationServers, std::vector{boost::urls::url("https://as.example.com")});
    EXPECT_EQ(targets(server).at(6), "/.well-known/oauth-protected-resource/b");
    EXPECT_EQ(targets(server).at(7), "/.well-known/oauth-protected-resource");

    // So does a redirect to plain http beyond loopback: the next candidate is asked instead.
    resource = fetchResource(server.url("/c"), *session);
    EXPECT_EQ(resource.authorizationServers, std::vector{boost::urls::url("https://as.example.com")});
    const auto seen = targets(server);
    // From index 9 on: candidate c, whose plain http redirect is refused by hostname before
    // resolution, then the root candidate and /final.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 9, seen.end()),
              (std::vector<std::string>{"/.well-known/oauth-protected-resource/c",
                                        "/.well-known/oauth-protected-resource", "/final"}));
}

TEST_F(DiscoveryClientTest, AChallengedMetadataURLOnAPrivateAddressEndsTheFetch) {
    auto session = makeClient({{"metadata.internal.example", "10.0.0.5"}});
    // A labelled candidate refused for its address ends the whole fetch with that error instead of
    // moving on to the fallback issuer, unlike the redirected candidates above.
    try {
        await(client.fetchProtectedResourceMetadata(
            {{boost::urls::url("https://metadata.internal.example/.well-known/oauth-protected-resource"),
              "Protected resource metadata URL"}},
            boost::urls::url("https://api.example.com"), *session));
        ADD_FAILURE() << "metadata was found";
    } catch (const OAuthAuthorizationError& error) {
        EXPECT_EQ(error.kind(), Kind::privateIPAddressBlocked);
        // The candidate's label starts the message, followed by the URL and the resolved address.
        EXPECT_EQ(std::string(error.what()),
                  "Protected resource metadata URL resolves to a private or reserved IP address which is blocked for "
                  "SSRF protection: https://metadata.internal.example/.well-known/oauth-protected-resource (10.0.0.5)");
    }
    EXPECT_EQ(connector_->attempts, 0);
}

// A document may list any number of authorization servers, and each may keep the client
// waiting: only the first few are tried, and the fetch as a whole ends within its step timeout.
TEST_F(DiscoveryClientTest, TriesAFewOfManyServersAndEndsWithinTheStepTimeout) {
    // Servers named "silent-" hold each reply for 20 seconds; the "missing" servers 404 at once.
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        if (request.target.find("/silent-") != std::string::npos) return Reply{.delay = std::chrono::seconds(20)};
        return notFound();
    });
    auto session = makeClient();
    // A separate client with a 300 ms step timeout, so that the silent case ends quickly.
    const OAuthDiscoveryClient timed(std::make_shared<DefaultOAuthMetadataDiscovery>(), OAuthURLValidator(true), false,
                                     std::chrono::milliseconds(300));
    for (const std::string kind : {"missing", "silent"}) {
        SCOPED_TRACE(kind);
        std::vector<boost::urls::url> servers;
        for (int i = 0; i < 1000; ++i) servers.emplace_back(server.url("/" + kind + "-" + std::to_string(i)));
        const auto began = std::chrono::steady_clock::now();
        try {
            await(timed.fetchAuthorizationServerMetadata(std::move(servers), *session));
            ADD_FAILURE() << "metadata was found";
        } catch (const OAuthAuthorizationError& error) {
            EXPECT_EQ(error.kind(), Kind::authorizationServerMetadataDiscoveryFailed);
        }
        // Five seconds is far below even one silent reply, so the step timeout, not the servers,
        // ended the fetch.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        const auto requests = server.requests();
        const auto asked = std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
            return request.target.find("/" + kind + "-") != std::string::npos;
        });
        // Three candidate URLs for each server tried.
        EXPECT_LE(asked, static_cast<long>(OAuthDiscoveryClient::kMaxAuthorizationServers * 3));
    }
}

TEST_F(DiscoveryClientTest, CancellationStopsDiscoveryAtOnce) {
    ScriptedHTTPServer server([](const RecordedRequest&) {
        // Every reply is held 3 seconds, so the fetch is still waiting on its first candidate when
        // the session shuts down.
        return Reply{.status = 404, .delay = std::chrono::milliseconds(3000)};
    });
    auto session = makeClient();
    auto outcome = start(client.fetchProtectedResourceMetadata(candidatesFor(server.url("/mcp")),
                                                               boost::urls::url(server.url("")), *session));
    // Shut down only once the first request has arrived, so the fetch is in flight.
    runUntil([&] { return server.requests().size() == 1; });
    session->shutdown();
    runUntil([&] { return outcome->done; });
    ASSERT_TRUE(outcome->error);
    // The shutdown surfaces as a raw system_error, not as an OAuthAuthorizationError.
    EXPECT_THROW(std::rethrow_exception(outcome->error), boost::system::system_error);
    // No later candidate or fallback request followed the shutdown.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace mcp
