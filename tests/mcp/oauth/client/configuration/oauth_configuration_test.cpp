/*
 * Tests OAuthConfiguration by building configurations and checking what their getters report. When
 * no redirect URI is given, each configuration draws a loopback callback on a port from 49152 to
 * 65535, and a copy keeps that port. A URI that is passed in is stored as it is. Step timeouts and
 * retry counts are raised to a floor rather than rejected. Authentications compare by method,
 * client and secret. The named Options constructor fills every field it is not given with the
 * positional constructor's defaults.
 */
#include "mcp/oauth/client/configuration/oauth_configuration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

namespace mcp {
namespace {

using Configuration = OAuthConfiguration;
using Authentication = Configuration::TokenEndpointAuthentication;

// The common base for most tests: authorization-code grant and no client authentication for id
// "client". The retry policy and endpoint overrides are braced defaults. A null redirect makes the
// configuration draw its own loopback URI.
Configuration makeConfiguration(std::optional<boost::urls::url> redirect = std::nullopt) {
    return Configuration(Configuration::GrantType::authorizationCode, Authentication::none("client"), {}, {},
                         std::move(redirect));
}

// Cast so the port compares as a plain int in EXPECT_EQ.
int portOf(const Configuration& configuration) {
    return static_cast<int>(configuration.authorizationRedirectURI().port_number());
}

TEST(OAuthConfiguration, DefaultRedirectURIIsALoopbackCallbackOnADynamicPort) {
    // regex_match must cover the whole string, so any other host, path, query or fragment fails
    // the assertion; group 1 captures the port digits.
    const std::regex shape(R"(http://127\.0\.0\.1:(\d+)/callback)");
    std::set<int> ports;
    // Each pass builds a fresh configuration, so each draws its own port.
    for (int draw = 0; draw < 200; ++draw) {
        const auto configuration = makeConfiguration();
        const std::string uri(configuration.authorizationRedirectURI().buffer());
        std::smatch match;
        ASSERT_TRUE(std::regex_match(uri, match, shape)) << uri;
        const int port = std::stoi(match[1]);
        // 49152 to 65535 inclusive is 16384 ports; the bounds are checked on every draw.
        EXPECT_GE(port, 49152);
        EXPECT_LE(port, 65535);
        ports.insert(port);
    }
    // 200 draws from 16384 ports: a handful of repeats at most, never one port for all.
    EXPECT_GT(ports.size(), 150u);
}

TEST(OAuthConfiguration, CopiesKeepTheirRedirectPortAndExplicitURIsStayUnchecked) {
    const auto original = makeConfiguration();
    // Copying must not draw a new port: the copy's URI equals the original's, port included.
    const Configuration copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(portOf(copy), portOf(original));
    EXPECT_EQ(copy.authorizationRedirectURI(), original.authorizationRedirectURI());

    // An explicit URI with a custom scheme and a fragment is kept byte for byte, though it has
    // neither the loopback shape nor a port.
    const auto custom = makeConfiguration(boost::urls::url("myapp://callback#frag"));
    EXPECT_EQ(custom.authorizationRedirectURI().buffer(), "myapp://callback#frag");
}

TEST(OAuthConfiguration, StartsWithoutLoopbackHTTPOrPrivateAddressesForAuthorizationServers) {
    auto configuration = makeConfiguration();
    EXPECT_FALSE(configuration.allowLoopbackHTTPAuthorizationServerEndpoints());
    EXPECT_FALSE(configuration.allowPrivateAddressesForConfiguredAuthorizationServer());
    configuration.setAllowLoopbackHTTPAuthorizationServerEndpoints(true);
    configuration.setAllowPrivateAddressesForConfiguredAuthorizationServer(true);
    EXPECT_TRUE(configuration.allowLoopbackHTTPAuthorizationServerEndpoints());
    EXPECT_TRUE(configuration.allowPrivateAddressesForConfiguredAuthorizationServer());
    // A fresh configuration shows the setters on the configuration above touched only that
    // instance.
    EXPECT_FALSE(makeConfiguration().allowLoopbackHTTPAuthorizationServerEndpoints());
    // The Options constructor starts with both flags off as well.
    EXPECT_FALSE(Configuration(Configuration::Options{}).allowPrivateAddressesForConfiguredAuthorizationServer());
}

TEST(OAuthConfiguration, StepsTakeAMinuteUnlessToldOtherwiseAndNeverLessThanAMillisecond) {
    using std::chrono::milliseconds;
    auto configuration = makeConfiguration();
    EXPECT_EQ(configuration.stepTimeout(), std::chrono::seconds(60));
    // An empty Options gets the same 60 second default as the positional constructor.
    EXPECT_EQ(Configuration(Configuration::Options{}).stepTimeout(), std::chrono::seconds(60));
    EXPECT_EQ(Configuration({.stepTimeout = milliseconds(250)}).stepTimeout(), milliseconds(250));
    // A negative timeout is raised to the 1 ms floor, not rejected: -5 ms reads back as 1 ms.
    configuration.setStepTimeout(milliseconds(-5));
    EXPECT_EQ(configuration.stepTimeout(), milliseconds(1));
}

TEST(OAuthConfiguration, RetryPolicyRaisesValuesBelowOne) {
    const struct {
        int attempts, upgrades, wantAttempts, wantUpgrades;
    } cases[] = {{0, -4, 1, 1}, {5, 1, 5, 1}, {1000, 2, 1000, 2}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.attempts) + "," + std::to_string(row.upgrades));
        const Configuration::RetryPolicy policy(row.attempts, row.upgrades);
        EXPECT_EQ(policy.maxAuthorizationAttempts(), row.wantAttempts);
        EXPECT_EQ(policy.maxScopeUpgradeAttempts(), row.wantUpgrades);
    }
    // A default-constructed policy allows 3 authorization attempts and 2 scope upgrades.
    const Configuration::RetryPolicy standard;
    EXPECT_EQ(standard.maxAuthorizationAttempts(), 3);
    EXPECT_EQ(standard.maxScopeUpgradeAttempts(), 2);
}

