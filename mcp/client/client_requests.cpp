// What the client writes: requests and their pending entries, notifications, responses.

#include "mcp/client/client.hpp"

#include "mcp/protocol/detail/error_conversion.hpp"

#include <boost/assert.hpp>

namespace mcp {

namespace asio = boost::asio;

// The lambda owns the id, method, message and entry, and holds the client through
// shared_from_this, so all of them outlive the hop onto strand_.
asio::awaitable<void> Client::sendRequest(ID id, std::string method, Value message, AnyPendingRequest pending) {
    auto sending = [self = shared_from_this(), id = std::move(id), method = std::move(method),
                    message = std::move(message), pending = std::move(pending)]() mutable {
        return self->sendRequestOnStrand(std::move(id), std::move(method), std::move(message), std::move(pending));
    };
    co_await onStrand(strand_, std::move(sending));
}

// Returns once the request is queued, not once it is sent. The caller learns the outcome only
// through `pending`, which an answer, a failed send or failPendingRequests resumes.
asio::awaitable<void> Client::sendRequestOnStrand(ID id, std::string method, Value message,
                                                  AnyPendingRequest pending) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    if (!connection_) throw MCPError::internalError("Client connection not initialized");
    // After a connection loss, new requests fail at once with the loss text instead of waiting on
    // an entry that nothing would resume.
    if (connectionLoss_) throw MCPError::internalError(*connectionLoss_);
    // Built before the entry is registered: if writeJSON throws, no entry is left behind.
    auto outgoing = OutgoingMessage::request(writeJSON(message), id, std::move(method));
    // Registered before the bytes leave, so that even an immediate answer finds its entry.
    registerPendingRequest(id, std::move(pending));
    // transmitRequest catches the send's own failure, so this handler only logs what escapes it.
    spawnOnStrand(strand_, transmitRequest(connection_, std::move(id), std::move(outgoing)),
                  [self = shared_from_this()](std::exception_ptr error) {
                      if (!error) return;
                      self->logger().error("Failed to send request", [&error] {
                          return logging::Logger::Metadata{{"error", detail::errorText(error)}};
                      });
                  });
    co_return;
}

// The transport is a copy of connection_, so it stays alive for the whole send even if connection_
// changes meanwhile.
asio::awaitable<void> Client::transmitRequest(std::shared_ptr<Transport> transport, ID id, OutgoingMessage message) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    std::exception_ptr failure;
    try {
        co_await transport->send(std::move(message));
    } catch (...) {
        failure = std::current_exception();
    }
    // Unless an answer, a cancellation or a disconnect came first, the failed send is the
    // request's outcome.
    if (failure) {
        // Extracting the entry means it is resumed at most once, whichever of the answer, the
        // failed send or a disconnect reaches it first.
        if (auto request = removePendingRequest(id)) request->resume(failure);
    }
}

// try_emplace leaves an existing entry in place, so a duplicate id throws before anything is sent.
// The new `pending` is then dropped without ever being resumed.
void Client::registerPendingRequest(const ID& id, AnyPendingRequest pending) {
    // One entry per id: a second would take the first one's place, and the first caller
    // would never hear back.
    if (!pendingRequests_.try_emplace(id, std::move(pending)).second) {
        throw MCPError::internalError("Request ID " + id.description() + " is already pending");
    }
}

// nullopt when the id was never registered or was already taken out.
std::optional<AnyPendingRequest> Client::removePendingRequest(const ID& id) {
    auto node = pendingRequests_.extract(id);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
}

void Client::failPendingRequests(const MCPError& error) {
    // The map is emptied before any entry resumes, so an entry registered or removed during a
    // resume touches the new map, not the one being walked.
    auto pending = std::exchange(pendingRequests_, {});
    // All the pending requests share one exception_ptr for the same error.
    const auto failure = std::make_exception_ptr(error);
    for (auto& [id, request] : pending) request.resume(failure);
}

asio::awaitable<void> Client::sendNotification(Value message, std::string method) {
    auto sending = [self = shared_from_this(), message = std::move(message), method = std::move(method)]() mutable {
        return self->sendNotificationOnStrand(std::move(message), std::move(method));
    };
    co_await onStrand(strand_, std::move(sending));
}

// Unlike a request, a notification sets up no entry and does not check connectionLoss_: a send
// failure goes straight to the caller.
asio::awaitable<void> Client::sendNotificationOnStrand(Value message, std::string method) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    // The local copy keeps the transport alive across the co_await.
    const auto transport = connection_;
    if (!transport) throw MCPError::internalError("Client connection not initialized");
    auto sending = transport->send(OutgoingMessage::notification(writeJSON(message), std::move(method)));
    co_await std::move(sending);
}

// Does not hop onto strand_ itself; the caller must already be running on it, as the assert
// checks.
asio::awaitable<void> Client::sendResponse(const Response<AnyMethod>& response) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    const auto transport = connection_;
    if (!transport) throw MCPError::internalError("Client connection not initialized");
    // The client answers only requests it has read, id and all.
    BOOST_ASSERT(response.id);
    auto sending = transport->sendResponse(writeJSON(encode(response)), *response.id);
    co_await std::move(sending);
}

}  // namespace mcp
