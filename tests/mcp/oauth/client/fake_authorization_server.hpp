#pragma once

// FakeAuthorizationServer: a protected MCP resource and its authorization server in one scripted
// server on 127.0.0.1, for the tests of the OAuth authorizer.

#include "mcp/json/json.hpp"
#include "tests/mcp/oauth/client/oauth_network_fixture.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mcp::testing {

using Form = std::map<std::string, std::string>;

inline Form readForm(std::string_view body) {
    // Named, so that it outlives the loop: params() is a view into the URL.
    boost::urls::url query("http://x/?" + std::string(body));
    Form form;
    for (const auto& parameter : query.params()) {
        form[parameter.key] = parameter.value;
    }
    return form;
}

// A protected resource and its authorization server in one scripted server: the metadata
// documents, registration, an authorization endpoint that redirects at once, and a token
// endpoint that hands out "at-1", "at-2", ... (after a prefix given to the constructor).
// Records what the grants asked for.
class FakeAuthorizationServer {
public:
    // How the protected resource at "/mcp" answers: a request with a token this server issued
    // (and has not revoked) gets an empty JSON-RPC result, anything else 401 (or 403
    // "insufficient_scope" for a token without the scopes of requireScope()); or every request
    // gets 403 "insufficient_scope"; or every request gets 401.
    enum class Resource { requiresToken, forbidsEverything, refusesEveryToken };

    explicit FakeAuthorizationServer(std::string tokenPrefix = "")
        : tokenPrefix_(std::move(tokenPrefix)),
          server_([this](const RecordedRequest& request) { return answer(request); }),
          base_(server_.url("")) {}

