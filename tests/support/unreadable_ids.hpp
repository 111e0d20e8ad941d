#pragma once

// Request ids that no request may carry: neither a string nor an integer in the 64-bit range.
// A request with one is an Invalid Request, answered under the null id, never as a
// notification and never under another id.

#include <string>
#include <string_view>

namespace test_support {

struct UnreadableID {
    std::string_view name;
    std::string_view json;
};

inline constexpr UnreadableID kUnreadableIDs[] = {
    {"null", "null"},
    {"fraction", "1.5"},
    {"2^63", "9223372036854775808"},
    {"below -2^63, where a double reads as -2^63", "-9223372036854775809"},
    {"30 digits", "123456789012345678901234567890"},
    {"whole but past 2^53, where a double stands for several integers", "9007199254740993.0"},
    {"boolean", "true"},
    {"object", R"({"id":1})"},
    {"array", "[1]"},
};

// The text of a ping request under `id` (its JSON text).
inline std::string pingWithID(std::string_view id) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping"})";
}

// The error every such request gets: -32600 under the null id, as the server writes it.
inline constexpr std::string_view kUnreadableIDAnswer =
    R"({"error":{"code":-32600,"data":{"detail":"The id must be a string or a 64-bit integer"},)"
    R"("message":"Invalid Request: The id must be a string or a 64-bit integer"},"id":null,"jsonrpc":"2.0"})";

// The same error as the HTTP transports write it, on a 400: without "data".
inline constexpr std::string_view kUnreadableIDRefusal =
    R"({"error":{"code":-32600,"message":"Invalid Request: The id must be a string or a 64-bit integer"},)"
    R"("id":null,"jsonrpc":"2.0"})";

}  // namespace test_support
