/*
 * Table-driven checks of the bridge's line helpers. Each test lists named cases, runs one helper
 * per case under SCOPED_TRACE so a failure names its case, and compares the result with the
 * expected value. Some helpers classify a JSON-RPC line or a host reply (blank, request,
 * cancellation, role). Others pull out a field (id, client name, protocol version), and others
 * build a line to write back (compact reply, unreachable and too-large errors, encoded client
 * name). Cases pin how duplicate keys, escapes, depth and value limits and numbers beyond a double
 * are read.
 */
#include "app/bridge/bridge_messages.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace app {
namespace {

// Blank means whitespace only, with Unicode spaces such as U+00A0 and U+3000 counted. A lone
// carriage return or vertical tab makes the line text, and so do bytes that are not UTF-8.
TEST(BridgeMessages, BlankLines) {
    constexpr struct {
        std::string_view name, line;
        bool blank;
    } kCases[] = {
        {"empty", "", true},
        {"blanks", "   ", true},
        {"tabs", "\t\t", true},
        {"no-break and ideographic spaces", "\u00a0\u3000 \t", true},
        {"a carriage return is text", "\r", false},
        {"a vertical tab is text", "\v", false},
        {"json", " {} ", false},
        {"not UTF-8", "\xff", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBlankLine(c.line), c.blank);
    }
}

// Any object with an id key yields that id whatever its JSON type, null and fractions included.
// The id is compared after being written back as JSON. A notification, a batch array, a scalar or
// non-JSON gives none.
TEST(BridgeMessages, RequestID) {
    constexpr struct {
        std::string_view name, line;
        std::optional<std::string_view> id;  // as JSON
    } kCases[] = {
        {"number", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", "7"},
        {"string", R"({"id":"a-1","method":"ping"})", R"("a-1")"},
        {"null counts", R"({"id":null,"method":"ping"})", "null"},
        {"fraction", R"({"id":1.5})", "1.5"},
        {"any type", R"({"id":{"x":[1]}})", R"({"x":[1]})"},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"batch", R"([{"id":1,"method":"ping"}])", std::nullopt},
        {"not json", "hello", std::nullopt},
        {"scalar", "1", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto id = requestID(c.line);
        // ASSERT, not EXPECT, so *c.id below is only reached when the table also expects an id.
        ASSERT_EQ(id.has_value(), c.id.has_value());
        if (id) {
            EXPECT_EQ(mcp::writeJSON(*id), *c.id);
        }
    }
}

// Only a message without its own id, whose method is exactly notifications/cancelled and whose
// params.requestId is a string or a whole number, yields an id. In the cases 7.0 reads as 7, while
// a null or array requestId, missing params, or the name appearing only in other text gives none.
TEST(BridgeMessages, CancelledRequest) {
    const struct {
        std::string_view name, line;
        std::optional<mcp::ID> id;
    } kCases[] = {
        {"number", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"timeout"}})", 7},
        {"string", R"({"method":"notifications/cancelled","params":{"requestId":"a-1"}})", "a-1"},
        {"a whole number read as an id is", R"({"method":"notifications/cancelled","params":{"requestId":7.0}})", 7},
        {"no request id", R"({"method":"notifications/cancelled","params":{"reason":"timeout"}})", std::nullopt},
        {"null request id", R"({"method":"notifications/cancelled","params":{"requestId":null}})", std::nullopt},
        {"request id of no id's type", R"({"method":"notifications/cancelled","params":{"requestId":[7]}})", std::nullopt},
        {"no params", R"({"method":"notifications/cancelled"})", std::nullopt},
        {"a request, not a notification", R"({"id":3,"method":"notifications/cancelled","params":{"requestId":7}})",
         std::nullopt},
        {"the name in another method's text",
         R"({"id":3,"method":"tools/call","params":{"name":"notifications/cancelled","requestId":7}})", std::nullopt},
        {"another notification", R"({"method":"notifications/progress","params":{"requestId":7}})", std::nullopt},
        {"not json", "notifications/cancelled", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cancelledRequest(c.line), c.id);
    }
}

