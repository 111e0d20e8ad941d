#include "mcp/transport/answer_reading.hpp"

#include "mcp/json/json.hpp"
#include "mcp/protocol/detail/envelope_scan.hpp"

#include <utility>
#include <variant>

namespace mcp {

AnswerReading AnswerReading::read(std::string message) {
    std::optional<Value> value;
    try {
        value = parseJSON(message);
    } catch (const JSONValueLimitError& error) {
        // Read as the client reads it: an error answer that names the limit, handed on as a
        // value so that the text is not read again.
        if (auto answer = answerTooBigToRead(message, error)) {
            Value standIn = encode(*answer);
            return {std::move(standIn), ServerMessage(std::move(*answer))};
        }
    } catch (const DecodingError&) {
    }
    // The outline tells what the message answers; the message itself goes on whole.
    auto shape = value ? readServerMessageOutline(*value) : std::nullopt;
    if (!shape) return {std::move(message), std::nullopt};
    return {std::move(*value), std::move(shape)};
}

std::vector<ID> AnswerReading::answeredIDs() const {
    std::vector<ID> ids;
    if (!shape) {
        // No message the client can take; the client fails the request it names instead.
        const std::string* text = message.heldText();
        const auto outline = text != nullptr ? detail::scanEnvelopeTopLevel(*text) : std::nullopt;
        if (outline && outline->id && !outline->hasMethod) ids.push_back(*outline->id);
        return ids;
    }
    if (const auto* batch = std::get_if<BatchResponse>(&*shape)) {
        for (const auto& response : *batch) {
            if (response.id) ids.push_back(*response.id);
        }
    } else if (const auto* response = std::get_if<Response<AnyMethod>>(&*shape)) {
        if (response->id) ids.push_back(*response->id);
    }
    return ids;
}

}  // namespace mcp
