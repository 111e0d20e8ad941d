#include "mcp/transport/incoming_message.hpp"

#include "mcp/json/json.hpp"

namespace mcp {

Value IncomingMessage::value() && {
    if (auto* message = std::get_if<Value>(&content_)) return std::move(*message);
    Value message = parseJSON(std::get<std::string>(content_));
    // Read, the text is let go: a big message is held once, as its value.
    content_ = Value();
    return message;
}

Value IncomingMessage::value() const& {
    if (const auto* message = std::get_if<Value>(&content_)) return *message;
    return parseJSON(std::get<std::string>(content_));
}

std::string IncomingMessage::text() const {
    if (const auto* message = std::get_if<Value>(&content_)) return writeJSON(*message);
    return std::get<std::string>(content_);
}

}  // namespace mcp