    std::string base() const { return base_; }
    boost::urls::url endpoint() const { return boost::urls::url(base_ + "/mcp"); }
    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : server_.requests()) seen.push_back(request.target.substr(0, request.target.find('?')));
        return seen;
    }
    std::vector<Form> tokenRequests() const {
        std::lock_guard lock(mutex_);
        return tokenRequests_;
    }
    std::string codeChallenge() const {
        std::lock_guard lock(mutex_);
        return codeChallenge_;
    }
    void setResource(Resource resource) {
        std::lock_guard lock(mutex_);
        resource_ = resource;
    }
    // The Authorization headers the protected resource received, "" for none.
    std::vector<std::string> resourceAuthorizations() const {
        std::vector<std::string> seen;
        for (const auto& request : server_.requests()) {
            if (request.target == "/mcp") seen.push_back(request.header("Authorization").value_or(""));
        }
        return seen;
    }
    // The Authorization headers of the token requests, "" for none.
    std::vector<std::string> tokenAuthorizations() const {
        std::vector<std::string> seen;
        for (const auto& request : server_.requests()) {
            if (request.target.ends_with("/token")) seen.push_back(request.header("Authorization").value_or(""));
        }
        return seen;
    }
    // The JSON body of the 201 reply to registration.
    void setRegistrationReply(std::string body) {
        std::lock_guard lock(mutex_);
        registrationReply_ = std::move(body);
    }
    // The "expires_in" of the tokens issued from now on, as JSON text.
    void setTokenLifetime(std::string expiresIn) {
        std::lock_guard lock(mutex_);
        tokenLifetime_ = std::move(expiresIn);
    }
    // From now on the authorization and token endpoints refuse a client that names itself
    // ("client_id") with an ID this server's registration did not hand out, as a real server
    // does: the authorization request with 400, the token request with 401 invalid_client.
    void refuseUnregisteredClients() {
        std::lock_guard lock(mutex_);
        refuseUnregisteredClients_ = true;
    }
    // How many registrations this server answered.
    std::size_t registrations() const {
        std::lock_guard lock(mutex_);
        return registeredClients_.size();
    }
    void refuseRefresh(int status) { refuseGrant("refresh_token", status); }
    // From now on the token endpoint answers `grantType` requests with `status` and the OAuth
    // error "invalid_grant" (for 401, "invalid_client").
    void refuseGrant(std::string grantType, int status) {
        std::lock_guard lock(mutex_);
        refusedGrants_.insert_or_assign(std::move(grantType), status);
    }
    // From now on the token endpoint refuses, with 400 and the OAuth error "invalid_scope", a
    // request whose "scope" holds `scope`, as a server does for a scope this client may not
    // have; the other scopes it still grants.
    void refuseScope(std::string scope) {
        std::lock_guard lock(mutex_);
        refusedScopes_.insert(std::move(scope));
    }
    // From now on the authorization endpoint refuses, by redirecting with the OAuth error
    // "invalid_scope" and no code (RFC 6749 section 4.1.2.1), a request whose "scope" holds
    // `scope`; the other scopes it still grants.
    void refuseScopeAtAuthorization(std::string scope) {
        std::lock_guard lock(mutex_);
        refusedAuthorizationScopes_.insert(std::move(scope));
    }
    // The query of each request the authorization endpoint received.
    std::vector<Form> authorizationRequests() const {
        std::lock_guard lock(mutex_);
        return authorizationRequests_;
    }
    // From now on the token endpoint hands out no refresh tokens, as many servers do for the
    // client-credentials grant.
    void withholdRefreshTokens() {
        std::lock_guard lock(mutex_);
        withholdingRefreshTokens_ = true;
    }
    // The token endpoint answers every request with `status` (and no OAuth error) until
    // `until`, as during an outage of the authorization server.
    void failTokenRequestsUntil(int status, std::chrono::steady_clock::time_point until) {
        std::lock_guard lock(mutex_);
        tokenOutage_ = Outage{status, until};
    }
    // From now on the token endpoint's replies wait `delay` before they go.
    void delayTokenReplies(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        tokenReplyDelay_ = delay;
    }
    // From now on the token endpoint's replies wait at the gate returned until the test opens
    // it; the requests are recorded (tokenRequests()) as they arrive.
    std::shared_ptr<test_support::ReplyGate> holdTokenReplies() {
        std::lock_guard lock(mutex_);
        tokenGate_ = std::make_shared<test_support::ReplyGate>();
        return tokenGate_;
    }
    // The "scope" of the token responses from now on; absent (the default) for none.
    void setTokenScope(std::optional<std::string> scope) {
        std::lock_guard lock(mutex_);
        tokenScope_ = std::move(scope);
    }
    // From now on the protected resource takes only the tokens `issuer` (which must outlive
    // this server) has issued, as when the resource has moved to that authorization server.
    void trustOnly(const FakeAuthorizationServer& issuer) {
        std::lock_guard lock(mutex_);
        trusted_ = &issuer;
    }
    // From now on the protected resource takes only tokens granted every scope of `scope`
    // (space-separated): those the token request asked for, or the "scope" of setTokenScope().
    // It refuses the others with 403 "insufficient_scope" naming `scope`.
    void requireScope(std::string scope) {
        std::lock_guard lock(mutex_);
        requiredScopes_ = scopeSet(scope);
        requiredScope_ = std::move(scope);
    }
    // From now on a "tools/call" of the tool named N takes only tokens granted the scope N
    // too, as when each tool of a server has a scope of its own; the 403 names N alone.
    void requireAScopePerTool() {
        std::lock_guard lock(mutex_);
        scopePerTool_ = true;
    }
    // The protected resource refuses the tokens issued so far with 401 from now on, as after a
    // revocation; refresh tokens stay good.
    void revokeIssuedTokens() {
        std::lock_guard lock(mutex_);
        revoked_ = issued_.size();
    }
    // From now on, of the protected resource's refusals of one token (or of none) only the
    // first goes at once. The others wait until the resource takes another token: so that the
    // client has stored that token by the time it reads them, as when a busy server answers
    // late.
    void holdLateRefusals() {
        std::lock_guard lock(mutex_);
        holdingLateRefusals_ = true;
    }
    // From now on the protected resource holds its refusals back until it has `count` of them,
    // then sends them all at once, as when parallel calls are refused together; later
    // refusals go at once.
    void gatherRefusals(int count) {
        std::lock_guard lock(mutex_);
        gathering_ = count;
        gatheredRefusals_ = std::make_shared<test_support::ReplyGate>();
    }
    // Whether this server issued the token of `authorization` ("Bearer ...").
    bool issued(std::string_view authorization) const {
        std::lock_guard lock(mutex_);
        return std::find(issued_.begin(), issued_.end(), authorization) != issued_.end();
    }
    // Serves `json` at `path`, in place of the document the server would serve there. Any path
    // ending in "/token" is a token endpoint.
    void setDocument(std::string path, std::string json) {
        std::lock_guard lock(mutex_);
        documents_.insert_or_assign(std::move(path), std::move(json));
    }
    // Answers every request for `path` with `reply`, in place of anything above.
    void setReply(std::string path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_.insert_or_assign(std::move(path), std::move(reply));
    }

