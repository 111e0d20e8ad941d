#pragma once

// How the client reads one message from the server. Four shapes are known, tried in this
// order; the first that reads wins:
//
//     [{"jsonrpc":"2.0","id":"A","result":{}}, ...]       a batch of responses (also [])
//     {"jsonrpc":"2.0","id":"A","result":{}}              a response (or an error answer)
//     {"jsonrpc":"2.0","id":7,"method":"roots/list"}      a request from the server
//     {"jsonrpc":"2.0","method":"notifications/..."}      a notification
//
// A response needs an id that is a string or a number: an error answer whose id is null is of
// no known shape, and so is an array with any element that is not a response.

#include "mcp/json/json.hpp"
#include "mcp/json/value.hpp"
#include "mcp/protocol/envelopes.hpp"
#include "mcp/protocol/method.hpp"

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace mcp {

using BatchResponse = std::vector<Response<AnyMethod>>;

using ServerMessage =
    std::variant<BatchResponse, Response<AnyMethod>, Request<AnyMethod>, Message<AnyNotification>>;

// The shape of `bytes`, one message from the server; absent when it has none of the four
// (including text that is no JSON at all).
std::optional<ServerMessage> readServerMessage(std::string_view bytes);

// The shape of `message`, one message from the server already read from its text; absent
// when it has none of the four. Copies what the message carries into the shape.
std::optional<ServerMessage> readParsedServerMessage(const Value& message);

// The shape of `message` as `readParsedServerMessage` reads it, with what the message carries
// (the "result" or "params" of the message, or of each response in a batch) moved into the
// shape instead of copied, so that a big message is never held twice. `message` is left as it
// was when it has no shape, and without what was moved out when it has one.
std::optional<ServerMessage> takeServerMessage(Value& message);

// The answer that stands for `text`, one message from the server that was too big to read
// (`parseJSON` threw `error`): an error response to the request that its top-level "id"
// names, whose message says which limit the text broke. Absent when the text names no such
// id, or has a "method" (a request from the server is no answer). Reads `text` once more,
// keeping no values.
std::optional<Response<AnyMethod>> answerTooBigToRead(std::string_view text, const JSONValueLimitError& error);

// The answer that stands for `text`, one message from the server that could not be read for
// another reason than its size (`parseJSON` threw `error`: nesting past `kMaxJSONDepth`, text
// that is no JSON): an error response to the request that its top-level "id" names, with the
// reason. Absent as for `answerTooBigToRead`. Finds the id at any depth with no recursion.
std::optional<Response<AnyMethod>> answerUnreadable(std::string_view text, const DecodingError& error);

// The answer that stands for `message`, one message from the server that was read but has
// none of the four shapes (say, neither "result" nor "error"): an error response to the
// request its "id" names, with the reason it is no response. Absent when it names no such id,
// or has a "method".
std::optional<Response<AnyMethod>> answerWithoutShape(const Value& message);

// The shape of `message` as `readParsedServerMessage` reads it, without what it carries: each
// result or params in the shape is an empty object. For telling what a message answers at
// no cost of copying it; `message` is left as it was.
std::optional<ServerMessage> readServerMessageOutline(Value& message);

}  // namespace mcp
