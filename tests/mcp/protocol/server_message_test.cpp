/*
 * Tests how a client reads what a server sends it. readServerMessage takes raw bytes and yields
 * the first of batch, response, request or notification that fits, or nothing.
 * readParsedServerMessage, readServerMessageOutline and takeServerMessage must all agree on that
 * shape: the outline leaves its input untouched and carries no contents, while taking moves the
 * payloads out of the input. Messages that can't be read, because they are too big, too deep or of
 * no shape, become an error answer addressed to the request id they name. A batch keeps its order.
 */
#include "mcp/protocol/server_message.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {
namespace {

// The enumerators after none must follow the order of ServerMessage's alternatives, because
// shapeOf maps alternative index i to enumerator i + 1.
enum class Shape { none, batch, response, request, notification };

Shape shapeOf(std::string_view bytes) {
    const auto message = readServerMessage(bytes);
    if (!message) return Shape::none;
    // For example, a batch is alternative 0 and becomes Shape::batch, which is 1; a failed read
    // stays Shape::none, which is 0.
    return static_cast<Shape>(message->index() + 1);
}

// The rows show the order of precedence. An empty array is still a batch. A batch holding anything
// but responses is refused as a whole. A null-id error fits no shape. A result beside a method
// reads as a response, not a request. A method with a null id reads as a notification.
TEST(ServerMessage, ReadsTheFirstShapeThatFits) {
    constexpr struct {
        std::string_view name, bytes;
        Shape want;
    } kCases[] = {
        {"empty array", "[]", Shape::batch},
        {"batch of a result and an error",
         R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":"b","error":{"code":-32603,"message":"x"}}])",
         Shape::batch},
        {"batch holding a notification", R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","method":"m"}])",
         Shape::none},
        {"batch holding a null-id error", R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}}])",
         Shape::none},
        {"result", R"({"jsonrpc":"2.0","id":"a","result":{"x":1}})", Shape::response},
        {"error with an id", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found"}})",
         Shape::response},
        {"error with a null id", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
         Shape::none},
        {"result beside a method", R"({"jsonrpc":"2.0","id":1,"method":"m","result":{}})", Shape::response},
        {"request", R"({"jsonrpc":"2.0","id":"x","method":"roots/list"})", Shape::request},
        {"request with params", R"({"jsonrpc":"2.0","id":2,"method":"m","params":{"a":[1]}})", Shape::request},
        {"method with a null id reads as a notification", R"({"jsonrpc":"2.0","id":null,"method":"m"})",
         Shape::notification},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})", Shape::notification},
        {"wrong version", R"({"jsonrpc":"1.0","id":1,"result":{}})", Shape::none},
        {"object of nothing known", R"({"jsonrpc":"2.0","id":1})", Shape::none},
        {"not json", "{", Shape::none},
        {"invalid UTF-8", "\xff", Shape::none},
        {"a string", R"("hello")", Shape::none},
    };
    for (const auto& row : kCases) {
        // Names the failing row in gtest's output, since every row runs in this one test.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shapeOf(row.bytes), row.want);
    }
}

// What a shape carries, in order: each result of a batch or response (null for an error),
// or the params of a request or notification.
std::vector<Value> payloadsOf(const ServerMessage& message) {
    // An error response has no result, so it adds a null Value; this keeps one payload per batch
    // item, in order.
    const auto resultOf = [](const Response<AnyMethod>& response) {
        return response.result() != nullptr ? *response.result() : Value();
    };
    std::vector<Value> payloads;
    if (const auto* batch = std::get_if<BatchResponse>(&message)) {
        for (const auto& response : *batch) payloads.push_back(resultOf(response));
    } else if (const auto* response = std::get_if<Response<AnyMethod>>(&message)) {
        payloads.push_back(resultOf(*response));
    } else if (const auto* request = std::get_if<Request<AnyMethod>>(&message)) {
        payloads.push_back(request->params);
    } else {
        // Reaching here means the message is none of the first three alternatives; std::get throws
        // if it is not a notification either.
        payloads.push_back(std::get<Message<AnyNotification>>(message).params);
    }
    return payloads;
}

