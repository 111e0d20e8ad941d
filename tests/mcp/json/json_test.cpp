/*
 * Checks the JSON reader and writers: each kind of value, integers at the 64-bit edges, and
 * refusals reported as `DecodingError` of kind dataCorrupted with a fixed message prefix. It also
 * checks the per-thread read count and the limits on value count, memory and depth. Texts are read
 * with `parseJSON` and written with `writeJSON` or `writePrettyJSON`, and the round trips pin down
 * how numbers, strings, data URLs and key order are written. Writing refuses non-finite numbers
 * and repairs ill-formed UTF-8.
 */
#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace mcp {
namespace {

// `depth` opening brackets followed by as many closing ones; for example, nested(3) is "[[[]]]",
// which is three arrays deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONReader, ReadsEveryCase) {
    const Value value = parseJSON(R"([1, 1.5, "x", null, true, {}, "data:,Hi", [false]])");
    // A string that reads as a data URL becomes a Data value whose MIME type is "text/plain"
    // written out.
    const Value expected = Value::Array{1, 1.5, "x", nullptr, true, Value::Object{}, Value::Data("Hi", std::string("text/plain")),
                                        Value::Array{false}};
    EXPECT_EQ(value, expected);
    const auto& array = *value.arrayValue();
    EXPECT_EQ(array[0].kind(), Value::Kind::integer);
    EXPECT_EQ(array[1].kind(), Value::Kind::floatingPoint);
    EXPECT_EQ(array[6].kind(), Value::Kind::data);
}

TEST(JSONReader, NumbersAtTheIntegerEdges) {
    // Each row checks that the text is read as an integer or as a double: "9223372036854775808" is
    // one past INT64_MAX and becomes a double, while "7.0" and "1e2" stay doubles even though
    // their values are whole.
    const struct {
        std::string_view text;
        Value value;
    } kCases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"7.0", 7.0},
        {"1e2", 100.0},
        {"0", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const Value value = parseJSON(c.text);
        // The kind is compared apart from the value, so a row fails if the number was read as the
        // wrong kind.
        EXPECT_EQ(value.kind(), c.value.kind());
        EXPECT_EQ(value, c.value);
    }
}

TEST(JSONReader, DuplicateKeysKeepTheLastValue) {
    EXPECT_EQ(parseJSON(R"({"a":1,"b":2,"a":3})"), (Value::Object{{"a", 3}, {"b", 2}}));
}

TEST(JSONReader, RefusesWhatIsNoJSON) {
    // Numbers too big for a double are refused rather than read as infinity. nested(kMaxJSONDepth
    // + 1) is one level past the depth limit.
    const std::string kCases[] = {
        "", "{", "[1,]", "nul", "1 2", R"({"a":1}x)", "\"\xFF\"", "'x'", "NaN", "Infinity", "1e400", "-1e400",
        "[1e999]", "// comment\n1", nested(kMaxJSONDepth + 1), nested(600),
    };
    for (const auto& text : kCases) {
        SCOPED_TRACE(text.substr(0, 40));
        // ADD_FAILURE reports any text that reads without throwing; a text that is refused must
        // give the right kind of error and the right message prefix.
        try {
            parseJSON(text);
            ADD_FAILURE() << "read without error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_TRUE(std::string_view(error.what()).starts_with("The given data was not valid JSON: "));
        }
    }
}

TEST(JSONReader, CountsEveryTextItIsGivenOnItsOwnThread) {
    // The count covers every call that reads a text, including a refused `tryParseJSON` and
    // `minifyJSON`, so three calls add three.
    const auto before = jsonReadCount();
    parseJSON("[1]");
    EXPECT_FALSE(tryParseJSON("{"));
    EXPECT_TRUE(minifyJSON(" {} "));
    EXPECT_EQ(jsonReadCount() - before, 3u) << "refused texts count too";
    std::uint64_t elsewhere = 0;
    // A new thread starts its own count, so after one read it sees 1, and the main thread's count
    // is left unchanged.
    std::thread([&] {
        parseJSON("1");
        elsewhere = jsonReadCount();
    }).join();
    EXPECT_EQ(elsewhere, 1u);
    EXPECT_EQ(jsonReadCount() - before, 3u);
}

