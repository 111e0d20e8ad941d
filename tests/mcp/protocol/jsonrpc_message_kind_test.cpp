/*
 * Tests how classify sorts a raw body into a request, notification, response or invalid request,
 * keeping the id as its text and the method name. Bodies it cannot place, including arrays,
 * non-objects and empty text, give no kind. isInitializeRequest then picks out requests for
 * initialize.
 */
#include "mcp/protocol/jsonrpc_message_kind.hpp"

#include <gtest/gtest.h>

namespace mcp {
namespace {

using Type = JSONRPCMessageKind::Type;

// An id keeps its description, so 7.0 becomes "7". When a method is present, an id that is null,
// fractional, not a scalar or outside the int64 range makes the body an invalidRequest. A result
// or error with a usable id wins over a method, and the error's content is not checked. Without a
// method, a bad or null id gives no kind, and so does a non-string method.
TEST(JSONRPCMessageKind, ClassifiesBodies) {
    const struct {
        std::string_view body;
        std::optional<JSONRPCMessageKind> kind;
    } kCases[] = {
        {R"({"jsonrpc":"2.0","method":"tools/call","id":7})", JSONRPCMessageKind{Type::request, "7", "tools/call"}},
        {R"({"method":"tools/call","id":"abc"})", JSONRPCMessageKind{Type::request, "abc", "tools/call"}},
        {R"({"method":"tools/call","id":7.0})", JSONRPCMessageKind{Type::request, "7", "tools/call"}},
        {R"({"method":"x"})", JSONRPCMessageKind{Type::notification, std::nullopt, "x"}},
        // Its sender waits for an answer: no notification, and no request under another id.
        {R"({"method":"x","id":null})", JSONRPCMessageKind{Type::invalidRequest, std::nullopt, "x"}},
        {R"({"method":"x","id":1.5})", JSONRPCMessageKind{Type::invalidRequest, std::nullopt, "x"}},
        {R"({"method":"x","id":[1]})", JSONRPCMessageKind{Type::invalidRequest, std::nullopt, "x"}},
        {R"({"method":"x","id":-9223372036854775809})", JSONRPCMessageKind{Type::invalidRequest, std::nullopt, "x"}},
        {R"({"method":"x","id":-9223372036854775808})", JSONRPCMessageKind{Type::request, "-9223372036854775808", "x"}},
        {R"({"result":{},"id":3})", JSONRPCMessageKind{Type::response, "3", ""}},
        {R"({"error":{},"id":"e"})", JSONRPCMessageKind{Type::response, "e", ""}},
        {R"({"error":{},"id":null})", std::nullopt},
        // Read as the server reads it, else the request would wait for an answer for good.
        {R"({"id":3,"method":"tools/list","result":{}})", JSONRPCMessageKind{Type::response, "3", ""}},
        {R"({"id":3,"method":"tools/list","error":{"code":"x"}})", JSONRPCMessageKind{Type::response, "3", ""}},
        {R"({"id":null,"method":"x","result":{}})", JSONRPCMessageKind{Type::invalidRequest, std::nullopt, "x"}},
        {R"({"id":1.5,"result":{}})", std::nullopt},
        {R"({"id":3})", std::nullopt},
        {R"({"method":5,"id":3})", std::nullopt},
        {"[]", std::nullopt},
        {R"([{"method":"x"}])", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(JSONRPCMessageKind::classify(c.body), c.kind);
    }
}

TEST(JSONRPCMessageKind, RecognisesInitializeRequests) {
    // Only a request, one carrying an id, for the exact lowercase name counts.
    EXPECT_TRUE(JSONRPCMessageKind::classify(R"({"method":"initialize","id":1})")->isInitializeRequest());
    EXPECT_FALSE(JSONRPCMessageKind::classify(R"({"method":"initialize"})")->isInitializeRequest());
    EXPECT_FALSE(JSONRPCMessageKind::classify(R"({"method":"Initialize","id":1})")->isInitializeRequest());
}

}  // namespace
}  // namespace mcp