// Copying, outlining and taking must each find the same shape for the same parsed value. The rows
// include a wrong version and a null-id error, so the no-shape path is checked as well as the
// shaped ones.
TEST(ServerMessage, TakingOrOutliningReadsAsCopyingDoes) {
    constexpr std::string_view kCases[] = {
        R"([{"jsonrpc":"2.0","id":1,"result":[1,2]},{"jsonrpc":"2.0","id":"b","error":{"code":-32603,"message":"x"}}])",
        R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","method":"m","params":{"a":1}}])",
        R"({"jsonrpc":"2.0","id":"a","result":{"x":[1,{"y":null}]}})",
        R"({"jsonrpc":"2.0","id":"a","result":null,"error":{"code":-32601,"message":"Method not found"}})",
        R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","result":"r","params":"p"})",
        R"({"jsonrpc":"2.0","id":2,"method":"m","params":{"a":[1]}})",
        R"({"jsonrpc":"2.0","id":2,"method":"m","params":null})",
        R"({"jsonrpc":"2.0","method":"notifications/message","params":[true]})",
        R"({"jsonrpc":"1.0","id":1,"result":{"kept":true}})",
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"},"result":null,"params":7})",
    };
    for (const auto text : kCases) {
        SCOPED_TRACE(text);
        const Value original = parseJSON(text);
        // Reading from a const copy serves as the reference the other two readers are compared
        // against.
        const auto copied = readParsedServerMessage(original);

        // The outline is read from its own copy so that any change it made to its input would show
        // against original.
        Value outlined = original;
        const auto outline = readServerMessageOutline(outlined);
        EXPECT_EQ(outlined, original) << "the outline leaves the message as it was";
        ASSERT_EQ(outline.has_value(), copied.has_value());

        Value taken = original;
        // Taking may move parts out of taken, so the comparison below is only made when no shape
        // was found.
        const auto shape = takeServerMessage(taken);
        ASSERT_EQ(shape.has_value(), copied.has_value());
        if (!copied) {
            EXPECT_EQ(taken, original) << "a message of no shape is left whole";
            continue;
        }
        EXPECT_EQ(outline->index(), copied->index());
        // Equality here covers payloads too, so whatever taking moved out must match what copying
        // read.
        EXPECT_EQ(*shape, *copied);
        // An outline records the shape only: each payload it holds is null or an empty object,
        // whatever the message carried.
        for (const Value& payload : payloadsOf(*outline)) {
            EXPECT_TRUE(payload.isNull() || payload == Value(Value::Object{})) << payload;
        }
    }
}

// Taking leaves an empty object where the result was.
TEST(ServerMessage, TakingMovesWhatTheMessageCarriesOut) {
    Value message = parseJSON(R"({"jsonrpc":"2.0","id":1,"result":{"big":[1,2,3]}})");
    const auto shape = takeServerMessage(message);
    ASSERT_TRUE(shape);
    EXPECT_EQ(*std::get<Response<AnyMethod>>(*shape).result(), parseJSON(R"({"big":[1,2,3]})"));
    // The source still has a result key, now holding an empty object, so the big array was moved
    // out rather than copied.
    EXPECT_EQ(*message.objectValue()->find("result"), Value(Value::Object{})) << "moved out, not copied";
}

// answerTooBigToRead finds the id by scanning the text, since the value is too big to parse. Only
// a top-level id counts, and a later id overrides an earlier one even when that later id is
// unusable, as in the [3] row. Null ids, requests from the server, batches and truncated text get
// no answer.
TEST(ServerMessage, AnAnswerTooBigToReadIsAnErrorToTheRequestItNames) {
    const struct {
        std::string_view name, text;
        std::optional<ID> want;
    } kCases[] = {
        {"number id", R"({"jsonrpc":"2.0","id":7,"result":[0,0]})", ID(7)},
        {"string id after the result", R"({"result":{"id":1},"jsonrpc":"2.0","id":"a"})", ID("a")},
        {"the last id wins", R"({"id":1,"result":[],"id":2})", ID(2)},
        {"a later id of no use wins", R"({"id":1,"result":[],"id":[3]})", std::nullopt},
        {"nested ids only", R"({"jsonrpc":"2.0","result":{"id":1,"x":[{"id":2}]}})", std::nullopt},
        {"null id", R"({"jsonrpc":"2.0","id":null,"error":{}})", std::nullopt},
        {"a request from the server", R"({"jsonrpc":"2.0","id":3,"method":"sampling/createMessage","params":{}})",
         std::nullopt},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"result":{}}])", std::nullopt},
        {"cut short", R"({"jsonrpc":"2.0","id":1,"result":[0,)", std::nullopt},
    };
    // A default-constructed limit error supplies the what() text that the detail must end with.
    const JSONValueLimitError error;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto answer = answerTooBigToRead(c.text, error);
        ASSERT_EQ(answer.has_value(), c.want.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->id, c.want);
        ASSERT_NE(answer->error(), nullptr);
        // For example, the detail is "Response too large: " followed by error.what().
        EXPECT_EQ(answer->error()->detail(), std::string("Response too large: ") + error.what());
    }
}