TEST(JSONReader, NamesAnOutOfRangeNumber) {
    const struct {
        std::string text;
        std::string message;
    } kCases[] = {
        {"[1, 2e400]", "The given data was not valid JSON: Number 2e400 is out of range"},
        // A number of a million digits is named by its start, not copied whole.
        {"[1" + std::string(1'000'000, '0') + "]",
         "The given data was not valid JSON: Number 1" + std::string(39, '0') + "... is out of range"},
    };
    for (const auto& c : kCases) {
        try {
            parseJSON(c.text);
            ADD_FAILURE() << "read without error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// `count` copies of `item` in an array, comma-separated.
std::string arrayOf(std::size_t count, std::string_view item) {
    std::string text = "[";
    // Each item takes its own length plus a comma, and two more bytes hold the brackets; reserving
    // that room up front saves regrowth across millions of items.
    text.reserve(count * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += item;
    }
    return text + "]";
}

// One row of the value limit's table: a document of millions of values, made when its row
// runs, and the limit it breaks, if any. Each row is a test of its own: under a sanitizer one
// row takes many seconds, and the rows run side by side.
struct ValueLimitCase {
    std::string_view name;
    std::size_t count;
    std::string_view item;
    // Empty when the document must read without error.
    std::optional<JSONValueLimitError::Limit> broken;
};

void PrintTo(const ValueLimitCase& row, std::ostream* out) { *out << row.name; }

class JSONValueLimit : public ::testing::TestWithParam<ValueLimitCase> {};

// The outer array is a value too; keys are not. Each row past the count ends on a value of
// the kind it names. Short data URLs are few enough for the count but each holds a shared
// block of bytes and MIME type beside its text: millions of them cost too much memory.
constexpr auto kValues = JSONValueLimitError::Limit::values;
constexpr auto kMemory = JSONValueLimitError::Limit::memory;
// The object and array rows use kMaxJSONValues / 2 items of two values each ("[[]]" is two
// arrays); with the outer array that is one value past the limit.
static_assert(kMaxJSONValues % 2 == 0);
INSTANTIATE_TEST_SUITE_P(
    JSONReader, JSONValueLimit,
    ::testing::Values(ValueLimitCase{"ZerosUpToTheLimit", kMaxJSONValues - 1, "0", std::nullopt},
                      ValueLimitCase{"OneZeroPastIt", kMaxJSONValues, "0", kValues},
                      ValueLimitCase{"TruesPastIt", kMaxJSONValues, "true", kValues},
                      ValueLimitCase{"FalsesPastIt", kMaxJSONValues, "false", kValues},
                      ValueLimitCase{"NullsPastIt", kMaxJSONValues, "null", kValues},
                      ValueLimitCase{"DoublesPastIt", kMaxJSONValues, "0.5", kValues},
                      ValueLimitCase{"ObjectsOfStringsPastIt", kMaxJSONValues / 2, R"({"k":""})", kValues},
                      ValueLimitCase{"ArraysPastIt", kMaxJSONValues / 2, "[[]]", kValues},
                      ValueLimitCase{"ShortDataURLsPastTheMemory", kMaxJSONValues - 1, R"("data:,x")", kMemory}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_P(JSONValueLimit, ReadsUpToTheLimitsAndNoFurther) {
    const auto& c = GetParam();
    try {
        const Value value = parseJSON(arrayOf(c.count, c.item));
        EXPECT_FALSE(c.broken) << "read without error";
    } catch (const DecodingError& error) {
        ASSERT_TRUE(c.broken) << error.what();
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        // The message must match, character for character, that of a new error made for the limit
        // the row names.
        EXPECT_STREQ(error.what(), JSONValueLimitError(*c.broken).what());
    }
}

// The messages of each limit, which peers are told: named in full, once.
TEST(JSONReader, NamesTheLimitABigMessageBroke) {
    // The value message is built from kMaxJSONValues, and the memory message names 400 MB.
    EXPECT_STREQ(JSONValueLimitError().what(), ("The given data holds more than " + std::to_string(kMaxJSONValues) +
                                                " JSON values, the most one message may hold")
                                                   .c_str());
    EXPECT_STREQ(JSONValueLimitError(JSONValueLimitError::Limit::memory).what(),
                 "The given data takes more than 400 MB to read, the most one message may take");
}

TEST(JSONReader, ReadsBigRealMessages) {
    // A picture of 20 MB in base64 is one value however big it is.
    const std::string picture(20'000'000, 'A');
    const Value result = parseJSON(R"({"content":[{"type":"image","mimeType":"image/png","data":")" + picture +
                                   R"("}]})");
    // The 20 MB base64 text read as a plain string keeps all 20,000,000 characters.
    EXPECT_EQ((*result.objectValue()->find("content")->arrayValue())[0].objectValue()->find("data")->stringValue()->size(),
              picture.size());
    // As a data URL it also holds its bytes: still far below what a message may cost.
    const Value resource = parseJSON(R"({"blob":"data:image/png;base64,)" + picture + R"("})");
    // As a data URL the same text decodes four characters to three bytes: 20,000,000 / 4 * 3 gives
    // 15,000,000 bytes.
    EXPECT_EQ(resource.objectValue()->find("blob")->dataValue()->bytes().size(), picture.size() / 4 * 3);

    // Thousands of tools, each with a schema of a few properties.
    constexpr std::size_t kTools = 5000;
    std::string tools = R"({"tools":[)";
    for (std::size_t i = 0; i < kTools; ++i) {
        if (i > 0) tools += ',';
        tools += R"({"name":"tool)" + std::to_string(i) +
                 R"(","description":"Does a thing.","inputSchema":{"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer","minimum":0},"c":{"type":"array","items":{"type":"number"}}},"required":["a"]}})";
    }
    tools += "]}";
    const Value list = parseJSON(tools);
    EXPECT_EQ(list.objectValue()->find("tools")->arrayValue()->size(), kTools);
}

