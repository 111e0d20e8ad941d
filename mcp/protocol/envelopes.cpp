/*
 * Helpers shared by the envelope codecs: the version check, reading a request's id, and the
 * decoding errors they throw.
 */
#include "mcp/protocol/envelopes.hpp"

namespace mcp::detail {

void checkJSONRPCVersion(const ObjectReader& reader) {
    if (reader.required<std::string>("jsonrpc") != "2.0") {
        throw DecodingError::dataCorrupted(reader.path().appending("jsonrpc"), "Invalid JSON-RPC version");
    }
}

ID requestID(const ObjectReader& reader) {
    // Null is rejected by hand because the ID codec reads null as the empty-string id, which an
    // answer may carry but a request may not.
    if (const Value* id = reader.find("id"); id != nullptr && id->isNull()) {
        throw DecodingError::dataCorrupted(reader.path().appending("id"), "ID must be string or number");
    }
    return reader.required<ID>("id");
}

DecodingError missingParamsField(const CodingPath& path) {
    return DecodingError::dataCorrupted(path, "Missing required params field");
}

DecodingError invalidParamsField(const CodingPath& path) {
    return DecodingError::dataCorrupted(path, "Invalid params field");
}

DecodingError invalidResponse(const CodingPath& path) { return DecodingError::dataCorrupted(path, "Invalid response"); }

}  // namespace mcp::detail
