/*
 * Tests the tools/list and tools/call message types: how their parameters and results read from
 * JSON and write back. readAndWrite returns either the rewritten JSON or an "error: ..." text
 * naming the failure kind and the path where it occurred. Written output follows each type's own
 * member order rather than the input's, unknown members are dropped, and null optional members
 * vanish. Further tests cover the request envelopes built on these methods, structured content
 * checked when a result is made, and results decoded from a Value they take apart instead of
 * copying its strings.
 */
#include "mcp/catalogue/tool_methods.hpp"

#include "mcp/json/json.hpp"
#include "mcp/protocol/envelopes.hpp"
#include "tests/mcp/read_and_write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace mcp {
namespace {

using testing::readAndWrite;

// Compile-time checks: ListTools parameters may be left out of a request and CallTool's may not;
// the envelope cases below rely on this difference.
static_assert(Method<ListTools> && Method<CallTool> && Notification<ToolListChangedNotification>);
static_assert(NotRequired<ListTools::Parameters> && !NotRequired<CallTool::Parameters>);

TEST(ListTools, ParametersAndResult) {
    EXPECT_EQ(readAndWrite<ListTools::Parameters>("{}"), "{}");
    // The unknown member "x" is dropped on the way through, and a null cursor reads as absent, so
    // nothing is written for it.
    EXPECT_EQ(readAndWrite<ListTools::Parameters>(R"({"cursor":"c2","x":1})"), R"({"cursor":"c2"})");
    EXPECT_EQ(readAndWrite<ListTools::Parameters>(R"({"cursor":null})"), "{}");

    // In the second case the members come out as tools, nextCursor, _meta whatever order they
    // arrived in, and the tool gains "description":null. A null nextCursor is dropped, and errors
    // carry the path to the missing member, as tools[0].
    const struct {
        std::string_view in, out;
    } kResults[] = {
        {R"({"tools":[]})", R"({"tools":[]})"},
        {R"({"_meta":{"a":1},"nextCursor":"n","tools":[{"name":"t","inputSchema":{}}]})",
         R"({"tools":[{"name":"t","description":null,"inputSchema":{}}],"nextCursor":"n","_meta":{"a":1}})"},
        {R"({"tools":[],"nextCursor":null})", R"({"tools":[]})"},
        {R"({"nextCursor":"n"})", R"(error: keyNotFound: No value associated with key "tools")"},
        {R"({"tools":[{"name":"t"}]})", R"(error: keyNotFound at tools[0]: No value associated with key "inputSchema")"},
    };
    for (const auto& c : kResults) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(readAndWrite<ListTools::Result>(c.in), c.out);
    }
}

// Written order is _meta, name, arguments; null arguments vanish, and a data-URL string argument
// is written back unchanged as a string.
TEST(CallTool, Parameters) {
    const struct {
        std::string_view in, out;
    } kCases[] = {
        {R"({"name":"look"})", R"({"name":"look"})"},
        {R"({"arguments":{"reason":"r"},"name":"look","_meta":{"progressToken":1}})",
         R"({"_meta":{"progressToken":1},"name":"look","arguments":{"reason":"r"}})"},
        {R"({"name":"look","arguments":null})", R"({"name":"look"})"},
        {R"({"name":"look","arguments":{"image":"data:,Hello%2C%20World"}})",
         R"({"name":"look","arguments":{"image":"data:,Hello%2C%20World"}})"},
        {R"({"arguments":{}})", R"(error: keyNotFound: No value associated with key "name")"},
        {R"({"name":"look","arguments":[1]})", "error: typeMismatch at arguments: Expected an object but found an array"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(readAndWrite<CallTool::Parameters>(c.in), c.out);
    }
}

TEST(CallTool, AnArgumentHoldingADataURLReadsAsBytes) {
    // A string argument in data-URL form can also be read as a data value: the test expects the
    // bytes "Hi" and the mime type taken from before ";base64".
    const auto params = decodeJSON<CallTool::Parameters>(R"({"name":"n","arguments":{"file":"data:text/plain;base64,SGk="}})");
    const auto* data = params.arguments->find("file")->dataValue();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes(), "Hi");
    EXPECT_EQ(data->mimeType(), "text/plain");
}

