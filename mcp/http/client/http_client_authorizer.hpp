#pragma once

// HTTPClientAuthorizer: what the HTTP client transport asks of whoever holds the client's
// authorization. Before each message it posts, the transport calls
// `validateEndpointSecurity`, then `prepareAuthorization`; it puts `authorizationHeader` on
// every request (again for each resend); on a 401 or 403 it calls `answerChallenge` (by default
// `handleChallengeWithSentHeader`, by default `handleChallenge`) and posts again as that
// answers: at most `maxAuthorizationAttempts` posts per message for the authorizations made
// for it, and at most `maxAuthorizationAttempts` - 1 more with tokens that others obtained.
//
// The transport holds its authorizer through a shared_ptr and calls it from the transport's
// strand, one call at a time per message (several messages may be in flight at once).

#include "net/header_map.hpp"
#include "net/http_client.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <optional>
#include <string>

namespace mcp {

class HTTPClientAuthorizer {
public:
    // One post of a message that the server refused with 401 or 403.
    struct RefusedPost {
        int statusCode = 0;
        net::HeaderMap headers;
        boost::urls::url endpoint;
        // The JSON-RPC method of the message, absent for a response or a batch.
        std::optional<std::string> operationKey;
        // The "Authorization" header the post carried, absent when it carried none.
        std::optional<std::string> sentHeader;
        // False when the message has no post left for a token obtained for it: a token
        // requested now would never be used.
        bool mayObtainToken = true;
    };

    // What the transport does after a refused post.
    enum class ChallengeAnswer {
        // Nothing more to try: the send fails with the server's refusal.
        giveUp,
        // Post again: a token (or more scopes) was obtained for this post, or for posts refused
        // with it. Counts towards maxAuthorizationAttempts.
        postAgain,
        // Post again: a token another message obtained before this refusal was read answers
        // it. Does not count towards maxAuthorizationAttempts.
        postAgainWithNewerToken,
    };

    virtual ~HTTPClientAuthorizer() = default;

    // How many times one message is posted at most (values below 1 count as 1).
    virtual int maxAuthorizationAttempts() const = 0;

    // Throws when `endpoint` may not carry credentials; the message is then not sent and the
    // send fails with "Authorization flow failed: " and this error's text.
    virtual void validateEndpointSecurity(const boost::urls::url& endpoint) = 0;

    // The whole value of the "Authorization" header for `endpoint`, or absent for none.
    virtual std::optional<std::string> authorizationHeader(const boost::urls::url& endpoint) = 0;

    // Answers a 401 or 403: true when the message should be posted again (a new token was
    // stored, or the scopes stepped up). `operationKey` is the JSON-RPC method of the posted
    // message, absent for a response or a batch. `session` is the transport's HTTP client,
    // for the authorizer's own requests (cancelled with the transport's). A throw ends the
    // send with "Authorization flow failed: " and the error's text.
    virtual boost::asio::awaitable<bool> handleChallenge(int statusCode, const net::HeaderMap& headers,
                                                         const boost::urls::url& endpoint,
                                                         std::optional<std::string> operationKey,
                                                         net::HTTPClient& session) = 0;

    // handleChallenge, told also the "Authorization" header that the refused request carried
    // (absent when it carried none). With several messages in flight, a refusal can arrive
    // after another message's challenge stored a new token: an authorizer that sees
    // `sentHeader` differ from its header now can have the message posted again with the new
    // one instead of acting on a refusal of the old. By default it calls handleChallenge and
    // ignores `sentHeader`.
    virtual boost::asio::awaitable<bool> handleChallengeWithSentHeader(int statusCode, const net::HeaderMap& headers,
                                                                       const boost::urls::url& endpoint,
                                                                       std::optional<std::string> operationKey,
                                                                       net::HTTPClient& session,
                                                                       std::optional<std::string> sentHeader);

    // The transport's call on a refused post. By default: give up when the message may not
    // obtain a token (so that none is requested for a post never sent), else
    // handleChallengeWithSentHeader, whose true is postAgain. Throws as handleChallenge does.
    virtual boost::asio::awaitable<ChallengeAnswer> answerChallenge(RefusedPost refused, net::HTTPClient& session);

    // Called before each message is posted, e.g. to refresh a token that is about to expire.
    // Its failures are ignored. By default it does nothing.
    virtual boost::asio::awaitable<void> prepareAuthorization(const boost::urls::url& endpoint,
                                                              net::HTTPClient& session);
};

}  // namespace mcp