private:
    Reply answer(const RecordedRequest& request) {
        const auto target = boost::urls::parse_origin_form(request.target).value();
        const std::string path(target.path());
        {
            std::lock_guard lock(mutex_);
            if (const auto reply = replies_.find(path); reply != replies_.end()) return reply->second;
            if (const auto document = documents_.find(path); document != documents_.end()) return json(document->second);
        }
        if (path == "/.well-known/oauth-protected-resource/mcp") {
            return json(R"({"resource":")" + base_ + R"(/mcp","authorization_servers":[")" + base_ +
                        R"("],"scopes_supported":["read"]})");
        }
        if (path == "/.well-known/oauth-authorization-server") {
            return json(R"({"issuer":")" + base_ + R"(","authorization_endpoint":")" + base_ +
                        R"(/authorize","token_endpoint":")" + base_ + R"(/token","registration_endpoint":")" + base_ +
                        R"(/register","code_challenge_methods_supported":["S256"]})");
        }
        if (path == "/mcp") return protectedResource(request);
        if (path == "/register") {
            std::lock_guard lock(mutex_);
            const auto reply = parseJSON(registrationReply_);
            registeredClients_.push_back(*reply.objectValue()->find("client_id")->stringValue());
            return json(registrationReply_, 201);
        }
        if (path == "/authorize") {
            std::string redirect, state, clientID;
            {
                std::lock_guard lock(mutex_);
                authorizationRequests_.push_back(readForm(target.encoded_query()));
            }
            bool scopeRefused = false;
            for (const auto& parameter : target.params()) {
                if (parameter.key == "scope") {
                    std::lock_guard lock(mutex_);
                    const auto asked = scopeSet(parameter.value);
                    scopeRefused = std::any_of(refusedAuthorizationScopes_.begin(), refusedAuthorizationScopes_.end(),
                                               [&](const std::string& refused) { return asked.contains(refused); });
                }
                if (parameter.key == "redirect_uri") redirect = parameter.value;
                if (parameter.key == "state") state = parameter.value;
                if (parameter.key == "client_id") clientID = parameter.value;
                if (parameter.key == "code_challenge") {
                    std::lock_guard lock(mutex_);
                    codeChallenge_ = parameter.value;
                }
            }
            {
                std::lock_guard lock(mutex_);
                if (unknownClient(clientID)) return Reply{.status = 400};
            }
            if (scopeRefused) {
                return Reply{.status = 302,
                             .headers = {{"Location", redirect + "?error=invalid_scope&state=" + state}}};
            }
            return Reply{.status = 302, .headers = {{"Location", redirect + "?code=code-1&state=" + state}}};
        }
        if (path.ends_with("/token")) {
            auto reply = tokenReply(request);
            std::lock_guard lock(mutex_);
            reply.delay = tokenReplyDelay_;
            reply.gate = tokenGate_;
            return reply;
        }
        return Reply{.status = 404};
    }

    // The token endpoint's reply to `request`, before its delay and gate.
    Reply tokenReply(const RecordedRequest& request) {
        const auto form = readForm(request.body);
        std::lock_guard lock(mutex_);
        tokenRequests_.push_back(form);
        if (tokenOutage_ && std::chrono::steady_clock::now() < tokenOutage_->until) {
            return Reply{.status = tokenOutage_->status, .body = "unavailable"};
        }
        const auto asked = form.find("scope");
        if (asked != form.end()) {
            const auto scopes = scopeSet(asked->second);
            for (const auto& refused : refusedScopes_) {
                if (scopes.contains(refused)) return json(R"({"error":"invalid_scope"})", 400);
            }
        }
        if (const auto clientID = form.find("client_id"); clientID != form.end() && unknownClient(clientID->second)) {
            return json(R"({"error":"invalid_client"})", 401);
        }
        if (const auto refused = refusedGrants_.find(form.at("grant_type")); refused != refusedGrants_.end()) {
            return json(refused->second == 401 ? R"({"error":"invalid_client"})" : R"({"error":"invalid_grant"})",
                        refused->second);
        }
        const auto number = std::to_string(tokenRequests_.size());
        // Refresh answers bring no new refresh token, as servers may.
        const std::string refresh = form.at("grant_type") == "refresh_token" || withholdingRefreshTokens_
                                        ? ""
                                        : R"(,"refresh_token":")" + tokenPrefix_ + "rt-" + number + "\"";
        const std::string scope = tokenScope_ ? R"(,"scope":")" + *tokenScope_ + "\"" : "";
        const auto token = tokenPrefix_ + "at-" + number;
        issued_.push_back("Bearer " + token);
        grantedScopes_["Bearer " + token] =
            scopeSet(tokenScope_ ? *tokenScope_ : asked != form.end() ? asked->second : "");
        return json(R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":)" + tokenLifetime_ +
                    refresh + scope + "}");
    }

    // Called with mutex_ held.
    bool unknownClient(const std::string& clientID) const {
        return refuseUnregisteredClients_ &&
               std::find(registeredClients_.begin(), registeredClients_.end(), clientID) == registeredClients_.end();
    }

    Reply protectedResource(const RecordedRequest& request) {
        const auto challenge = "Bearer resource_metadata=\"" + base_ + "/.well-known/oauth-protected-resource/mcp\"";
        std::lock_guard lock(mutex_);
        const auto authorization = request.header("Authorization");
        if (resource_ == Resource::forbidsEverything) {
            return refusal(authorization,
                           Reply{.status = 403,
                                 .headers = {{"WWW-Authenticate", R"(Bearer error="insufficient_scope", scope="admin")"}}});
        }
        if (resource_ == Resource::refusesEveryToken) {
            return refusal(authorization, Reply{.status = 401, .headers = {{"WWW-Authenticate", challenge}}});
        }
        const auto issuedHere = [&] {
            const auto found = std::find(issued_.begin(), issued_.end(), *authorization);
            return found != issued_.end() && static_cast<std::size_t>(found - issued_.begin()) >= revoked_;
        };
        const bool accepted = authorization && (trusted_ ? trusted_->issued(*authorization) : issuedHere());
        if (!accepted) {
            return refusal(authorization, Reply{.status = 401, .headers = {{"WWW-Authenticate", challenge}}});
        }
        if (!trusted_ && !std::includes(grantedScopes_[*authorization].begin(), grantedScopes_[*authorization].end(),
                                        requiredScopes_.begin(), requiredScopes_.end())) {
            return refusal(authorization,
                           Reply{.status = 403,
                                 .headers = {{"WWW-Authenticate",
                                              R"(Bearer error="insufficient_scope", scope=")" + requiredScope_ + "\""}}});
        }
        const auto message = parseJSON(request.body);
        const auto& fields = *message.objectValue();
        if (const auto tool = toolOf(fields); scopePerTool_ && tool && !grantedScopes_[*authorization].contains(*tool)) {
            return refusal(authorization,
                           Reply{.status = 403,
                                 .headers = {{"WWW-Authenticate",
                                              R"(Bearer error="insufficient_scope", scope=")" + *tool + "\""}}});
        }
        for (auto& [refused, gate] : heldRefusals_) {
            if (refused != *authorization) gate->open();
        }
        return json(R"({"jsonrpc":"2.0","id":)" + writeJSON(*fields.find("id")) + R"(,"result":{}})");
    }

    // `reply` to a request that carried `authorization`, held back as holdLateRefusals() says.
    // Called with mutex_ held.
    Reply refusal(const std::optional<std::string>& authorization, Reply reply) {
        if (gathering_ > 0) {
            reply.gate = gatheredRefusals_;
            if (--gathering_ == 0) gatheredRefusals_->open();
            return reply;
        }
        if (!holdingLateRefusals_) return reply;
        const auto refused = authorization.value_or("");
        if (refusals_[refused]++ == 0) return reply;
        auto& gate = heldRefusals_[refused];
        if (!gate) gate = std::make_shared<test_support::ReplyGate>();
        reply.gate = gate;
        return reply;
    }

    // The tool a "tools/call" calls, absent for other messages.
    static std::optional<std::string> toolOf(const Value::Object& message) {
        const auto* method = message.find("method");
        const auto* params = message.find("params");
        if (!method || !method->stringValue() || *method->stringValue() != "tools/call" || !params ||
            !params->objectValue()) {
            return std::nullopt;
        }
        const auto* name = params->objectValue()->find("name");
        if (!name || !name->stringValue()) return std::nullopt;
        return *name->stringValue();
    }

    static std::set<std::string> scopeSet(const std::string& scope) {
        std::set<std::string> scopes;
        std::istringstream words(scope);
        for (std::string word; words >> word;) scopes.insert(word);
        return scopes;
    }

    const std::string tokenPrefix_;
    mutable std::mutex mutex_;
    std::vector<Form> tokenRequests_;
    std::string codeChallenge_;
    std::map<std::string, int> refusedGrants_;  // the status, by grant type
    std::optional<std::string> tokenScope_;
    std::set<std::string> refusedScopes_;
    std::set<std::string> refusedAuthorizationScopes_;
    std::vector<Form> authorizationRequests_;
    bool withholdingRefreshTokens_ = false;
    struct Outage {
        int status = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::optional<Outage> tokenOutage_;
    std::chrono::milliseconds tokenReplyDelay_{0};
    std::shared_ptr<test_support::ReplyGate> tokenGate_;
    const FakeAuthorizationServer* trusted_ = nullptr;
    std::string tokenLifetime_ = "3600";
    std::string registrationReply_ = R"({"client_id":"registered-1"})";
    std::vector<std::string> registeredClients_;
    bool refuseUnregisteredClients_ = false;
    std::map<std::string, std::string> documents_;
    std::map<std::string, Reply> replies_;
    Resource resource_ = Resource::requiresToken;
    std::vector<std::string> issued_;
    std::size_t revoked_ = 0;  // the first `revoked_` of issued_ are refused
    std::map<std::string, std::set<std::string>> grantedScopes_;  // by "Bearer ..."
    std::string requiredScope_;
    std::set<std::string> requiredScopes_;
    bool holdingLateRefusals_ = false;
    bool scopePerTool_ = false;
    int gathering_ = 0;  // the refusals still to come before the gathered ones go
    std::shared_ptr<test_support::ReplyGate> gatheredRefusals_;
    std::map<std::string, int> refusals_;  // by the Authorization header, "" for none
    std::map<std::string, std::shared_ptr<test_support::ReplyGate>> heldRefusals_;
    ScriptedHTTPServer server_;
    std::string base_;
};

}  // namespace mcp::testing
