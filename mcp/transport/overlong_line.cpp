/*
 * Turns the kept start of a line past the limit into one of three outcomes by scanning its
 * envelope. An answer with an id becomes an error response for that id, and a request with an id
 * becomes a refusal line. Anything else ends the connection.
 */
#include "mcp/transport/overlong_line.hpp"

#include "mcp/json/json.hpp"
#include "mcp/protocol/detail/envelope_scan.hpp"
#include "mcp/protocol/envelopes.hpp"

#include <optional>
#include <utility>

namespace mcp {

OverlongLine::Outcome OverlongLine::judge(std::string_view start, std::size_t limit) {
    const std::string bound = std::to_string(limit);
    const auto outline = detail::scanEnvelopeStart(start);
    // An id alone is not enough: the scan must also show a method or an answer, or the line falls
    // through to Ending.
    const std::optional<ID> id = outline ? outline->id : std::nullopt;
    // The answer check comes first, so an outline marked as both an answer and a method is treated
    // as an answer.
    if (id && outline->isAnswer) {
        // The request it answers fails, with the limit named, as over HTTP.
        Value standIn =
            encode(makeErrorResponse<AnyMethod>(*id, MCPError::internalError("Response too large: more than " + bound + " bytes")));
        return Answer{*id, std::move(standIn)};
    }
    if (id && outline->hasMethod) {
        std::string refusal = writeJSON(encode(makeErrorResponse<AnyMethod>(
            *id, MCPError::invalidRequest("The message is too large: more than " + bound + " bytes"))));
        refusal.push_back('\n');
        return Refusal{std::move(refusal)};
    }
    return Ending{MCPError::internalError("Message too large: a line of more than " + bound +
                                         " bytes; the connection is closed")};
}

}  // namespace mcp
