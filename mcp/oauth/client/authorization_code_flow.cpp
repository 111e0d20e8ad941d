/*
 * Builds the authorization request URL and turns the authorization server's redirect into the
 * authorization code, after checking where the redirect goes and its state. buildURL hands its
 * arguments straight to buildAuthorizationURL. perform gets the redirect in one of two ways: from
 * the delegate, which goes straight to extractAuthorizationCode, or by fetching the URL itself,
 * which passes the status and Location to readAuthorizationReply. That function resolves the
 * Location and then calls extractAuthorizationCode too. redirectComparisonKey is the one test of
 * "same redirect target" used on every path, and the only state is the two settings fixed at
 * construction.
 */
#include "mcp/oauth/client/authorization_code_flow.hpp"

#include "mcp/detail/ascii.hpp"
#include "mcp/oauth/client/detail/form_encoding.hpp"
#include "mcp/oauth/client/detail/oauth_request.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"

#include <boost/url/parse.hpp>

#include <utility>
#include <vector>

namespace mcp {
namespace {

using Kind = OAuthAuthorizationError::Kind;

// The first query parameter named exactly `name`, decoded without reading "+" as a blank.
std::optional<std::string> firstParameter(boost::urls::url_view url, std::string_view name) {
    // This Boost release counts an empty query before a fragment as two parameters, and reading
    // the second runs past the end of the URL.
    if (url.encoded_query().empty()) return std::nullopt;
    // encoding_opts(false) keeps "+" literal, so "state=a+b" decodes to "a+b", matching how
    // buildAuthorizationURL sent a "+" as %2B.
    for (const auto& parameter : url.params(boost::urls::encoding_opts(false))) {
        // Only the first parameter with this key counts: in "?state=x&state=y" the "y" is never
        // looked at.
        if (parameter.key != name) continue;
        // A key with no "=" (as in "?code") counts as absent, so callers treat it exactly like a
        // missing parameter.
        if (!parameter.has_value) return std::nullopt;
        return parameter.value;
    }
    return std::nullopt;
}

}  // namespace

std::string redirectComparisonKey(boost::urls::url_view url) {
    const auto scheme = detail::asciiLowercase(url.scheme());
    std::string port;
    if (url.has_port()) {
        port = std::string(url.port());
    } else {
        port = scheme == "https" ? "443" : scheme == "http" ? "80" : "-1";
    }
    const std::string path = url.path().empty() ? std::string("/") : std::string(url.path());
    return scheme + "://" + detail::asciiLowercase(url.host_address()) + ":" + port + path;
}

boost::urls::url buildAuthorizationURL(boost::urls::url_view authorizationEndpoint, boost::urls::url_view resource,
                                       boost::urls::url_view redirectURI, std::string_view clientID,
                                       std::string_view codeChallenge,
                                       const std::optional<std::set<std::string>>& scopes, std::string_view state,
                                       const OAuthScopeSelecting& scopeSerializer) {
    // A vector rather than a map, so the parameters go out in exactly this order.
    std::vector<std::pair<std::string_view, std::string>> items = {
        {"response_type", "code"},
        {"client_id", std::string(clientID)},
        {"redirect_uri", std::string(redirectURI.buffer())},
        {"state", std::string(state)},
        {"resource", std::string(resource.buffer())},
        {"code_challenge", std::string(codeChallenge)},
        {"code_challenge_method", "S256"},
    };
    std::optional<std::string> scope;
    // The serializer may return no text even for a present set; then, as when `scopes` is absent,
    // no scope parameter is sent at all.
    if (scopes) scope = scopeSerializer.serialize(*scopes);
    if (scope) items.emplace_back("scope", *scope);

    std::string query;
    for (const auto& [name, value] : items) {
        // Adds "&" between pairs only, never before the first pair.
        if (!query.empty()) query += '&';
        query += name;
        query += '=';
        query += detail::percentEncodeUnreserved(value);
    }
    boost::urls::url url(authorizationEndpoint);
    // This replaces the whole query, so any query the endpoint URL already had does not reach the
    // server.
    url.set_encoded_query(query);
    return url;
}

std::string extractAuthorizationCode(boost::urls::url_view received, boost::urls::url_view expectedRedirectURI,
                                     std::string_view state) {
    // The checks run in order: target, then state, then code. So an error redirect with a wrong
    // state reports a state mismatch, not the server's error.
    if (redirectComparisonKey(received) != redirectComparisonKey(expectedRedirectURI)) {
        throw OAuthAuthorizationError::authorizationResponseRedirectMismatch(std::string(expectedRedirectURI.buffer()),
                                                                            std::string(received.buffer()));
    }
    const auto receivedState = firstParameter(received, "state");
    // An empty "state=" is reported as missing, not as a mismatch.
    if (!receivedState || receivedState->empty()) {
        throw OAuthAuthorizationError::make(Kind::authorizationResponseMissingState);
    }
    // The comparison is exact and case-sensitive.
    if (*receivedState != state) {
        throw OAuthAuthorizationError::authorizationResponseStateMismatch(std::string(state), *receivedState);
    }
    const auto code = firstParameter(received, "code");
    if (!code || code->empty()) {
        // The server's refusal (RFC 6749 section 4.1.2.1), kept so that a caller can tell which.
        throw OAuthAuthorizationError::authorizationResponseMissingCode(firstParameter(received, "error"));
    }
    return *code;
}

std::string readAuthorizationReply(boost::urls::url_view requestURL, int statusCode,
                                   const std::optional<std::string>& location,
                                   boost::urls::url_view expectedRedirectURI, std::string_view state) {
    // The failure status is checked first. So a 200 reports a missing Location, while a 404
    // reports a failed request, whatever Location it carries.
    if (statusCode >= 400) throw OAuthAuthorizationError::authorizationRequestFailed(statusCode);
    const auto missingLocation = [] { return OAuthAuthorizationError::make(Kind::authorizationResponseMissingRedirectLocation); };
    if (statusCode < 300 || !location || location->empty()) throw missingLocation();
    const auto reference = boost::urls::parse_uri_reference(*location);
    if (!reference) throw missingLocation();
    // A relative Location names a place on the server that was asked (RFC 9110 section 10.2.2).
    boost::urls::url target;
    // Resolution uses the URL that was actually requested as the base, so "/cb?code=x&state=s"
    // lands on that server's host.
    if (!boost::urls::resolve(requestURL, *reference, target)) throw missingLocation();
    // Read back from its text: a URL made by resolve() in this Boost release reports a decoded
    // path padded with stale bytes when dot segments were removed.
    return extractAuthorizationCode(boost::urls::url(target.buffer()), expectedRedirectURI, state);
}

boost::urls::url OAuthAuthorizationCodeFlow::buildURL(boost::urls::url_view authorizationEndpoint,
                                                      boost::urls::url_view resource, boost::urls::url_view redirectURI,
                                                      std::string_view clientID, std::string_view codeChallenge,
                                                      const std::optional<std::set<std::string>>& scopes,
                                                      std::string_view state,
                                                      const OAuthScopeSelecting& scopeSerializer) const {
    return buildAuthorizationURL(authorizationEndpoint, resource, redirectURI, clientID, codeChallenge, scopes, state,
                                 scopeSerializer);
}

boost::asio::awaitable<std::string> OAuthAuthorizationCodeFlow::perform(
    boost::urls::url authorizationURL, boost::urls::url redirectURI, std::string state,
    std::shared_ptr<OAuthAuthorizationDelegate> delegate, net::HTTPClient& session) const {
    // On the delegate path there is no step time-out, no private-address check and no request made
    // here.
    if (delegate) {
        const auto redirect = co_await delegate->presentAuthorizationURL(authorizationURL);
        co_return extractAuthorizationCode(redirect, redirectURI, state);
    }
    auto request = detail::oauthRequest("GET", authorizationURL, detail::stepDeadline(stepTimeout_));
    request.headers.set("Accept", "text/html, application/json");
    // The login page, if any, is of no use, and the connection is not kept for other requests.
    request.headers.set("Connection", "close");
    // The refusal is attached to the request before it is sent, so a private endpoint fails
    // without any exchange.
    if (!allowPrivateAddresses_) detail::refusePrivateAddresses(request, "Authorization endpoint");
    auto response = co_await session.start(std::move(request));
    const int status = response.status();
    const auto location = response.header("Location");
    // Status and Location are copied out first, because the response body is dropped here unread.
    response.discard();
    co_return readAuthorizationReply(authorizationURL, status, location, redirectURI, state);
}

}  // namespace mcp