TEST(OAuthConfiguration, AuthenticationsCompareByMethodClientAndSecretButNotFactory) {
    // The two factories return different assertions, yet the authentications built from them
    // compare equal, so equality ignores the factory.
    const Configuration::AssertionFactory first = [](boost::urls::url, std::string) -> boost::asio::awaitable<std::string> {
        co_return "one";
    };
    const Configuration::AssertionFactory second = [](boost::urls::url, std::string) -> boost::asio::awaitable<std::string> {
        co_return "two";
    };
    EXPECT_EQ(Authentication::privateKeyJWT("c", first), Authentication::privateKeyJWT("c", second));
    EXPECT_NE(Authentication::privateKeyJWT("c", first), Authentication::privateKeyJWT("d", first));
    EXPECT_NE(Authentication::clientSecretPost("c", "s1"), Authentication::clientSecretPost("c", "s2"));
    EXPECT_EQ(Authentication::clientSecretBasic("c", "s"), Authentication::clientSecretBasic("c", "s"));
    EXPECT_NE(Authentication::clientSecretBasic("c", "s"), Authentication::clientSecretPost("c", "s"));
    // An empty secret does not make clientSecretPost equal to none: the method takes part in the
    // comparison on its own.
    EXPECT_NE(Authentication::none("c"), Authentication::clientSecretPost("c", ""));
    EXPECT_EQ(Authentication::clientSecretPost("id", "s").clientID(), "id");
    EXPECT_TRUE(Authentication::none("id").isNone());
}

TEST(OAuthConfiguration, AuthenticationCanBeReplacedAfterConstruction) {
    auto configuration = makeConfiguration();
    configuration.setAuthentication(Authentication::none("registered"));
    EXPECT_EQ(configuration.authentication().clientID(), "registered");
}

TEST(OAuthConfiguration, SigningAlgorithmIsReadCaseSensitively) {
    EXPECT_EQ(Configuration::signingAlgorithm("ES256"), Configuration::PrivateKeyJWTSigningAlgorithm::ES256);
    // Lowercase "es256" is not parsed, and "RS256" is not recognized either; the lookup yields an
    // empty result instead of throwing.
    EXPECT_FALSE(Configuration::signingAlgorithm("es256"));
    EXPECT_FALSE(Configuration::signingAlgorithm("RS256"));
    EXPECT_EQ(Configuration::rawValue(Configuration::PrivateKeyJWTSigningAlgorithm::ES256), "ES256");
}