// `depth` arrays, each the only element of the one around it.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An answer refused for its nesting was dropped, and its call waited for good. Its id is found
// at any depth, in one pass (100,000 levels would overflow the stack of a recursive reader).
TEST(ServerMessage, AnAnswerTooDeepToReadIsAnErrorToTheRequestItNames) {
    // 100,000 nested arrays; each row must still be refused by parseJSON so that a real
    // DecodingError can be handed to answerUnreadable.
    const std::string deep = nestedArrays(100'000);
    const struct {
        std::string name, text;
        std::optional<ID> want;
    } kCases[] = {
        {"id before", R"({"jsonrpc":"2.0","id":7,"result":)" + deep + "}", ID(7)},
        {"id after", R"({"jsonrpc":"2.0","result":{"a":)" + deep + R"(,"s":"}]\"{"},"id":"x"})", ID("x")},
        {"escaped key", R"({"\u0069d" : -3 , "result":)" + deep + "}", ID(-3)},
        {"the last id wins", R"({"id":1,"result":)" + deep + R"(,"id":"b"})", ID("b")},
        {"an id of no use", R"({"id":1.5,"result":)" + deep + "}", std::nullopt},
        {"an id inside the depth only", R"({"result":[{"id":1},)" + deep + "]}", std::nullopt},
        {"a request from the server", R"({"id":1,"method":"x","params":)" + deep + "}", std::nullopt},
        {"cut short", R"({"id":1,"result":)" + deep.substr(0, 50'000), std::nullopt},
        {"no object", "[" + deep + "]", std::nullopt},
        {"more after it", R"({"id":1,"result":[]} x)", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The error comes from a real parse of the same text, so the expected detail repeats
        // exactly what the parser reported.
        std::optional<DecodingError> error;
        try {
            (void)parseJSON(c.text);
        } catch (const DecodingError& refused) {
            error = refused;
        }
        // A precondition of the table: every text must fail to parse.
        ASSERT_TRUE(error);
        const auto answer = answerUnreadable(c.text, *error);
        ASSERT_EQ(answer.has_value(), c.want.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->id, c.want);
        ASSERT_NE(answer->error(), nullptr);
        // The detail is "Response could not be read: " followed by the parser's message.
        EXPECT_EQ(answer->error()->detail(), std::string("Response could not be read: ") + error->what());
    }
}

// A message with a request's id that was no answer to it was dropped, and the call waited.
TEST(ServerMessage, AMessageWithAnIDButNoShapeIsAnErrorToThatRequest) {
    // answerWithoutShape takes a message that parsed but fits no shape. It answers only when the
    // message is an object with a usable non-null id and no method. The reason is "Invalid
    // JSON-RPC version" when the version is wrong, and "Invalid response" otherwise.
    const struct {
        std::string_view name, text;
        std::optional<ID> want;
        std::string_view reason;
    } kCases[] = {
        {"neither result nor error", R"({"jsonrpc":"2.0","id":4})", ID(4), "Invalid response"},
        {"an error of no shape", R"({"jsonrpc":"2.0","id":"s","error":5})", ID("s"), "Invalid response"},
        {"another version", R"({"jsonrpc":"1.0","id":4,"result":{}})", ID(4), "Invalid JSON-RPC version"},
        {"null id", R"({"jsonrpc":"2.0","id":null})", std::nullopt, ""},
        {"an id of no use", R"({"jsonrpc":"2.0","id":[1]})", std::nullopt, ""},
        {"with a method", R"({"jsonrpc":"2.0","id":4,"method":7})", std::nullopt, ""},
        {"no object", R"([1])", std::nullopt, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Value message = parseJSON(c.text);
        // A precondition: each row must be a message that the shape reader refuses.
        ASSERT_FALSE(readParsedServerMessage(message));
        const auto answer = answerWithoutShape(message);
        ASSERT_EQ(answer.has_value(), c.want.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->id, c.want);
        ASSERT_NE(answer->error(), nullptr);
        EXPECT_EQ(answer->error()->detail(), c.reason);
    }
}

// Ids 2 then 1 come back in the order they were sent, not sorted by id.
TEST(ServerMessage, KeepsTheBatchInItsOrder) {
    const auto message =
        readServerMessage(R"([{"jsonrpc":"2.0","id":2,"result":{}},{"jsonrpc":"2.0","id":1,"result":{}}])");
    ASSERT_TRUE(message);
    const auto& batch = std::get<BatchResponse>(*message);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].id, ID(2));
    EXPECT_EQ(batch[1].id, ID(1));
}

}  // namespace
}  // namespace mcp