TEST(JSONReader, ReadsDeepNesting) {
    EXPECT_NO_THROW(parseJSON(nested(300)));
    // The depth limit includes its own level: a document exactly kMaxJSONDepth deep reads and
    // writes back unchanged.
    const Value deepest = parseJSON(nested(kMaxJSONDepth));
    EXPECT_EQ(writeJSON(deepest), nested(kMaxJSONDepth));
}

TEST(JSON, RoundTrips) {
    const struct {
        std::string_view in, out;
    } kCases[] = {
        {R"({"b":1,"a":[true,false,null]})", R"({"b":1,"a":[true,false,null]})"},
        {"1.0", "1.0"},
        {"0.001", "0.001"},
        {"0.00001", "1e-05"},
        {"1E16", "1e+16"},
        {"1e15", "1000000000000000.0"},
        {"123.25", "123.25"},
        {"-2.5e-7", "-2.5e-07"},
        {"9223372036854775808", "9.223372036854776e+18"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e2", "100.0"},
        {"1e-4", "0.0001"},
        {"0.1", "0.1"},
        {"-0.0", "-0.0"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"123456789012345680000", "1.2345678901234568e+20"},
        {"999999999999999.9", "999999999999999.9"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e-400", "0.0"},
        {R"("a/b")", R"("a/b")"},
        {R"("\/")", R"("/")"},
        {R"("\u00e9\u2028")", "\"\xC3\xA9\xE2\x80\xA8\""},
        {R"("\n\t\r\b\f\"\\")", R"("\n\t\r\b\f\"\\")"},
        {R"("\u0001\u001f\u007f")", "\"\\u0001\\u001f\x7f\""},
        {R"("data:,Hello%2C%20World")", R"("data:,Hello%2C%20World")"},
        {R"("data:text/plain;charset=UTF-8;base64,SGVsbG8=")", R"("data:text/plain;charset=UTF-8;base64,SGVsbG8=")"},
        {R"("data:;base64,")", R"("data:;base64,")"},
        {R"("data:text/plain,a\nb")", R"("data:text/plain,a\nb")"},
        {R"("DATA:,x")", R"("DATA:,x")"},
        {R"("data:;base64,!!!!")", R"("data:;base64,!!!!")"},
        {"  [ ]  ", "[]"},
        {"{ }", "{}"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(writeJSON(parseJSON(c.in)), c.out);
    }
}

TEST(JSON, LongStringsWithEscapesRoundTrip) {
    std::string text;
    // Every tenth character adds a newline, a quote and a two-byte é, so the writer must escape
    // them all through a long string.
    for (int i = 0; i < 20000; ++i) text += i % 10 == 0 ? "\n\"\xC3\xA9" : "x";
    const std::string json = writeJSON(Value(text));
    EXPECT_EQ(*parseJSON(json).stringValue(), text);
}

// A string with a '%' that begins no escape is read as it stands, inside a message too.
TEST(JSONReader, DataURLsWithStrayPercentSignsStayStrings) {
    const std::string plain(200, 'a');
    const std::string kTexts[] = {
        "data:,this text is longer than fifteen bytes %%",
        "data:,abcdefgh%%%",
        "data:," + plain + std::string(186, '%'),
        "data:," + std::string(1500, '%'),
    };
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text.substr(0, 60));
        // Inside a message, such a text stays a value of kind string with its text unchanged.
        const Value value = parseJSON(R"({"params":{"reason":")" + text + R"("}})");
        const Value* reason = value.objectValue()->find("params")->objectValue()->find("reason");
        ASSERT_EQ(reason->kind(), Value::Kind::string);
        EXPECT_EQ(*reason->stringValue(), text);
    }
}

TEST(JSONWriter, WritesDataMadeInCodeAsBase64) {
    EXPECT_EQ(writeJSON(Value::Data("Hello", std::string("image/png"))), R"("data:image/png;base64,SGVsbG8=")");
    EXPECT_EQ(writeJSON(Value::Data("Hello")), R"("data:text/plain;base64,SGVsbG8=")");
    const Value readBack = parseJSON(writeJSON(Value::Data("Hello")));
    // Data made without a MIME type is written as text/plain, but it reads back with "text/plain"
    // set, so it differs from the value it came from.
    EXPECT_NE(readBack, Value(Value::Data("Hello")));
    EXPECT_EQ(readBack, Value(Value::Data("Hello", std::string("text/plain"))));
}

TEST(JSONWriter, SortsKeysByTheirBytes) {
    const Value value = Value::Object{
        {"b", 1}, {"_meta", 2}, {"A", 3}, {"a", Value::Object{{"d", 2}, {"c", Value::Array{1.0, 0.0001, 1e16}}}}, {"\xC3\xA9", 4},
    };
    // Sorted by bytes: 'A' comes before '_', which comes before 'a', 'b' and the lead byte 0xC3 of
    // é. Nested objects are sorted too. By default keys keep the order they were given in.
    EXPECT_EQ(writeJSON(value, KeyOrder::sorted), "{\"A\":3,\"_meta\":2,\"a\":{\"c\":[1.0,0.0001,1e+16],\"d\":2},\"b\":1,\"\xC3\xA9\":4}");
    EXPECT_EQ(writeJSON(value), "{\"b\":1,\"_meta\":2,\"A\":3,\"a\":{\"d\":2,\"c\":[1.0,0.0001,1e+16]},\"\xC3\xA9\":4}");
}

TEST(JSONWriter, RefusesNonFiniteNumbers) {
    // NaN and the infinities are refused even when nested in an array or object, and both writers
    // throw EncodingError.
    const Value kCases[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        Value::Array{1, -std::numeric_limits<double>::infinity()},
        Value::Object{{"x", std::numeric_limits<double>::quiet_NaN()}},
    };
    for (const auto& value : kCases) {
        SCOPED_TRACE(value.description());
        EXPECT_THROW(writeJSON(value), EncodingError);
        EXPECT_THROW(writePrettyJSON(value), EncodingError);
    }
}

TEST(JSONWriter, RepairsIllFormedUTF8) {
    // The truncated sequence "\xE2\x82" becomes one replacement character. The encoded surrogate
    // "\xED\xA0\x80" becomes three, one for each byte.
    EXPECT_EQ(writeJSON(Value(std::string("a\xFF" "b\xE2\x82"))), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
    EXPECT_EQ(writeJSON(Value(std::string("\xED\xA0\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JSONWriter, PrettyFormIsSortedAndIndented) {
    const Value value = Value::Object{
        {"mcpServers", Value::Object{{"vantor-mcp", Value::Object{{"command", "/usr/bin/vantor-mcp"}, {"args", Value::Array{"--stdio"}}}}}},
        {"empty", Value::Array{}},
        {"none", Value::Object{}},
    };
    // The pretty form sorts keys, indents by two spaces, writes " : " between a key and its value,
    // and keeps empty containers on one line; a lone double is written as in the compact form.
    EXPECT_EQ(writePrettyJSON(value),
              "{\n"
              "  \"empty\" : [],\n"
              "  \"mcpServers\" : {\n"
              "    \"vantor-mcp\" : {\n"
              "      \"args\" : [\n"
              "        \"--stdio\"\n"
              "      ],\n"
              "      \"command\" : \"/usr/bin/vantor-mcp\"\n"
              "    }\n"
              "  },\n"
              "  \"none\" : {}\n"
              "}");
    EXPECT_EQ(writePrettyJSON(1.0), "1.0");
}

}  // namespace
}  // namespace mcp
