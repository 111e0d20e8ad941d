/*
 * Checks LineReader by reading whole strings through readAll and comparing each InputLine's text,
 * size, tooLarge flag and id. The cases cover where lines split and how line ends are dropped,
 * where the byte limit falls, and which id is recovered from a line too large to keep.
 */
#include "app/bridge/line_reader.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace app {
namespace {

// readAll builds a LineReader over a string stream with the given limit. It collects every line
// next() yields until it yields none, so an empty input gives an empty vector.
std::vector<InputLine> readAll(const std::string& input, std::size_t limit) {
    std::istringstream stream(input);
    LineReader reader(stream, limit);
    std::vector<InputLine> lines;
    while (auto line = reader.next()) lines.push_back(std::move(*line));
    return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsTheirCarriageReturns) {
    // Four lines: "one" ends with a carriage return and a line feed, "two" and the empty third
    // line end with a line feed, and the last is ended by the input. The size of "one" is 3,
    // without its carriage return.
    const auto lines = readAll("one\r\ntwo\n\nlast without a line feed", 100);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[0].size, 3u);
    EXPECT_EQ(lines[1].text, "two");
    EXPECT_EQ(lines[2].text, "");
    EXPECT_EQ(lines[3].text, "last without a line feed");
    for (const auto& line : lines) EXPECT_FALSE(line.tooLarge);
    EXPECT_TRUE(readAll("", 100).empty());
    EXPECT_EQ(readAll("a\n", 100).size(), 1u) << "the last line feed starts no line";
}

// The limit counts the line's own bytes: its line end, a line feed or a carriage return and
// a line feed, is no part of it.
TEST(LineReader, ALineOfTheLimitFitsWhateverItsEndAndOneByteMoreDoesNot) {
    // full is exactly the limit of 8 that readAll gets below.
    const std::string full(8, 'a');
    const struct {
        std::string_view name;
        std::string input;
        bool tooLarge;
        std::size_t size;
    } kCases[] = {
        {"the limit, ended by a line feed", full + "\n", false, 8},
        {"the limit, ended by a carriage return and a line feed", full + "\r\n", false, 8},
        {"the limit, ended by the input", full, false, 8},
        {"the limit and a carriage return, ended by the input", full + "\r", false, 8},
        {"one byte more, ended by a line feed", full + "b\n", true, 9},
        {"one byte more, ended by a carriage return and a line feed", full + "b\r\n", true, 9},
        {"a carriage return inside is a byte of the line", full + "\rb\n", true, 10},
        {"a carriage return before the line's end is a byte of it", full + "\r\r\n", true, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // An input ended by a line feed gets "next" appended, so reading on after the case is
        // checked too. For example, full + "b\n" becomes two lines: the first has size 9 and is
        // too large, the second is "next". An input ended by the input itself gives one line.
        const bool more = c.input.ends_with('\n');
        const auto lines = readAll(c.input + (more ? "next" : ""), 8);
        ASSERT_EQ(lines.size(), more ? 2u : 1u);
        EXPECT_EQ(lines[0].tooLarge, c.tooLarge);
        EXPECT_EQ(lines[0].size, c.size);
        EXPECT_EQ(lines[0].text, c.tooLarge ? "" : full) << "none of a line too large is kept";
        if (more) {
            EXPECT_EQ(lines[1].text, "next") << "reading goes on after it";
        }
    }
}

// Of a line too large only its id is kept, wherever the object has it.
TEST(LineReader, FindsTheIDOfALineTooLarge) {
    // The 200-byte pad puts every case over the limit of 64 below, so each line is too large. The
    // test then checks only which id comes back.
    const std::string pad(200, 'x');
    const struct {
        std::string_view name;
        std::string line;
        std::optional<mcp::Value> id;
    } kCases[] = {
        {"first", R"({"id":7,"method":"m","params":{"p":")" + pad + R"("}})", mcp::Value(7)},
        {"last", R"({"method":"m","params":{"p":")" + pad + R"("},"id":"a\"b"})", mcp::Value("a\"b")},
        {"blanks around", R"( { "params" : { "id" : 1, "p" : [")" + pad + R"(", {"id":2}] } , "id" : 3 } )",
         mcp::Value(3)},
        {"written with escapes", R"({"p":")" + pad + R"(","\u0069d":4})", mcp::Value(4)},
        {"null", R"({"p":")" + pad + R"(","id":null})", mcp::Value()},
        {"an array", R"({"p":")" + pad + R"(","id":[1,{"a":"]"}]})", mcp::Value(mcp::Value::Array{1, mcp::Value::Object{{"a", "]"}}})},
        {"a brace inside a string", R"({"p":"}" ,"q":")" + pad + R"(","id":5})", mcp::Value(5)},
        {"no id", R"({"method":"m","params":{"id":1,"p":")" + pad + R"("}})", std::nullopt},
        {"a batch", R"([{"id":1,"p":")" + pad + R"("}])", std::nullopt},
        {"no JSON", pad, std::nullopt},
        {"cut off before the id ends", R"({"p":")" + pad + R"(","id":12)", std::nullopt},
    };
    // Only the top-level object's id counts: "blanks around" yields 3, not the 1 or 2 nested
    // inside it. An id of null yields an empty Value, which differs from nullopt. A batch, a line
    // that is no JSON, and a line cut off before the id ends yield nullopt.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto lines = readAll(c.line + "\n", 64);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].tooLarge);
        // size is the line's own bytes, without the line feed appended above.
        EXPECT_EQ(lines[0].size, c.line.size());
        EXPECT_EQ(lines[0].id, c.id);
    }
}

}  // namespace
}  // namespace app
