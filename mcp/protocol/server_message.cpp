/*
 * Reads one message from the server as a batch, a response, a request or a notification, in that
 * order, and the first reading that succeeds wins. Before each reading, the helpers check that the
 * members it needs are present, so a reading that cannot succeed is skipped without a full decode.
 * `takeServerMessage` and `readServerMessageOutline` read the shape while a
 * `detail::PayloadsSetAside` holds the message. `takeServerMessage` then moves each "result" or
 * "params" into the shape, matched by member name and batch index. The `answer...` functions turn
 * a message that cannot be read or has no shape into an error response under its id, but never for
 * a message that has a "method".
 */
#include "mcp/protocol/server_message.hpp"

#include "mcp/json/json.hpp"
#include "mcp/json/try_decode.hpp"
#include "mcp/protocol/detail/envelope_scan.hpp"
#include "mcp/protocol/detail/payloads_set_aside.hpp"

namespace mcp {

namespace {

// The id codec reads null as the empty string, which suits answers to unreadable requests;
// here null is no id at all.
bool hasID(const ValueObject& object) {
    const Value* id = object.find("id");
    return id != nullptr && !id->isNull();
}

std::optional<Response<AnyMethod>> readResponse(const Value& message) {
    const auto* object = message.objectValue();
    if (object == nullptr || !hasID(*object)) return std::nullopt;
    // A request such as {"id":7,"method":"roots/list"} stops here without a response decode, and
    // is read as a request later.
    if (!object->contains("result") && !object->contains("error")) return std::nullopt;
    return tryDecode<Response<AnyMethod>>(message);
}

std::optional<BatchResponse> readBatch(const Value& message) {
    const auto* array = message.arrayValue();
    if (array == nullptr) return std::nullopt;
    BatchResponse responses;
    responses.reserve(array->size());
    for (const Value& element : *array) {
        auto response = readResponse(element);
        // One element that is not a response makes the whole array shapeless, so [response,
        // request] is absent. An empty array reads as an empty batch.
        if (!response) return std::nullopt;
        responses.push_back(std::move(*response));
    }
    return responses;
}

}  // namespace

std::optional<ServerMessage> readServerMessage(std::string_view bytes) {
    const auto message = tryParseJSON(bytes);
    if (!message) return std::nullopt;
    return readParsedServerMessage(*message);
}

std::optional<ServerMessage> readParsedServerMessage(const Value& message) {
    // An array that fails as a batch is never tried as any other shape.
    if (message.arrayValue() != nullptr) {
        if (auto batch = readBatch(message)) return ServerMessage(std::move(*batch));
        return std::nullopt;
    }
    const auto* object = message.objectValue();
    if (object == nullptr) return std::nullopt;
    if (auto response = readResponse(message)) return ServerMessage(std::move(*response));
    // A null id fails `hasID`, so {"id":null,"method":"x"} skips this branch and is tried as a
    // notification below.
    if (hasID(*object) && object->contains("method")) {
        if (auto request = tryDecode<Request<AnyMethod>>(message)) return ServerMessage(std::move(*request));
    }
    if (object->contains("method")) {
        if (auto notification = tryDecode<Message<AnyNotification>>(message)) {
            return ServerMessage(std::move(*notification));
        }
    }
    return std::nullopt;
}

std::optional<ServerMessage> takeServerMessage(Value& message) {
    detail::PayloadsSetAside payloads(message);
    auto shape = readParsedServerMessage(message);
    // Returns before any "moveInto" call.
    if (!shape) return shape;
    const auto moveResult = [&payloads](Response<AnyMethod>& response, std::size_t element) {
        // Only a successful result carries a payload to move; an error answer has none.
        if (auto* result = std::get_if<Value>(&response.outcome)) payloads.moveInto("result", element, *result);
    };
    if (auto* batch = std::get_if<BatchResponse>(&*shape)) {
        // The index ties each response to the element of the array it came from.
        for (std::size_t index = 0; index < batch->size(); ++index) moveResult((*batch)[index], index);
    } else if (auto* response = std::get_if<Response<AnyMethod>>(&*shape)) {
        moveResult(*response, 0);
    } else if (auto* request = std::get_if<Request<AnyMethod>>(&*shape)) {
        payloads.moveInto("params", 0, request->params);
    } else {
        // A shape that is none of the other three alternatives can only be a notification.
        payloads.moveInto("params", 0, std::get<Message<AnyNotification>>(*shape).params);
    }
    return shape;
}

std::optional<Response<AnyMethod>> answerTooBigToRead(std::string_view text, const JSONValueLimitError& error) {
    const auto outline = detail::scanEnvelope(text);
    // With no id there is no waiting caller to fail, and with a "method" the message is a request
    // from the server, not an answer.
    if (!outline || !outline->id || outline->hasMethod) return std::nullopt;
    return Response<AnyMethod>{outline->id, MCPError::internalError(std::string("Response too large: ") + error.what())};
}

std::optional<Response<AnyMethod>> answerUnreadable(std::string_view text, const DecodingError& error) {
    const auto outline = detail::scanEnvelopeTopLevel(text);
    if (!outline || !outline->id || outline->hasMethod) return std::nullopt;
    return Response<AnyMethod>{outline->id,
                               MCPError::internalError(std::string("Response could not be read: ") + error.what())};
}

std::optional<Response<AnyMethod>> answerWithoutShape(const Value& message) {
    const auto* object = message.objectValue();
    if (object == nullptr || !hasID(*object) || object->contains("method")) return std::nullopt;
    auto id = tryDecode<ID>(*object->find("id"));
    if (!id) return std::nullopt;
    try {
        (void)decode<Response<AnyMethod>>(message);
    } catch (const DecodingError& error) {
        return Response<AnyMethod>{std::move(*id), MCPError::internalError(error.what())};
    }
    return std::nullopt;
}

std::optional<ServerMessage> readServerMessageOutline(Value& message) {
    const detail::PayloadsSetAside payloads(message);
    return readParsedServerMessage(message);
}

}  // namespace mcp
