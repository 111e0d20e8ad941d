/*
 * Checks how a transport tracks which posted requests still await an answer. AwaitedResponses is
 * built from the request ids that OutgoingMessage::outlineOf finds in the posted text.
 * strikeAnswered then removes an id only when AnswerReading::read yields an answer the client can
 * read, with a matching id and type. unanswered builds the failure text from whatever ids remain.
 * AnswerReading::read is also checked to parse each message exactly once. It keeps the parsed
 * value when the shape is known, and otherwise keeps the original text.
 */
#include "mcp/http/client/awaited_responses.hpp"

#include "mcp/json/json.hpp"
#include "mcp/transport/outgoing_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mcp {
namespace {

// Gives depth opening brackets followed by depth closing ones, so nested(2) is "[[]]". The cases
// use 600 as deeper than the client reads and 100 as still readable.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a transport awaits for `posted`, sent as text alone.
AwaitedResponses awaitedFor(std::string_view posted) {
    // Only requests with a non-null id yield ids here: per the cases below, notifications,
    // responses, a null id and non-JSON bytes await nothing.
    return AwaitedResponses(OutgoingMessage::outlineOf(posted).requestIDs);
}

// Takes the message by value so it can be moved into read, which may keep or replace it.
void strike(AwaitedResponses& awaited, std::string message) {
    awaited.strikeAnswered(AnswerReading::read(std::move(message)));
}

// The array alone holds kMaxJSONValues elements, and the enclosing object adds more, so the
// reading exceeds the value limit. Even so, id 4 is recovered and struck, and the message becomes
// an error response instead of unreadable text.
TEST(AwaitedResponses, AnAnswerTooBigToReadGoesOnAsTheErrorThatNamesTheLimit) {
    std::string answer = R"({"jsonrpc":"2.0","id":4,"result":[0)";
    for (std::size_t i = 1; i < kMaxJSONValues; ++i) answer += ",0";
    answer += "]}";
    auto awaited = awaitedFor(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    auto reading = AnswerReading::read(std::move(answer));
    awaited.strikeAnswered(reading);
    EXPECT_TRUE(awaited.empty());
    // holdsText false means read replaced the text with a decoded value, so the client decodes it
    // directly without parsing again.
    ASSERT_FALSE(reading.message.holdsText()) << "the client is not to read the text again";
    const auto response = decode<Response<AnyMethod>>(std::move(reading.message).value());
    EXPECT_EQ(response.id, ID(4));
    ASSERT_NE(response.error(), nullptr);
    EXPECT_EQ(response.error()->detail(), std::string("Response too large: ") + JSONValueLimitError().what());
}

TEST(AwaitedResponses, AwaitsTheRequestsOfAMessageUntilAnswersTheClientCanReadGoBy) {
    struct Case {
        std::string_view name;
        std::string_view posted;
        std::vector<std::string> seen;
        bool wantEmpty;
    };
    // Ids match by JSON type as well as value: 1 and "1" differ. Only a response strikes; a server
    // request reusing id 1 does not. A batch answer with one bad element is dropped whole, so its
    // valid element strikes nothing.
    const Case kCases[] = {
        {"a result answers", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {R"({"jsonrpc":"2.0","id":1,"result":{}})"}, true},
        {"an error answers", R"({"id":"a","method":"x"})",
         {R"({"jsonrpc":"2.0","id":"a","error":{"code":-1,"message":"no"}})"}, true},
        {"nothing seen", R"({"id":1,"method":"ping"})", {}, false},
        {"another id", R"({"id":1,"method":"ping"})", {R"({"jsonrpc":"2.0","id":2,"result":{}})"}, false},
        {"the same number as text", R"({"id":1,"method":"ping"})", {R"({"jsonrpc":"2.0","id":"1","result":{}})"}, false},
        {"the server's own request with that id", R"({"id":1,"method":"tools/call"})",
         {R"({"jsonrpc":"2.0","id":1,"method":"elicitation/create","params":{}})"}, false},
        {"a notification", R"({"id":1,"method":"ping"})", {R"({"jsonrpc":"2.0","method":"notifications/progress"})"},
         false},
        {"not JSON", R"({"id":1,"method":"ping"})", {R"({"id":1,"res)"}, false},
        {"no JSON-RPC version", R"({"id":1,"method":"ping"})", {R"({"id":1,"result":{}})"}, false},
        {"invalid UTF-8", R"({"id":1,"method":"ping"})", {"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"a\":\"\xff\"}}"},
         false},
        {"a raw NUL", R"({"id":1,"method":"ping"})",
         {std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"a\":\"\0\"}}", 43)}, false},
        {"nesting deeper than the client reads", R"({"id":1,"method":"ping"})",
         {R"({"jsonrpc":"2.0","id":1,"result":{"a":)" + nested(600) + "}}"}, false},
        {"nesting the client still reads", R"({"id":1,"method":"ping"})",
         {R"({"jsonrpc":"2.0","id":1,"result":{"a":)" + nested(100) + "}}"}, true},
        {"a notification awaits nothing", R"({"method":"notifications/initialized"})", {}, true},
        {"a response awaits nothing", R"({"id":5,"result":{}})", {}, true},
        {"a null id awaits nothing", R"({"id":null,"method":"ping"})", {}, true},
        {"bytes that are not JSON await nothing", "empty", {}, true},
        {"a batch, both answered in one array", R"([{"id":1,"method":"a"},{"id":2,"method":"b"},{"method":"n"}])",
         {R"([{"jsonrpc":"2.0","id":2,"result":{}},{"jsonrpc":"2.0","id":1,"result":{}}])"}, true},
        {"a batch, answered one by one", R"([{"id":1,"method":"a"},{"id":2,"method":"b"}])",
         {R"({"jsonrpc":"2.0","id":1,"result":{}})", R"({"jsonrpc":"2.0","id":2,"result":{}})"}, true},
        {"a batch, half answered", R"([{"id":1,"method":"a"},{"id":2,"method":"b"}])",
         {R"({"jsonrpc":"2.0","id":1,"result":{}})"}, false},
        {"a batch answer the client drops whole for one bad element", R"([{"id":1,"method":"a"}])",
         {R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","method":"n"}])"}, false},
    };
    // Each case starts from a fresh AwaitedResponses built from its own posted text, so no strike
    // carries over between rows.
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        auto awaited = awaitedFor(test.posted);
        for (const auto& message : test.seen) strike(awaited, message);
        EXPECT_EQ(awaited.empty(), test.wantEmpty);
    }
}

TEST(AwaitedResponses, TheFailureNamesTheRequestsStillAwaitedAndWhatWasDropped) {
    // With ids 1 and "b" both open, the detail lists them joined by ", " under the plural
    // "requests". After 1 is answered and b's answer is dropped as unreadable, only b remains,
    // named in the singular, and a note records the dropped message.
    AwaitedResponses awaited({ID(1), ID("b")});
    EXPECT_EQ(awaited.unanswered("it ended").detail(), "No response to requests 1, b: it ended");
    strike(awaited, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    strike(awaited, "{\"jsonrpc\":\"2.0\",\"id\":\"b\",\"result\":\"\xc0\"}");
    EXPECT_EQ(awaited.unanswered("it ended").detail(),
              "No response to request b: it ended (a message that could not be read was dropped)");
}

// Each message must cost exactly one JSON parse. When the shape is known, the parsed value is
// handed on; otherwise the text stays as it came.
TEST(AwaitedResponses, AMessageIsReadOnceAndHandedOnAsTheValueReadWhenTheClientKnowsItsShape) {
    const struct {
        std::string_view name;
        std::string message;
        bool wantValue;
    } kCases[] = {
        {"a response", R"({ "jsonrpc": "2.0", "id": 1, "result": {} })", true},
        {"a batch of responses", R"([{"jsonrpc":"2.0","id":1,"result":{}}])", true},
        {"a request of the server", R"({"jsonrpc":"2.0","id":1,"method":"roots/list"})", true},
        {"a notification", R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})", true},
        {"no known shape", R"({ "jsonrpc": "2.0" })", false},
        {"not JSON", R"({"id":1,"res)", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // jsonReadCount is read before and after, so the difference counts the parses that this
        // one read performs.
        const auto before = jsonReadCount();
        auto reading = AnswerReading::read(c.message);
        EXPECT_EQ(jsonReadCount() - before, 1u);
        EXPECT_EQ(reading.shape.has_value(), c.wantValue);
        EXPECT_EQ(reading.message.holdsText(), !c.wantValue);
        if (!c.wantValue) {
            // The unknown-shape case keeps its spaces byte for byte, which shows the text is not
            // re-serialized.
            EXPECT_EQ(reading.message.text(), c.message) << "kept as it came, for the client's log";
        }
    }
}

}  // namespace
}  // namespace mcp
