#pragma once

// What a stream transport does with an incoming line past its limit, of which it kept only the
// start. The start tells the line's id when that comes before the payload, as it does from
// most writers, and whether it answers a request or is one:
//
//     {"jsonrpc":"2.0","id":7,"result":{...      an answer: request 7 fails, naming the limit
//     {"jsonrpc":"2.0","id":7,"method":"x",...   a request: its sender is refused under id 7
//     {"jsonrpc":"2.0","result":{...             unknown: the connection ends, so nothing waits
//
// Pure: the transport does the reading and the writing.

#include "mcp/json/value.hpp"
#include "mcp/protocol/id.hpp"
#include "mcp/protocol/mcp_error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace mcp {

struct OverlongLine {
    // The line answers request `id`: `standIn`, an error response naming the limit, goes to
    // the consumer in its place.
    struct Answer {
        ID id;
        Value standIn;
    };
    // The line is a request: `line` (with its line feed), an error response naming the limit,
    // goes back to its sender.
    struct Refusal {
        std::string line;
    };
    // Nothing tells what it is: it may be what a call waits for, or a request whose sender
    // waits. The transport's stream ends with `error`.
    struct Ending {
        MCPError error;
    };
    using Outcome = std::variant<Answer, Refusal, Ending>;

    // The outcome for a line that began with `start` and went past `limit` bytes.
    static Outcome judge(std::string_view start, std::size_t limit);
};

}  // namespace mcp