// For initialize, clientInfo.title wins when it is a string, even an empty one. A title of another
// type falls back to clientInfo.name, and the name is returned as written. Other methods, a
// clientInfo that is not an object, or no names at all give none.
TEST(BridgeMessages, InitializeClientName) {
    constexpr struct {
        std::string_view name, line;
        std::optional<std::string_view> client;
    } kCases[] = {
        {"name", R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})", "claude-code"},
        {"title wins", R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"n","title":"Claude Code"}}})",
         "Claude Code"},
        {"title not a string", R"({"method":"initialize","params":{"clientInfo":{"name":"n","title":3}}})", "n"},
        {"empty title", R"({"method":"initialize","params":{"clientInfo":{"name":"n","title":""}}})", ""},
        {"no names", R"({"method":"initialize","params":{"clientInfo":{}}})", std::nullopt},
        {"clientInfo not an object", R"({"method":"initialize","params":{"clientInfo":"x"}})", std::nullopt},
        {"no params", R"({"method":"initialize"})", std::nullopt},
        {"other method", R"({"method":"ping","params":{"clientInfo":{"name":"n"}}})", std::nullopt},
        {"not json", "initialize", std::nullopt},
        {"a name that is a data URL", R"({"method":"initialize","params":{"clientInfo":{"name":"data:,Code"}}})", "data:,Code"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(initializeClientName(c.line), c.client);
    }
}

// The version is taken only when the whole reply parses as one object. Escapes in keys and values
// are decoded, and the last duplicate key wins at both levels. A protocolVersion nested deeper
// does not count, so in "after a deeper one" x's v0 is passed over and v1 is taken. A number
// beyond a double or trailing text gives none.
TEST(BridgeMessages, ProtocolVersion) {
    constexpr struct {
        std::string_view name, reply;
        std::optional<std::string_view> version;
    } kCases[] = {
        {"initialize result", R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})", "2025-06-18"},
        {"not a string", R"({"result":{"protocolVersion":2025}})", std::nullopt},
        {"no result", R"({"error":{"code":1,"message":"x"},"protocolVersion":"2025-06-18"})", std::nullopt},
        {"not json", "oops", std::nullopt},
        {"key written with an escape", R"({"result":{"protocol\u0056ersion":"v1"}})", "v1"},
        {"escaped value", R"({"result":{"protocolVersion":"v\u0031"}})", "v1"},
        {"the last result counts", R"({"result":{"protocolVersion":"v1"},"result":{}})", std::nullopt},
        {"the last version counts", R"({"result":{"protocolVersion":"v1","protocolVersion":2}})", std::nullopt},
        {"deeper down it is no version", R"({"result":{"x":{"protocolVersion":"v1"}},"id":1})", std::nullopt},
        {"after a deeper one", R"({"result":{"x":{"protocolVersion":"v0"},"protocolVersion":"v1"}})", "v1"},
        {"a number beyond a double", R"({"result":{"protocolVersion":"v1"},"n":1e400})", std::nullopt},
        {"text after the object", R"({"result":{"protocolVersion":"v1"}} x)", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(protocolVersion(c.reply), c.version);
    }
}

// What the bridge relays as a message is what parseJSON reads as an object.
TEST(BridgeMessages, IsJSONObject) {
    // kMaxJSONDepth + 1 nested arrays, placed inside an object below, reach kMaxJSONDepth + 2
    // levels.
    const std::string deep = std::string(mcp::kMaxJSONDepth + 1, '[') + std::string(mcp::kMaxJSONDepth + 1, ']');
    const struct {
        std::string_view name;
        std::string text;
        bool object;
    } kCases[] = {
        {"object", R"({"id":1,"result":{}})", true},
        {"blanks around", " \n{}\r\n", true},
        {"array", "[1,2]", false},
        {"string", R"("{}")", false},
        {"empty", "", false},
        {"html", "<html></html>", false},
        {"cut short", R"({"id":1,"result":{)", false},
        {"two objects", "{}{}", false},
        {"a number beyond a double", R"({"n":-1e400})", false},
        {"bytes that are no UTF-8", "{\"s\":\"\xff\"}", false},
        {"nested too deeply", R"({"a":)" + deep + "}", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isJSONObject(c.text), c.object);
        // The same text goes through parseJSON, where a DecodingError counts as no object, so the
        // two readers must agree case by case.
        bool parsed = false;
        try {
            parsed = mcp::parseJSON(c.text).objectValue() != nullptr;
        } catch (const mcp::DecodingError&) {
        }
        EXPECT_EQ(parsed, c.object) << "parseJSON agrees";
    }
}

