#pragma once

// scanEnvelope: what a JSON-RPC message's envelope says, read from its text without reading
// the message into values. For a message too big to be read (`JSONValueLimitError`): it costs
// no more memory than the text, so that the request such a message answers can still be told.

#include "mcp/protocol/id.hpp"

#include <optional>
#include <string_view>

namespace mcp::detail {

struct EnvelopeOutline {
    // The top-level "id" when it is a string or an integer.
    std::optional<ID> id;
    // Whether there is a top-level "method".
    bool hasMethod = false;
};

// The outline of `text`; absent unless it is one JSON object (nesting within
// `kMaxJSONDepth`, nothing after it). Values are checked as JSON but never kept.
std::optional<EnvelopeOutline> scanEnvelope(std::string_view text);

}  // namespace mcp::detail