TEST(OAuthConfiguration, AssertionErrorsDescribeThemselves) {
    using AssertionError = Configuration::PrivateKeyJWTAssertionError;
    const std::string prefix = "private_key_jwt assertion lifetime must be greater than zero seconds, got ";
    // Lifetimes print with one decimal place (0 becomes "0.0"), while NaN and negative infinity
    // print as "nan" and "-inf".
    EXPECT_STREQ(AssertionError::invalidLifetime(0).what(), (prefix + "0.0").c_str());
    EXPECT_STREQ(AssertionError::invalidLifetime(-5).what(), (prefix + "-5.0").c_str());
    EXPECT_STREQ(AssertionError::invalidLifetime(std::nan("")).what(), (prefix + "nan").c_str());
    EXPECT_STREQ(AssertionError::invalidLifetime(-std::numeric_limits<double>::infinity()).what(),
                 (prefix + "-inf").c_str());
    EXPECT_STREQ(AssertionError::cryptographyUnavailable().what(),
                 "private_key_jwt assertion signing requires CryptoKit support");
    // The raw value is kept, not the formatted text.
    EXPECT_EQ(AssertionError::invalidLifetime(-5).lifetimeSeconds(), -5.0);
}

TEST(OAuthConfiguration, StoresItsArgumentsUnchanged) {
    Configuration::EndpointOverrides overrides;
    overrides.tokenEndpoint = boost::urls::url("https://as.example.com/token");
    // Full positional constructor: grant type, authentication, retry policy, overrides, redirect,
    // client name and extra token request parameters, then two nullptr arguments and a refresh
    // window of -10.
    const Configuration configuration(Configuration::GrantType::clientCredentials,
                                      Authentication::clientSecretBasic("c", "s"), Configuration::RetryPolicy(4, 3),
                                      overrides, boost::urls::url("https://app.example.com/cb"), "My Client",
                                      {{"audience", "x"}}, nullptr, nullptr, -10);
    EXPECT_EQ(configuration.grantType(), Configuration::GrantType::clientCredentials);
    EXPECT_EQ(configuration.retryPolicy().maxAuthorizationAttempts(), 4);
    EXPECT_EQ(configuration.endpointOverrides().tokenEndpoint, overrides.tokenEndpoint);
    // Only tokenEndpoint was set; every other override stays empty.
    EXPECT_FALSE(configuration.endpointOverrides().resource);
    EXPECT_EQ(configuration.clientName(), "My Client");
    EXPECT_EQ(configuration.additionalTokenRequestParameters().at("audience"), "x");
    // The refresh window keeps -10 as given, unlike the step timeout, which is clamped.
    EXPECT_EQ(configuration.proactiveRefreshWindowSeconds(), -10);
    // The configuration built above reports no access token provider.
    EXPECT_FALSE(configuration.accessTokenProvider());
    // The expiry skew default is a fixed class constant of 30 seconds.
    EXPECT_EQ(OAuthTokenExpirySkew::defaultSeconds, 30.0);
}

TEST(OAuthConfiguration, OptionsLeftOutTakeThePositionalDefaults) {
    // Designated initializers set only the client name and the two address flags; every other
    // field takes its default.
    const Configuration named({.clientName = "Named", .allowLoopbackHTTPAuthorizationServerEndpoints = true,
                               .allowPrivateAddressesForConfiguredAuthorizationServer = true});
    // The positional side passes only the two required arguments, so every later parameter takes
    // its default.
    const Configuration positional(Configuration::GrantType::authorizationCode, Authentication::none(""));
    EXPECT_EQ(named.grantType(), positional.grantType());
    EXPECT_EQ(named.authentication(), positional.authentication());
    EXPECT_EQ(named.retryPolicy().maxAuthorizationAttempts(), positional.retryPolicy().maxAuthorizationAttempts());
    EXPECT_FALSE(named.endpointOverrides().authorizationServerURL);
    // Every port from 49152 to 65535 has five digits, so five characters shows a drawn port rather
    // than an empty one.
    EXPECT_EQ(named.authorizationRedirectURI().port().size(), 5u) << "a drawn default redirect URI";
    EXPECT_EQ(named.clientName(), "Named");
    // The positional default client name is "MCP Client".
    EXPECT_EQ(positional.clientName(), "MCP Client");
    EXPECT_EQ(named.proactiveRefreshWindowSeconds(), 0);
    EXPECT_TRUE(named.allowLoopbackHTTPAuthorizationServerEndpoints());
    EXPECT_TRUE(named.allowPrivateAddressesForConfiguredAuthorizationServer());
}

}  // namespace
}  // namespace mcp