// Every byte but an ASCII letter or digit becomes %XX in upper-case hex, so '-', '_', '.' and '~'
// are encoded too. A multi-byte UTF-8 character gives one escape per byte: 'ë' is two bytes,
// %C3%AB.
TEST(BridgeMessages, ClientNameIsEncodedToASCII) {
    constexpr struct {
        std::string_view name, client, header;
    } kCases[] = {
        {"blank", "Claude Code", "Claude%20Code"},
        {"letters and digits stay", "Cursor42", "Cursor42"},
        {"punctuation", "a-b_c.d~e+f/g", "a%2Db%5Fc%2Ed%7Ee%2Bf%2Fg"},
        {"percent", "100%", "100%25"},
        {"accented letter", "Zoë", "Zo%C3%AB"},
        {"CJK", "克劳德", "%E5%85%8B%E5%8A%B3%E5%BE%B7"},
        {"line break", "a\r\nb", "a%0D%0Ab"},
        {"empty", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeClientName(c.client), c.header);
    }
}

// A body already on one line passes unchanged, even when it is not JSON. A body over lines is
// rewritten compact, with escapes such as \/ undone and numbers such as 1E2 kept as written, or
// dropped when it isn't JSON. An error whose top-level id is null takes the request line's id
// unless that id is absent or null. In "the last id counts", id 5 then null leaves null, so 3 is
// put in once.
TEST(BridgeMessages, ReplyLine) {
    const auto one = mcp::Value(3);
    const auto text = mcp::Value("r-9");
    const auto null = mcp::Value(nullptr);
    const struct {
        std::string_view name, body;
        const mcp::Value* lineID;
        std::optional<std::string_view> line;
    } kCases[] = {
        {"compact body unchanged", R"({"jsonrpc":"2.0","id":3,"result":{"a":1.0}})", &one,
         R"({"jsonrpc":"2.0","id":3,"result":{"a":1.0}})"},
        {"pretty body made compact", "{\n  \"id\" : 3,\n  \"result\" : { \"u\" : \"a\\/b\", \"n\" : 1E2 }\n}", &one,
         R"({"id":3,"result":{"u":"a/b","n":1E2}})"},
        {"no json over lines", "not\njson", &one, std::nullopt},
        {"no json on one line kept", "not json", &one, "not json"},
        {"error with null id gets the line's id",
         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: no"},"id":null})", &one,
         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: no"},"id":3})"},
        {"string id put in", R"({"error":{"code":1,"message":"m"},"id":null})", &text,
         R"({"error":{"code":1,"message":"m"},"id":"r-9"})"},
        {"pretty error gets it too", "{\n \"error\" : {\"code\":1,\"message\":\"m\"},\n \"id\" : null\n}", &one,
         R"({"error":{"code":1,"message":"m"},"id":3})"},
        {"line without id", R"({"error":{"code":1,"message":"m"},"id":null})", nullptr,
         R"({"error":{"code":1,"message":"m"},"id":null})"},
        {"line with null id", R"({"error":{"code":1,"message":"m"},"id":null})", &null,
         R"({"error":{"code":1,"message":"m"},"id":null})"},
        {"error with its own id", R"({"error":{"code":1,"message":"m"},"id":5})", &one,
         R"({"error":{"code":1,"message":"m"},"id":5})"},
        {"result with null id untouched", R"({"result":{},"id":null})", &one, R"({"result":{},"id":null})"},
        {"the last id counts", R"({"error":{"code":1,"message":"m"},"id":5,"id":null})", &one,
         R"({"error":{"code":1,"message":"m"},"id":3})"},
        {"an id in the error is not the reply's", R"({"error":{"code":1,"message":"m","id":null},"id":5})", &one,
         R"({"error":{"code":1,"message":"m","id":null},"id":5})"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A null pointer in the table stands for a request line that had no id.
        const auto id = c.lineID ? std::optional<mcp::Value>(*c.lineID) : std::nullopt;
        EXPECT_EQ(replyLine(c.body, id), c.line);
    }
}

// An answer over lines that holds more values than a message read may can't be made compact:
// written as it stands, it would reach the client as several broken messages.
TEST(BridgeMessages, AReplyOverLinesThatCantBeMadeOneLineGivesNone) {
    // Counting the object, its id and the array, the body holds kMaxJSONValues + 2 values, with a
    // line break inside it.
    std::string values = "0";
    for (std::size_t i = 1; i < mcp::kMaxJSONValues; ++i) values += ",0";
    const std::string body = "{\"id\":3,\n\"result\":[" + values + "]}";
    EXPECT_TRUE(RelayedReply(body).isJSONObject());
    // The reply is dropped rather than written across lines, while the same values on one line are
    // relayed unchanged below.
    EXPECT_FALSE(replyLine(body, mcp::Value(3))) << "a line of its own";
    const std::string oneLine = "{\"id\":3,\"result\":[" + values + "]}";
    EXPECT_TRUE(replyLine(oneLine, mcp::Value(3)) == oneLine) << "on one line it passes as it stands";
}

// Each case checks error code -32000 under the given id (number, null or string), with the reason
// appended to a fixed message.
TEST(BridgeMessages, UnreachableLine) {
    EXPECT_EQ(unreachableLine(mcp::Value(7), "Could not connect."),
              R"({"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":"Vantor MCP isn't reachable: Could not connect."}})");
    EXPECT_EQ(unreachableLine(mcp::Value(nullptr), "x"),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Vantor MCP isn't reachable: x"}})");
    EXPECT_EQ(unreachableLine(mcp::Value("a/b"), "x"),
              R"({"jsonrpc":"2.0","id":"a/b","error":{"code":-32000,"message":"Vantor MCP isn't reachable: x"}})");
}

TEST(BridgeMessages, LineRole) {
    constexpr struct {
        std::string_view line;
        LineRole want;
    } kCases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", LineRole::request},
        {R"({"id":"a","method":"x"})", LineRole::request},
        {R"({"id":null,"method":"x"})", LineRole::request},
        {R"({"id":2.0,"method":"x"})", LineRole::request},
        {R"({"method":"notifications/initialized"})", LineRole::noReply},
        {R"({"id":3,"result":{}})", LineRole::noReply},
        {R"({"id":[1],"method":"x"})", LineRole::badID},
        {R"({"id":{},"method":"x"})", LineRole::badID},
        {R"({"id":false,"method":"x"})", LineRole::badID},
        {R"({"id":1.5,"method":"x"})", LineRole::badID},
        {R"({"id":[1],"result":{}})", LineRole::badID},
        {R"([{"id":1,"method":"x"}])", LineRole::other},
        {"not json", LineRole::other},
        {R"("text")", LineRole::other},
    };
    for (const auto& c : kCases) EXPECT_EQ(lineRole(c.line), c.want) << c.line;

    // A text that is a data URL with stray '%' signs is read as any other text.
    const std::string look = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"look","arguments":{"reason":"data:,)" +
                             std::string(200, 'a') + std::string(186, '%') + R"("}}})";
    // The reason text holds a data: prefix, 200 letters and 186 '%' signs. It is read as plain
    // string content, so the line stays a request and sentRequest still gives id 7.
    EXPECT_EQ(lineRole(look), LineRole::request);
    EXPECT_EQ(sentRequest(look), mcp::ID(7));
}

// An Invalid Request error (-32600) names the message's size and the limit, both in bytes.
TEST(BridgeMessages, TooLargeLine) {
    EXPECT_EQ(tooLargeLine(mcp::Value(9), 10485760, 4194304),
              R"({"jsonrpc":"2.0","id":9,"error":{"code":-32600,"message":"Invalid Request: The message is too large: 10485760 bytes, and Vantor MCP takes at most 4194304."}})");
}

}  // namespace
}  // namespace app
