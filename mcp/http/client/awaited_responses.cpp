/*
 * Tracks which of one post's request ids are still unanswered. It erases each id that a readable
 * answer names, and builds the failure that names whatever is left.
 */
#include "mcp/http/client/awaited_responses.hpp"

#include <algorithm>
#include <string>

namespace mcp {

void AwaitedResponses::strikeAnswered(const AnswerReading& message) {
    // When nothing is awaited, not even an unreadable message is recorded, so sawUnreadable_ only
    // notes messages dropped while answers were still due.
    if (ids_.empty()) return;
    if (!message.shape) {
        sawUnreadable_ = true;
        return;
    }
    for (const auto& id : message.answeredIDs()) strike(id);
}

void AwaitedResponses::strike(const ID& id) { std::erase(ids_, id); }

MCPError AwaitedResponses::unanswered(std::string_view why) const {
    // For example, two ids left give "No response to requests A, B: why".
    std::string text = ids_.size() == 1 ? "No response to request " : "No response to requests ";
    for (std::size_t index = 0; index < ids_.size(); ++index) {
        if (index > 0) text += ", ";
        text += ids_[index].description();
    }
    text += ": ";
    text += why;
    if (sawUnreadable_) text += " (a message that could not be read was dropped)";
    return MCPError::internalError(std::move(text));
}

}  // namespace mcp
