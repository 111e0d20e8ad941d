/*
 * Tests the client's authorization-code step: building the authorization URL, comparing a redirect
 * with the configured redirect URI, taking the code out of a redirect once target and state check
 * out, reading a direct reply from the authorization endpoint, and running
 * OAuthAuthorizationCodeFlow. The pure functions are checked with tables, where refusals arrive as
 * OAuthAuthorizationError and their messages and oauthError values are compared exactly. The
 * network tests use the OAuthNetworkTest fixture's client session and await helper. There the flow
 * either fetches the URL itself and reads the redirect without following it, or hands the URL to a
 * delegate that returns the redirect it received.
 */
#include "mcp/oauth/client/authorization_code_flow.hpp"

#include "mcp/oauth/client/oauth_authorization_error.hpp"
#include "tests/mcp/oauth/client/oauth_network_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mcp {
namespace {

using testing::json;
using testing::notFound;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScriptedHTTPServer;

using Kind = OAuthAuthorizationError::Kind;

// The loopback redirect URI shared by the tests; the comparison rows vary its scheme, host, port
// and path against this one.
const boost::urls::url kRedirect("http://127.0.0.1:50123/callback");

// The endpoint's own query (prompt=none) is replaced while its fragment is kept. The parameters
// follow a fixed order, values are percent-encoded ("+" as %2B, a space as %20), and the scopes
// are joined with a space in the set's sorted order, a+read before b:write.
TEST(AuthorizationURL, ReplacesTheEndpointQueryWithTheRequestInOrder) {
    const auto url = buildAuthorizationURL(
        boost::urls::url("https://as.example.com/authorize?prompt=none#top"), boost::urls::url("https://api.example.com/mcp"),
        kRedirect, "client 1+", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", std::set<std::string>{"b:write", "a+read"},
        "STATE-1", DefaultOAuthScopeSelector());
    EXPECT_EQ(url.buffer(),
              "https://as.example.com/authorize?response_type=code&client_id=client%201%2B"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Fcallback&state=STATE-1"
              "&resource=https%3A%2F%2Fapi.example.com%2Fmcp&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=S256&scope=a%2Bread%20b%3Awrite#top");

    // With an empty scope set the scope parameter is left out entirely, not sent empty.
    const auto withoutScope = buildAuthorizationURL(boost::urls::url("https://as.example.com/authorize"),
                                                    boost::urls::url("https://api.example.com"), kRedirect, "c", "x",
                                                    std::set<std::string>{}, "s", DefaultOAuthScopeSelector());
    EXPECT_EQ(withoutScope.encoded_query(),
              "response_type=code&client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Fcallback&state=s"
              "&resource=https%3A%2F%2Fapi.example.com&code_challenge=x&code_challenge_method=S256");
}

TEST(AuthorizationRedirect, ComparesSchemeHostPortAndPathOnly) {
    const struct {
        std::string_view received;
        bool matches;
    } cases[] = {
        {"http://127.0.0.1:50123/callback?code=c&state=s", true},
        {"HTTP://127.0.0.1:50123/callback?code=c&state=s&extra=1#frag", true},
        {"http://user@127.0.0.1:50123/callback?code=c&state=s", true},
        {"http://127.0.0.1:50123/callback/?code=c&state=s", false},
        {"http://127.0.0.1:50123/Callback?code=c&state=s", false},
        {"http://127.0.0.1:50124/callback?code=c&state=s", false},
        {"http://localhost:50123/callback?code=c&state=s", false},
        {"https://127.0.0.1:50123/callback?code=c&state=s", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.received);
        EXPECT_EQ(redirectComparisonKey(boost::urls::url(row.received)) == redirectComparisonKey(kRedirect), row.matches);
    }
    EXPECT_EQ(redirectComparisonKey(boost::urls::url("HTTPS://App.Example.COM:443")),
              redirectComparisonKey(boost::urls::url("https://app.example.com/")));
    // A custom-scheme URL with no port still gets a key, with -1 written where the port goes.
    EXPECT_EQ(redirectComparisonKey(boost::urls::url("myapp://cb")), "myapp://cb:-1/");
}

// The code is percent-decoded (%2F becomes "/") but a "+" stays a plus, since the query is not
// form-decoded. Only the first state parameter counts, state is compared case-sensitively, and
// parameters after a fragment are not read. A state mismatch wins over an error parameter, so the
// error of another request's redirect is not reported, and a code present alongside an error is
// still returned. oauthError carries the error parameter only once the state matched and the code
// is missing.
TEST(AuthorizationRedirect, ExtractsTheCodeAfterCheckingTargetAndState) {
    const struct {
        std::string_view name;
        std::string_view received;
        std::string_view wantCode;  // empty: refused
        std::string_view description = "";
        std::optional<std::string> oauthError = std::nullopt;  // of a refusal
    } cases[] = {
        {"code and state", "http://127.0.0.1:50123/callback?code=abc%2Fdef&state=S", "abc/def"},
        {"plus stays a plus", "http://127.0.0.1:50123/callback?code=a+b&state=S", "a+b"},
        {"first state decides", "http://127.0.0.1:50123/callback?state=S&state=T&code=c", "c"},
        {"second state ignored", "http://127.0.0.1:50123/callback?state=T&state=S&code=c", "",
         "Authorization response state mismatch. Expected S, got T"},
        {"other target", "http://127.0.0.1:50123/other?code=c&state=S", "",
         "Authorization response redirect URI mismatch. Expected http://127.0.0.1:50123/callback, got "
         "http://127.0.0.1:50123/other?code=c&state=S"},
        {"no state", "http://127.0.0.1:50123/callback?code=c", "", "Authorization response is missing state"},
        {"empty state", "http://127.0.0.1:50123/callback?state=&code=c", "", "Authorization response is missing state"},
        {"no query", "http://127.0.0.1:50123/callback", "", "Authorization response is missing state"},
        {"an empty query before a fragment", "http://127.0.0.1:50123/callback?#code=c&state=S", "",
         "Authorization response is missing state"},
        {"state differs in case", "http://127.0.0.1:50123/callback?code=c&state=s", "",
         "Authorization response state mismatch. Expected S, got s"},
        {"error instead of code", "http://127.0.0.1:50123/callback?error=access_denied&state=S", "",
         "Authorization response is missing the authorization code", "access_denied"},
        {"scopes refused", "http://127.0.0.1:50123/callback?state=S&error=invalid_scope&error_description=no", "",
         "Authorization response is missing the authorization code", "invalid_scope"},
        {"error with a code", "http://127.0.0.1:50123/callback?error=invalid_scope&code=c&state=S", "c"},
        {"empty code", "http://127.0.0.1:50123/callback?code=&state=S", "",
         "Authorization response is missing the authorization code"},
        // Of a redirect that is not this request's, the error is not taken in.
        {"error with another state", "http://127.0.0.1:50123/callback?error=invalid_scope&state=T", "",
         "Authorization response state mismatch. Expected S, got T"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A row expecting a code fails if anything is thrown, and a refused row fails if a code
        // comes back, because that code is compared with the empty wantCode.
        try {
            const auto code = extractAuthorizationCode(boost::urls::url(row.received), kRedirect, "S");
            EXPECT_EQ(code, row.wantCode);
        } catch (const OAuthAuthorizationError& error) {
            EXPECT_TRUE(row.wantCode.empty()) << error.what();
            EXPECT_EQ(error.what(), row.description);
            EXPECT_EQ(error.oauthError(), row.oauthError);
        }
    }
}

// Redirect statuses 302, 303 and 307 are read through their Location, which is resolved against
// the request URL, so "../callback" from /oauth/authorize reaches /callback. A 200 reply, or a
// Location that is missing, empty or unreadable, counts as a missing redirect location. 401 and
// 500 report the status even when a Location is present.
TEST(AuthorizationReply, ReadsTheCodeFromAnImmediateRedirect) {
    const boost::urls::url request("http://127.0.0.1:50123/oauth/authorize?client_id=c");
    const struct {
        std::string_view name;
        int status;
        std::optional<std::string> location;
        std::string_view wantCode;  // empty: refused
        std::string_view description = "";
    } cases[] = {
        {"found", 302, "http://127.0.0.1:50123/callback?code=X&state=S", "X"},
        {"relative location", 303, "/callback?code=Y&state=S", "Y"},
        {"relative location with dots", 307, "../callback?code=Z&state=S", "Z"},
        {"wrong state", 302, "http://127.0.0.1:50123/callback?code=X&state=T", "",
         "Authorization response state mismatch. Expected S, got T"},
        {"no location", 302, std::nullopt, "", "Authorization response is missing redirect location"},
        {"empty location", 302, "", "", "Authorization response is missing redirect location"},
        {"unreadable location", 302, "http://[bad", "", "Authorization response is missing redirect location"},
        {"login page", 200, std::nullopt, "", "Authorization response is missing redirect location"},
        {"refused", 401, std::nullopt, "", "Authorization request failed with status 401"},
        {"server error with location", 500, "http://127.0.0.1:50123/callback?code=X&state=S", "",
         "Authorization request failed with status 500"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            EXPECT_EQ(readAuthorizationReply(request, row.status, row.location, kRedirect, "S"), row.wantCode);
        } catch (const OAuthAuthorizationError& error) {
            EXPECT_TRUE(row.wantCode.empty()) << error.what();
            EXPECT_EQ(error.what(), row.description);
        }
    }
}

class AuthorizationCodeFlowTest : public testing::OAuthNetworkTest {};

TEST_F(AuthorizationCodeFlowTest, FetchesTheAuthorizationURLAndReadsTheRedirectWithoutFollowingIt) {
    // The scripted server redirects only "/authorize?go" and serves a login form for anything
    // else, so the second perform sees a 200 with no Location.
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        if (request.target.starts_with("/authorize?go")) {
            return Reply{.status = 302, .headers = {{"Location", "http://127.0.0.1:50123/callback?code=X&state=S"}}};
        }
        return Reply{.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = "<form>log in</form>"};
    });
    auto session = makeClient();
    const OAuthAuthorizationCodeFlow flow;
    // The flow issues a GET that accepts HTML or JSON and takes the code X straight from the
    // Location header.
    EXPECT_EQ(await(flow.perform(boost::urls::url(server.url("/authorize?go")), kRedirect, "S", nullptr, *session)), "X");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "text/html, application/json");
    // The redirect went to the redirect URI, where nothing listens: it was read, not followed.
    EXPECT_EQ(server.requests().size(), 1u);

    // A login page instead of a redirect must end the flow with the missing-location kind, not
    // return a code.
    try {
        await(flow.perform(boost::urls::url(server.url("/authorize?login")), kRedirect, "S", nullptr, *session));
        ADD_FAILURE() << "a code was returned";
    } catch (const OAuthAuthorizationError& error) {
        EXPECT_EQ(error.kind(), Kind::authorizationResponseMissingRedirectLocation);
    }
}