// A null isError is dropped but false is kept. structuredContent may be any JSON value, an array
// included, and an unknown content type fails at its own path, content[1].type.
TEST(CallTool, Result) {
    const struct {
        std::string_view in, out;
    } kCases[] = {
        {R"({"content":[]})", R"({"content":[]})"},
        {R"({"content":[],"isError":null})", R"({"content":[]})"},
        {R"({"content":[],"isError":false})", R"({"content":[],"isError":false})"},
        {R"({"_meta":{},"isError":true,"structuredContent":{"ok":false},"content":[{"type":"text","text":"No."}]})",
         R"({"content":[{"type":"text","text":"No."}],"structuredContent":{"ok":false},"isError":true,"_meta":{}})"},
        {R"({"content":[],"structuredContent":[1,"a"]})", R"({"content":[],"structuredContent":[1,"a"]})"},
        {R"({"isError":true})", R"(error: keyNotFound: No value associated with key "content")"},
        {R"({"content":[{"type":"text","text":"a"},{"type":"video"}]})", "error: dataCorrupted at content[1].type: Unknown tool content type"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(readAndWrite<CallTool::Result>(c.in), c.out);
    }
}

TEST(CallTool, ResultWithStructuredContentOfAnyCodableType) {
    // withStructuredContent takes any encodable value, here Tool::Annotations, and stores its
    // encoding as structuredContent; only the field that was set appears.
    const auto result = CallTool::Result::withStructuredContent({Tool::Content::text("ok")},
                                                                Tool::Annotations{.readOnlyHint = true}, false);
    EXPECT_EQ(encodeJSON(result),
              R"({"content":[{"type":"text","text":"ok"}],"structuredContent":{"readOnlyHint":true},"isError":false})");
}

TEST(CallTool, StructuredContentThatCantBeWrittenFailsWhereTheResultIsMade) {
    const double kUnwritable[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    for (const double number : kUnwritable) {
        SCOPED_TRACE(number);
        // Deep inside the value, where only a walk of the whole value finds it.
        const std::vector<std::vector<double>> structured{{1.0}, {2.0, number}};
        // withStructuredContent itself must throw, so a bad number never reaches a result that
        // would fail only later when written.
        try {
            (void)CallTool::Result::withStructuredContent({}, structured);
            ADD_FAILURE() << "a result holding " << number << " was made";
        } catch (const EncodingError& error) {
            // The writer's own refusal, word for word.
            try {
                (void)writeJSON(Value(number));
                ADD_FAILURE() << "the writer wrote " << number;
            } catch (const EncodingError& written) {
                EXPECT_STREQ(error.what(), written.what());
            }
        }
    }
    // Negative zero and 1e300 are finite, so they are accepted.
    EXPECT_NO_THROW((void)CallTool::Result::withStructuredContent({}, std::vector<double>{1.5, -0.0, 1e300}));
}

TEST(ToolMethods, Envelopes) {
    // list and call are plain function pointers to readAndWrite instances, so one table can hold
    // both request types.
    constexpr auto list = readAndWrite<Request<ListTools>>;
    constexpr auto call = readAndWrite<Request<CallTool>>;
    const struct {
        std::string_view name;
        std::string (*read)(std::string_view);
        // Missing or null params become {} for tools/list, whose parameters are NotRequired, but
        // fail for tools/call. Params present without a name give a generic "Invalid params field"
        // rather than the inner keyNotFound.
        std::string_view in, out;
    } kCases[] = {
        {"tools/list without params", list, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
         R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"},
        {"tools/list with null params", list, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":null})",
         R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"},
        {"tools/list with params of the wrong kind", list, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":5})",
         "error: typeMismatch at params: Expected an object but found a number"},
        {"tools/call without params", call, R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})",
         "error: dataCorrupted: Missing required params field"},
        {"tools/call with null params", call, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null})",
         "error: dataCorrupted: Missing required params field"},
        {"tools/call without a name", call, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{}}})",
         "error: dataCorrupted: Invalid params field"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.in), c.out);
    }
    // The notification is written with no id and no params member.
    EXPECT_EQ(encodeJSON(makeMessage<ToolListChangedNotification>()),
              R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
}

}  // namespace
}  // namespace mcp

namespace mcp {
namespace {

// A result read from a value it may take keeps the value's own strings rather than copies of
// them, reads as the same result a copy would, and leaves the value null. The client reads
// every answer so, and a big answer is then never held twice. (A small element of a list is
// made anew instead, together with the others around it: the tool here holds a long word.)
TEST(ToolResults, ReadFromAValueTheyTakeApart) {
    const std::string name(40, 'n');
    const std::string word(8000, 'w');
    const std::string text(40, 't');

    Value tools = parseJSON(R"({"tools":[{"name":")" + name + R"(","inputSchema":{"enum":[")" + word +
                            R"("]}}],"nextCursor":"c"})");
    // Decoding from an lvalue leaves tools intact, so the byte pointers taken next still point
    // into tools' own strings.
    const auto copied = decode<ListTools::Result>(tools);
    const auto& tool = (*tools.objectValue()->find("tools")->arrayValue())[0];
    const char* nameBytes = tool.objectValue()->find("name")->stringValue()->data();
    const char* wordBytes = (*tool.objectValue()->find("inputSchema")->objectValue()->find("enum")->arrayValue())[0]
                                .stringValue()
                                ->data();
    // Decoding from an rvalue must give the same result as the copy, leave tools null, and reuse
    // the buffers of the name and of the 8000-character enum word.
    const auto taken = decode<ListTools::Result>(std::move(tools));
    EXPECT_EQ(taken, copied);
    EXPECT_TRUE(tools.isNull());
    ASSERT_EQ(taken.tools.size(), 1u);
    EXPECT_EQ(taken.tools[0].name.data(), nameBytes);
    const auto& enumeration = *taken.tools[0].inputSchema.objectValue()->find("enum")->arrayValue();
    EXPECT_EQ(enumeration[0].stringValue()->data(), wordBytes);

    Value call = parseJSON(R"({"content":[{"type":"text","text":")" + text + R"("}],"structuredContent":{"a":")" + word +
                           R"("},"isError":false})");
    // The same check for CallTool: the long string inside structuredContent is moved into the
    // result rather than copied.
    const auto copiedCall = decode<CallTool::Result>(call);
    const char* structuredBytes = call.objectValue()->find("structuredContent")->objectValue()->find("a")->stringValue()->data();
    const auto takenCall = decode<CallTool::Result>(std::move(call));
    EXPECT_EQ(takenCall, copiedCall);
    EXPECT_TRUE(call.isNull());
    EXPECT_EQ(takenCall.structuredContent->objectValue()->find("a")->stringValue()->data(), structuredBytes);
}

}  // namespace
}  // namespace mcp
