/*
 * Sends messages to one HTTP endpoint as POSTs and pushes the replies into the incoming message
 * stream, all of it on one strand. Each public entry point hops onto strand_ through onStrand and
 * holds the transport through shared_from_this while it runs. sendOnStrand posts the message and,
 * on a 401 or 403, asks the authorizer and posts again within two budgets. processResponse stores
 * the session id, turns error statuses into exceptions, and routes a JSON body or an event stream
 * while striking off the request ids it answers. connect must come before send, and a disconnect
 * that follows a connect is final.
 */
#include "mcp/http/client/http_client_transport.hpp"

#include "mcp/detail/whitespace.hpp"
#include "mcp/http/client/http_authentication_challenge_error.hpp"
#include "mcp/http/http_header_name.hpp"
#include "mcp/protocol/mcp_error.hpp"

#include "net/error.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <boost/assert.hpp>

namespace mcp {

namespace asio = boost::asio;

namespace {

// Matched as substrings of Content-Type (see contains), so "application/json; charset=utf-8" still
// counts as JSON.
constexpr std::string_view kEventStream = "text/event-stream";
constexpr std::string_view kJSON = "application/json";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

HTTPHeaders toHTTPHeaders(const net::HeaderMap& headers) { return {headers.begin(), headers.end()}; }

net::HeaderMap toHeaderMap(const HTTPHeaders& headers) {
    net::HeaderMap map;
    for (const auto& [name, value] : headers) map.add(name, value);
    return map;
}

// 403 gives "Access forbidden"; any other status, in practice 401, gives "Authentication
// required".
MCPError unresolvedChallenge(int status) {
    return MCPError::internalError(status == 403 ? "Access forbidden" : "Authentication required");
}

}  // namespace

// The two HTTP clients share strand_. http_ carries posts that await answers; shortExchanges_
// carries posts that await none and the authorizer's own requests.
HTTPClientTransport::HTTPClientTransport(const asio::any_io_executor& executor, boost::urls::url endpoint,
                                         Options options)
    : logger_(givenOrSilentLogger(std::move(options.logger), std::string(kLoggerLabel))),
      endpoint_(std::move(endpoint)),
      streaming_(options.streaming),
      sseInitializationTimeout_(options.sseInitializationTimeout),
      authorizer_(std::move(options.authorizer)),
      requestModifier_(std::move(options.requestModifier)),
      requestTimeout_(options.requestTimeout),
      maxMessageBytes_(options.maxMessageBytes),
      maxResumptions_(options.maxResumptions),
      incoming_(MessageStream::make(kIncomingMessageCapacity)),
      strand_(strandOf(executor)),
      http_(net::HTTPClient::make(strand_, options.http)),
      shortExchanges_(net::HTTPClient::make(strand_, std::move(options.http))),
      protocolVersion_(std::move(options.protocolVersion)),
      listeningWait_(strand_) {}

// Every entry point calls shared_from_this, so the transport works only when a shared_ptr owns it.
std::shared_ptr<HTTPClientTransport> HTTPClientTransport::make(const asio::any_io_executor& executor,
                                                               boost::urls::url endpoint, Options options) {
    return std::shared_ptr<HTTPClientTransport>(new HTTPClientTransport(executor, std::move(endpoint), std::move(options)));
}

// Finishes the incoming stream even when disconnect was never called.
HTTPClientTransport::~HTTPClientTransport() {
    http_->shutdown();
    shortExchanges_->shutdown();
    incoming_->finish();
}

asio::awaitable<void> HTTPClientTransport::connect() {
    auto body = [self = shared_from_this()]() -> asio::awaitable<void> {
        // disconnected_ is set only by a disconnect that followed a connect, so a transport that
        // was never connected can still connect.
        if (self->disconnected_) throw MCPError::internalError("Transport disconnected");
        // Calling connect again does nothing.
        if (self->connected_) co_return;
        self->connected_ = true;
        // Armed once per connect: the first session id stored after this can wake the listening
        // task.
        self->initialSessionIDSignalPending_ = true;
        // Logged first: the listening starts at once, on this strand.
        self->logger_.debug("HTTP transport connected");
        if (self->streaming_) {
            self->listening_ = true;
            // listening_ is cleared however the task ends; a failure is logged, not rethrown.
            spawnOnStrand(self->strand_, self->startListeningForServerEvents(), [self](std::exception_ptr error) {
                self->listening_ = false;
                if (!error) return;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    self->logger_.error([&] { return "SSE task failed: " + std::string(failure.what()); });
                }
            });
        }
    };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> HTTPClientTransport::disconnect() {
    auto body = [self = shared_from_this()]() -> asio::awaitable<void> {
        // Does nothing before connect, and leaves disconnected_ unset in that case.
        if (!self->connected_) co_return;
        self->connected_ = false;
        self->disconnected_ = true;
        self->stopListening();
        for (auto* stream : self->answerStreams_) stream->stop();
        self->http_->shutdown();
        self->shortExchanges_->shutdown();
        self->incoming_->finish();
        // Disarmed so that a session id arriving later does not cancel listeningWait_.
        self->initialSessionIDSignalPending_ = false;
        self->logger_.debug("HTTP clienttransport disconnected");
        co_return;
    };
    co_await onStrand(strand_, std::move(body));
}

// Read on strand_, where responses write it, so the read never races a write.
asio::awaitable<std::optional<std::string>> HTTPClientTransport::sessionID() {
    auto body = [self = shared_from_this()]() -> asio::awaitable<std::optional<std::string>> {
        co_return self->sessionID_;
    };
    co_return co_await onStrand(strand_, std::move(body));
}

asio::awaitable<std::optional<std::string>> HTTPClientTransport::protocolVersion() {
    auto body = [self = shared_from_this()]() -> asio::awaitable<std::optional<std::string>> {
        co_return self->protocolVersion_;
    };
    co_return co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> HTTPClientTransport::updateNegotiatedProtocolVersion(std::string version) {
    auto body = [self = shared_from_this(), version = std::move(version)]() mutable -> asio::awaitable<void> {
        // Takes effect from the next post, whose protocol-version header carries it.
        self->protocolVersion_ = std::move(version);
        co_return;
    };
    co_await onStrand(strand_, std::move(body));
}

// " tools/call " gives "tools/call"; an absent method, an empty one or one of only whitespace
// gives nullopt.
std::optional<std::string> HTTPClientTransport::operationKey(const std::optional<std::string>& method) {
    if (!method) return std::nullopt;
    const auto trimmed = detail::trimWhitespace(*method);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

asio::awaitable<void> HTTPClientTransport::send(OutgoingMessage message) {
    auto body = [self = shared_from_this(), message = std::move(message)]() mutable {
        return self->sendOnStrand(std::move(message));
    };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> HTTPClientTransport::sendOnStrand(OutgoingMessage message) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    // Before connect or after disconnect, nothing is posted.
    if (!connected_) throw MCPError::internalError("Transport not connected");
    co_await prepareAuthorization();
    // A message without a ready outline is parsed from its text to find its method and request
    // ids.
    auto outline = message.outline() ? *message.outline() : OutgoingMessage::outlineOf(message.text());
    const auto key = operationKey(outline.method);
    const AwaitedResponses awaited(std::move(outline.requestIDs));
    // maxAttempts 3 allows two resends of each kind, so up to five posts in all. With 1 or less,
    // the first refusal ends the send, because neither budget check below can pass.
    const int maxAttempts = authorizer_ ? authorizer_->maxAuthorizationAttempts() : 1;
    // A message that awaits no answer, such as a notification, goes through shortExchanges_.
    auto& http = awaited.empty() ? *shortExchanges_ : *http_;
    // Resends for authorizations made for this message count towards maxAttempts; those with a
    // token another message obtained meanwhile have a budget of their own, as large, so that a
    // server refusing every token still ends the send.
    int resends = 0;
    int resendsWithNewerTokens = 0;
    while (true) {
        std::optional<HTTPAuthenticationChallengeError> challenge;
        // Kept for the authorizer: a refusal of this header may come after a newer one is stored.
        const auto authorization = authorizationHeader();
        try {
            auto response = co_await http.start(postRequest(message.text(), authorization));
            // Only a 401 or 403 comes back as HTTPAuthenticationChallengeError; any other failure
            // ends the send from here.
            co_await processResponse(std::move(response), awaited);
            co_return;
        } catch (const HTTPAuthenticationChallengeError& error) {
            challenge = error;
        }
        // With resends = 1 and maxAttempts = 3, 2 < 3 still holds, so one more token may be
        // obtained.
        const bool mayObtainToken = resends + 1 < maxAttempts;
        const bool mayTakeNewerToken = resendsWithNewerTokens + 1 < maxAttempts;
        // Without an authorizer, or with both budgets spent, the server's refusal becomes the
        // send's error.
        if (!authorizer_ || (!mayObtainToken && !mayTakeNewerToken)) throw unresolvedChallenge(challenge->statusCode());
        // Named: a braced temporary in a co_await's arguments is destroyed twice by some compilers.
        HTTPClientAuthorizer::RefusedPost refused{.statusCode = challenge->statusCode(),
                                                  .headers = toHeaderMap(challenge->headers()),
                                                  .endpoint = endpoint_,
                                                  .operationKey = key,
                                                  .sentHeader = authorization,
                                                  .mayObtainToken = mayObtainToken};
        auto answer = HTTPClientAuthorizer::ChallengeAnswer::giveUp;
        try {
            // The authorizer's requests go through shortExchanges_. A std::exception it throws is
            // wrapped; anything else passes through unchanged.
            answer = co_await authorizer_->answerChallenge(std::move(refused), *shortExchanges_);
        } catch (const std::exception& error) {
            throw MCPError::internalError("Authorization flow failed: " + std::string(error.what()));
        }
        // A newer-token answer uses its own budget while that lasts. Once it is spent, that
        // answer, like postAgain, counts against the message's own budget, and with both spent the
        // send fails.
        if (answer == HTTPClientAuthorizer::ChallengeAnswer::postAgainWithNewerToken && mayTakeNewerToken) {
            ++resendsWithNewerTokens;
        } else if (answer != HTTPClientAuthorizer::ChallengeAnswer::giveUp && mayObtainToken) {
            ++resends;
        } else {
            throw unresolvedChallenge(challenge->statusCode());
        }
    }
}

asio::awaitable<void> HTTPClientTransport::prepareAuthorization() {
    if (!authorizer_) co_return;
    try {
        // A failure here ends the send before anything is posted.
        authorizer_->validateEndpointSecurity(endpoint_);
    } catch (const std::exception& error) {
        throw MCPError::internalError("Authorization flow failed: " + std::string(error.what()));
    }
    try {
        co_await authorizer_->prepareAuthorization(endpoint_, *shortExchanges_);
    } catch (const std::exception& error) {
        // The server decides whether the request goes through without it.
        logger_.debug([&] { return "Authorization preparation failed: " + std::string(error.what()); });
    }
}

std::optional<std::string> HTTPClientTransport::authorizationHeader() {
    return authorizer_ ? authorizer_->authorizationHeader(endpoint_) : std::nullopt;
}

// Authorization is set, replacing any value, before requestModifier_ sees the request, so the
// modifier can still change or remove it.
net::HTTPRequest HTTPClientTransport::finish(net::HTTPRequest request, std::optional<std::string> authorization) {
    if (authorization) request.headers.set(HTTPHeaderName::authorization, std::move(*authorization));
    if (requestModifier_) return requestModifier_(std::move(request));
    return request;
}

net::HTTPRequest HTTPClientTransport::postRequest(const std::string& message, std::optional<std::string> authorization) {
    net::HTTPRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.timeout = requestTimeout_;
    // The body is a copy: message.text() stays in place for a resend.
    request.body = message;
    request.headers.add(HTTPHeaderName::accept, "application/json, text/event-stream");
    request.headers.add(HTTPHeaderName::contentType, "application/json");
    // Protocol version and session id are added only once they are known.
    if (protocolVersion_) request.headers.add(HTTPHeaderName::protocolVersion, *protocolVersion_);
    if (sessionID_) request.headers.add(HTTPHeaderName::sessionID, *sessionID_);
    return finish(std::move(request), std::move(authorization));
}

void HTTPClientTransport::storeSessionID(const std::optional<std::string>& id) {
    // A response without the header leaves the stored id; any id present replaces it, but only the
    // first one triggers the signal.
    if (!id) return;
    const bool first = !sessionID_;
    sessionID_ = *id;
    if (first) triggerInitialSessionIDSignal();
    logger_.debug("Session ID received", [&] { return logging::Metadata{{"sessionID", *id}}; });
}

void HTTPClientTransport::triggerInitialSessionIDSignal() {
    // The flag is set by connect and cleared here or by disconnect, so the signal fires at most
    // once per connect.
    if (!initialSessionIDSignalPending_) {
        logger_.debug("✗ No continuation to trigger - signal already consumed or SSE task not waiting");
        return;
    }
    initialSessionIDSignalPending_ = false;
    // Cancelling listeningWait_ is how the listening task waiting for its first session id is
    // woken.
    if (waitingForSessionID_) listeningWait_.cancel();
    logger_.debug("✓ Initial session ID signal triggered for SSE task");
}

void HTTPClientTransport::processHTTPResponse(int status, const std::string& contentType,
                                              const net::HeaderMap& headers) {
    // Every 2xx passes, whatever its body.
    if (status >= 200 && status <= 299) return;
    switch (status) {
        case 400: throw MCPError::internalError("Bad request");
        case 401:
        // Thrown as the challenge type so that sendOnStrand can catch it and ask the authorizer.
        case 403: throw HTTPAuthenticationChallengeError(status, toHTTPHeaders(headers));
        case 404:
            if (sessionID_) {
                logger_.warning("Session has expired");
                // Cleared so that the next post goes out without the expired id.
                sessionID_.reset();
                throw MCPError::internalError("Session expired");
            }
            throw MCPError::internalError("Endpoint not found");
        case 405:
            if (streaming_) {
                // While streaming, a 405 also stops listening for server events.
                stopListening();
                throw MCPError::internalError("Server does not support streaming");
            }
            throw MCPError::internalError("Method not allowed");
        case 408: throw MCPError::internalError("Request timeout");
        case 429: throw MCPError::internalError("Too many requests");
        default: break;
    }
    if (status >= 500 && status <= 599) throw MCPError::internalError("Server error: " + std::to_string(status));
    throw MCPError::internalError("Unexpected HTTP response: " + std::to_string(status) + " (" + contentType + ")");
}

asio::awaitable<void> HTTPClientTransport::processResponse(net::ResponseStream response, AwaitedResponses awaited) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    const std::string contentType = response.header(HTTPHeaderName::contentType).value_or("");
    // Stored before the status check, so a session id that comes with an error status is still
    // kept.
    storeSessionID(response.header(HTTPHeaderName::sessionID));
    processHTTPResponse(response.status(), contentType, response.headers());
    if (contains(contentType, kEventStream)) {
        logger_.trace("Received SSE response, processing in streaming task");
        // The event stream is read with the awaited ids, which it strikes off as answers arrive.
        co_await readAnswerStream(std::move(response), std::move(awaited));
        co_return;
    }
    if (contains(contentType, kJSON)) {
        std::string body;
        try {
            // Capped at maxMessageBytes_. Only bodyTooLarge is rewritten into a size error; any
            // other read error propagates as it is.
            body = co_await response.readAll(maxMessageBytes_);
        } catch (const boost::system::system_error& error) {
            if (error.code() != net::Error::bodyTooLarge) throw;
            throw MCPError::internalError("Response too large: more than " + std::to_string(maxMessageBytes_) +
                                          " bytes");
        }
        logger_.trace("Received JSON response",
                      [&] { return logging::Metadata{{"size", std::to_string(body.size())}}; });
        if (awaited.empty()) {
            // Nothing is awaited, so the body is pushed as it came, without being read first.
            incoming_->push(std::move(body));
        } else {
            auto reading = AnswerReading::read(std::move(body));
            awaited.strikeAnswered(reading);
            // The message is pushed before any unanswered error is thrown, so the client still
            // gets whatever it held.
            incoming_->push(std::move(reading.message));
        }
        // The body was the one place its answers could come: what it lacks never comes.
        if (!awaited.empty()) throw awaited.unanswered("the answer does not hold it");
        co_return;
    }
    // The body is left unread, so its connection can't be reused.
    response.discard();
    // Without awaited ids, an unknown content type only logs a warning and the send succeeds.
    if (!awaited.empty()) throw awaited.unanswered("the answer holds no message");
    logger_.warning([&] { return "Unexpected content type: " + contentType; });
}

}  // namespace mcp
