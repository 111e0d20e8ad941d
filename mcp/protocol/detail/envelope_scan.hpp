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
    // Whether there is a top-level "result" or "error": the message answers a request.
    bool isAnswer = false;
};

// The outline of `text`; absent unless it is one JSON object (nesting within
// `kMaxJSONDepth`, nothing after it). Values are checked as JSON but never kept.
std::optional<EnvelopeOutline> scanEnvelope(std::string_view text);

// The outline of what the first bytes of a message say, for one whose rest isn't kept (a line
// past the limit); absent unless they begin one JSON object. An "id" whose value doesn't end
// within them is not known.
std::optional<EnvelopeOutline> scanEnvelopeStart(std::string_view start);

// The outline of `text` read at its top level alone, for a message refused for nesting deeper
// than `kMaxJSONDepth` (or for text that is no JSON): one pass with no recursion, so that no
// depth costs more than the text. Nested values are passed over by their brackets and strings,
// not checked; absent unless the top level is one object of members `"key": value`.
std::optional<EnvelopeOutline> scanEnvelopeTopLevel(std::string_view text);

}  // namespace mcp::detail
