#include "mcp/protocol/detail/envelope_scan.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The envelope of a message read from its text: by the parser for a message within the depth,
// and by the top-level walk for one too deep to read, which must tell the same.

namespace mcp::detail {
namespace {

// What an outline says, in one line: "id=7 method answer", or "none" when absent.
std::string describe(const std::optional<EnvelopeOutline>& outline) {
    if (!outline) return "none";
    std::string text = "id=" + (outline->id ? outline->id->description() : std::string("none"));
    if (outline->hasMethod) text += " method";
    if (outline->isAnswer) text += " answer";
    return text;
}

bool isJSON(const std::string& text) {
    try {
        (void)parseJSON(text);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// Strings are passed over by their quotes, so an escaped quote or backslash inside one must not
// end it; and one object is a message only when nothing but white space follows it.
TEST(EnvelopeScan, TheTopLevelWalkTellsWhatTheParserTells) {
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const struct {
        std::string name, text, want;
    } kCases[] = {
        {"an answer", R"({"jsonrpc":"2.0","id":7,"result":{}})", "id=7 answer"},
        {"a request", R"({"jsonrpc":"2.0","id":"r","method":"ping"})", "id=r method"},
        {"an escaped quote in a string before the id", R"({"s":"a\"}","id":7,"result":[]})", "id=7 answer"},
        {"an escaped backslash before a closing quote", R"({"s":"a\\","id":7,"result":[]})", "id=7 answer"},
        {"an escaped quote in a nested string", R"({"result":{"s":"}\"{"},"id":"x"})", "id=x answer"},
        {"an escaped quote in a nested string, too deep to read", R"({"result":[{"s":"]\"["},)" + deep + R"(],"id":"x"})",
         "id=x answer"},
        {"an escaped key", R"({"\u0069d" : -3 , "error":{}})", "id=-3 answer"},
        {"the last id wins", R"({"id":1,"result":{},"id":"b"})", "id=b answer"},
        {"an id of no use", R"({"id":1.5,"result":{}})", "id=none answer"},
        {"white space after the object", "{\"id\":1,\"result\":[]} \n", "id=1 answer"},
        {"text after the object", R"({"id":1,"result":[]} x)", "none"},
        {"a second object after it", R"({"id":1,"result":[]}{"id":2,"result":[]})", "none"},
        {"a closing brace too many", R"({"id":1,"result":[]}})", "none"},
        {"cut short", R"({"id":1,"result":[)", "none"},
        {"a string that doesn't end", R"({"id":1,"result":"}\"})", "none"},
        {"no object", "[1]", "none"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(scanEnvelopeTopLevel(c.text)), c.want);
        if (isJSON(c.text) || c.want == "none") {
            EXPECT_EQ(describe(scanEnvelope(c.text)), c.want);
        }
    }
}

}  // namespace
}  // namespace mcp::detail
