#pragma once

// AnswerReading: one incoming message read as the client reads it, by a transport that must
// know which of the requests it carried the message answers (the HTTP client transport, to
// tell when a POST's answers are all in; the network transport, to fail what a lost
// connection leaves unanswered). The transport hands the value on, so that the client needn't
// read the message again.
//
//     auto reading = AnswerReading::read(R"({"jsonrpc":"2.0","id":7,"result":{}})");
//     reading.answeredIDs();   // {7}
//     stream->push(std::move(reading.message));

#include "mcp/protocol/id.hpp"
#include "mcp/protocol/server_message.hpp"
#include "mcp/transport/incoming_message.hpp"

#include <optional>
#include <string>
#include <vector>

namespace mcp {

struct AnswerReading {
    // The message as the client's incoming stream takes it: the value read; the text as it
    // came when it has no shape the client knows, for the client's warning to show; an error
    // answer that names the limit for one too big to read, in its place.
    IncomingMessage message;
    // Its shape without what it carries (`readServerMessageOutline`), which is all that telling
    // what it answers needs; absent when it has none (text that is no JSON included).
    std::optional<ServerMessage> shape;

    // Reads `message`, one message from the server, by the client's own rules, so that a
    // transport never takes for an answer what the client drops.
    static AnswerReading read(std::string message);

    // The ids of the requests it answers: a response's, or those of a batch of responses; for
    // a message of no shape, the request its top-level "id" names, which the client fails.
    std::vector<ID> answeredIDs() const;
};

}  // namespace mcp