TEST_F(AuthorizationCodeFlowTest, HandsTheURLToTheDelegate) {
    // The delegate records the URL it is shown and returns a redirect the way a browser would
    // deliver it, with a percent-encoded code.
    class Delegate final : public OAuthAuthorizationDelegate {
    public:
        boost::asio::awaitable<boost::urls::url> presentAuthorizationURL(boost::urls::url url) override {
            presented = url;
            co_return boost::urls::url("http://127.0.0.1:50123/callback?state=S&code=from%20browser");
        }
        boost::urls::url presented;
    };
    auto delegate = std::make_shared<Delegate>();
    auto session = makeClient();
    const boost::urls::url authorization("https://as.example.com/authorize?client_id=c");
    // With a delegate the flow makes no connection itself: the code comes from the delegate's
    // redirect, decoded to "from browser", and the fixture's connector counts zero attempts.
    EXPECT_EQ(await(OAuthAuthorizationCodeFlow().perform(authorization, kRedirect, "S", delegate, *session)),
              "from browser");
    EXPECT_EQ(delegate->presented, authorization);
    EXPECT_EQ(connector_->attempts, 0);
}

// An authorization endpoint that keeps the client waiting for its redirect holds the request no
// longer than its step: it ends at the step's deadline, not at the idle time-out of a minute.
TEST_F(AuthorizationCodeFlowTest, AnAuthorizationRequestThatKeepsTheClientWaitingEndsAtTheStepDeadline) {
    // The reply would be a valid redirect, but it arrives only after ten minutes, so only the
    // deadline can end the wait.
    ScriptedHTTPServer server([](const RecordedRequest&) {
        return Reply{.status = 302,
                     .headers = {{"Location", "http://127.0.0.1:50123/callback?code=X&state=S"}},
                     .delay = std::chrono::minutes(10)};
    });
    auto session = makeClient();
    // The second argument sets the step deadline to 500 ms; the exact error text shows the
    // deadline ended the request, not the idle time-out.
    const OAuthAuthorizationCodeFlow flow(false, std::chrono::milliseconds(500));
    try {
        await(flow.perform(boost::urls::url(server.url("/authorize")), kRedirect, "S", nullptr, *session));
        ADD_FAILURE() << "a code was returned";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "the request's deadline passed: The request timed out. [net:2]");
    }
}

}  // namespace
}  // namespace mcp
