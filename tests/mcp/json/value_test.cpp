#include "mcp/json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mcp {
namespace {

using Kind = Value::Kind;

// Each row is named after the C++ type passed in, so a failure shows which overload picked the
// wrong case. A char becomes a one-letter string, not an integer, and a size_t lands in the
// integer case.
TEST(Value, ConstructorsPickTheMatchingCase) {
    const struct {
        const char* name;
        Value value;
        Kind kind;
    } kCases[] = {
        {"default", Value(), Kind::null},
        {"nullptr", nullptr, Kind::null},
        {"bool", true, Kind::boolean},
        {"int", 42, Kind::integer},
        {"size_t", std::size_t{7}, Kind::integer},
        {"double", 1.5, Kind::floatingPoint},
        {"C string", "x", Kind::string},
        {"char", 'x', Kind::string},
        {"std::string", std::string("x"), Kind::string},
        {"data", Value::Data("bytes"), Kind::data},
        {"array", Value::Array{1, "x"}, Kind::array},
        {"object", Value::Object{{"a", 1}}, Kind::object},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.kind(), c.kind);
    }
    // The largest uint64_t is outside the range the integer case accepts, so construction throws
    // out_of_range rather than wrapping to a negative number.
    EXPECT_THROW(Value(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
}

// Integers and doubles are separate cases with no widening between them: 1 answers intValue but
// not doubleValue, and 1.0 the reverse. Asking for another case gives an empty optional or a null
// pointer, never a converted value.
TEST(Value, AccessorsAnswerOnlyForTheirOwnCase) {
    const Value integer = 1;
    const Value number = 1.0;
    EXPECT_EQ(integer.intValue(), 1);
    EXPECT_FALSE(integer.doubleValue().has_value());
    EXPECT_EQ(number.doubleValue(), 1.0);
    EXPECT_FALSE(number.intValue().has_value());
    EXPECT_EQ(Value("x").boolValue(), std::nullopt);
    EXPECT_EQ(Value(true).stringValue(), nullptr);
    EXPECT_EQ(Value(Value::Data("b")).stringValue(), nullptr);
    EXPECT_TRUE(Value().isNull());
    EXPECT_FALSE(Value(0).isNull());
}

// A string that is a whole data URL reads as data, yet a caller asking for text gets the text
// it was read from: an argument "data:text/html,<h1>hi</h1>" is text to a tool that wants text.
TEST(Value, DataReadFromTextGivesItsTextBack) {
    const std::string text = "data:text/html,<h1>hi</h1>";
    // fromDataURL returns an optional; dereferencing it relies on this well-formed data URL being
    // read successfully.
    const Value value = *Value::Data::fromDataURL(text);
    ASSERT_NE(value.stringValue(), nullptr);
    EXPECT_EQ(*value.stringValue(), text);
    EXPECT_EQ(value.toString(Conversion::strict), text);
    EXPECT_EQ(value.toString(Conversion::lenient), text);
    ASSERT_NE(value.dataValue(), nullptr) << "a caller that wants data still gets it";
    EXPECT_EQ(value.dataValue()->bytes(), "<h1>hi</h1>");
    EXPECT_EQ(value.dataValue()->mimeType(), "text/html");

    // A caller that may change the text gets a string to change: the JSON written is the same.
    Value changeable = value;
    // A non-const copy gets a mutable string: after the non-const stringValue call the copy
    // reports the string case, so writing it out gives the same text.
    ASSERT_NE(changeable.stringValue(), nullptr);
    EXPECT_EQ(*changeable.stringValue(), text);
    EXPECT_EQ(changeable.kind(), Kind::string);
    changeable.stringValue()->append("!");
    EXPECT_EQ(*value.stringValue(), text) << "the copy it came from is unchanged";

    // Only data read from a data URL remembers its text; data built from bytes has none, so
    // stringValue stays null and the kind stays data.
    Value made = Value::Data("b");
    EXPECT_EQ(made.stringValue(), nullptr) << "data made in code has no text";
    EXPECT_EQ(made.kind(), Kind::data);
}

// In an initializer, a repeated key keeps the place of its first appearance and the value of its
// last, so {b:1, a:2, b:3} holds two entries with b first and equal to 3. operator[] appends a
// missing key, insertOrAssign replaces a value in place, and erase reports whether the key was
// present; erasing b leaves the order a, c.
TEST(Value, ObjectKeepsInsertionOrderAndTheLastDuplicate) {
    const Value::Object object{{"b", 1}, {"a", 2}, {"b", 3}};
    ASSERT_EQ(object.size(), 2u);
    EXPECT_EQ(object.begin()->first, "b");
    EXPECT_EQ(*object.find("b"), Value(3));

    Value::Object mutated = object;
    mutated["c"] = "new";
    mutated.insertOrAssign("a", 9);
    EXPECT_TRUE(mutated.erase("b"));
    EXPECT_FALSE(mutated.erase("missing"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : mutated) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
}

// A hundred entries cycle key0 to key49 twice, then key7 comes once more: fromEntries keeps 50
// keys in first-seen order with each key's last value. For example, key0 takes 0 then 50, key7
// takes 7, 57 and then -1, and key49 takes 49 then 99.
TEST(Value, LargeObjectsKeepTheFirstPlaceAndTheLastDuplicate) {
    std::vector<Value::Object::Entry> entries;
    for (int i = 0; i < 100; ++i) entries.emplace_back("key" + std::to_string(i % 50), i);
    entries.emplace_back("key7", -1);
    const auto object = Value::Object::fromEntries(std::move(entries));
    ASSERT_EQ(object.size(), 50u);
    int position = 0;
    for (const auto& [key, value] : object) {
        EXPECT_EQ(key, "key" + std::to_string(position)) << "at " << position;
        ++position;
    }
    EXPECT_EQ(*object.find("key0"), Value(50));
    EXPECT_EQ(*object.find("key7"), Value(-1));
    EXPECT_EQ(*object.find("key49"), Value(99));
}

// Equality checks the case first, so integer 1 differs from double 1.0, and the string "data:,x"
// differs from data. NaN never equals itself, but 0.0 equals -0.0, so both zeros must hash alike.
// Data read from "data:,x" equals made data typed text/plain, while made data with no MIME type
// does not. Objects compare regardless of key order, arrays element by element in order. Hashes
// are compared only for equal rows, because unequal values may still share a hash.
TEST(Value, EqualityAndHashing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Value lhs, rhs;
        bool equal;
    } kCases[] = {
        {"int and double", 1, 1.0, false},
        {"nan", nan, nan, false},
        {"signed zeros", 0.0, -0.0, true},
        {"string and data", "data:,x", Value::Data("x", std::string("text/plain")), false},
        {"data without and with mime", Value::Data("x"), Value::Data("x", std::string("text/plain")), false},
        {"data read and made", *Value::Data::fromDataURL("data:,x"), Value::Data("x", std::string("text/plain")), true},
        {"object order", Value::Object{{"a", 1}, {"b", 2}}, Value::Object{{"b", 2}, {"a", 1}}, true},
        {"object values", Value::Object{{"a", 1}}, Value::Object{{"a", 2}}, false},
        {"object keys", Value::Object{{"a", 1}}, Value::Object{{"b", 1}}, false},
        {"array order", Value::Array{1, 2}, Value::Array{2, 1}, false},
        {"nested", Value::Array{Value::Object{{"x", nullptr}}}, Value::Array{Value::Object{{"x", nullptr}}}, true},
        {"null", Value(), nullptr, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lhs == c.rhs, c.equal);
        if (c.equal) {
            EXPECT_EQ(c.lhs.hash(), c.rhs.hash());
        }
    }
}

// Descriptions are meant for people, not JSON: null is empty, a whole double keeps ".0" so it
// reads differently from an integer, 0.00001 uses exponent form, and top-level strings and array
// elements appear unquoted. Data shows as a base64 data URL behind its MIME type, while data read
// from text gives that text back. Arrays use brackets with ", " between elements, objects "[key:
// value]" with the key quoted and its quotes escaped, and an empty object "[:]".
TEST(Value, Descriptions) {
    const struct {
        const char* name;
        Value value;
        std::string_view text;
    } kCases[] = {
        {"null", Value(), ""},
        {"bool", false, "false"},
        {"int", -3, "-3"},
        {"whole double", 2.0, "2.0"},
        {"small double", 0.00001, "1e-05"},
        {"string", "a \"b\"", "a \"b\""},
        {"data", Value::Data("Hello", std::string("image/png")), "data:image/png;base64,SGVsbG8="},
        {"data read from text", *Value::Data::fromDataURL("data:,Hi"), "data:,Hi"},
        {"array", Value::Array{1, "a"}, "[1, a]"},
        {"empty array", Value::Array{}, "[]"},
        {"empty object", Value::Object{}, "[:]"},
        {"object", Value::Object{{"k\"", Value::Array{}}}, R"(["k\"": []])"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.description(), c.text);
    }
}

// Only a bool converts strictly. Leniently, lowercase words such as "true", "on", "y" and "off",
// and the string "0", convert, but case matters ("On" and "YES" fail) and surrounding spaces are
// not trimmed. Numbers convert only when exactly 0 or 1, so 2 and 0.5 fail; null and arrays never
// convert.
TEST(Value, ConversionsToBool) {
    const struct {
        Value value;
        std::optional<bool> strict, lenient;
    } kCases[] = {
        {true, true, true},
        {"true", std::nullopt, true},
        {"on", std::nullopt, true},
        {"On", std::nullopt, std::nullopt},
        {"YES", std::nullopt, std::nullopt},
        {"y", std::nullopt, true},
        {"off", std::nullopt, false},
        {"0", std::nullopt, false},
        {" true", std::nullopt, std::nullopt},
        {1, std::nullopt, true},
        {2, std::nullopt, std::nullopt},
        {0.0, std::nullopt, false},
        {1.0, std::nullopt, true},
        {0.5, std::nullopt, std::nullopt},
        {Value(), std::nullopt, std::nullopt},
        {Value::Array{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.toBool(Conversion::strict), c.strict);
        EXPECT_EQ(c.value.toBool(Conversion::lenient), c.lenient);
    }
}

// Only an integer converts strictly. Leniently, a double converts only when whole and inside the
// int64 range: -9223372036854775808.0 is exactly -2^63 and gives INT64_MIN, while
// 9223372036854775808.0 is one past INT64_MAX and fails, as does 9.3e18. A string needs an
// optional single sign followed only by digits, so spaces, a lone sign, "+-1", a decimal point and
// overflow all fail. Bools and NaN never convert.
TEST(Value, ConversionsToInt) {
    const struct {
        Value value;
        std::optional<std::int64_t> strict, lenient;
    } kCases[] = {
        {7, 7, 7},
        {3.0, std::nullopt, 3},
        {3.5, std::nullopt, std::nullopt},
        {9.3e18, std::nullopt, std::nullopt},
        {-9223372036854775808.0, std::nullopt, INT64_MIN},
        {9223372036854775808.0, std::nullopt, std::nullopt},
        {"+42", std::nullopt, 42},
        {"-42", std::nullopt, -42},
        {" 42", std::nullopt, std::nullopt},
        {"4 2", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.toInt(Conversion::strict), c.strict);
        EXPECT_EQ(c.value.toInt(Conversion::lenient), c.lenient);
    }
}

// Strictly, integers widen to doubles and doubles pass through. Leniently, a string converts only
// when it parses entirely as a number, with exponents allowed, so any leading or trailing space,
// an empty string or letters fail. Bools never convert.
TEST(Value, ConversionsToDouble) {
    const struct {
        Value value;
        std::optional<double> strict, lenient;
    } kCases[] = {
        {7, 7.0, 7.0},
        {1.5, 1.5, 1.5},
        {"1.5", std::nullopt, 1.5},
        {"1e3", std::nullopt, 1000.0},
        {" 1.5", std::nullopt, std::nullopt},
        {"1.5 ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {false, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.toDouble(Conversion::strict), c.strict);
        EXPECT_EQ(c.value.toDouble(Conversion::lenient), c.lenient);
    }
}

// Only a string converts strictly. Leniently, bools become "false" or "true" and integers plain
// digits, while doubles switch to exponent form at both ends, 0.00001 as "1e-05" and 1e16 as
// "1e+16", with 123.25 left plain. Null and objects have no string form.
TEST(Value, ConversionsToString) {
    const struct {
        Value value;
        std::optional<std::string> strict, lenient;
    } kCases[] = {
        {"x", "x", "x"},
        {false, std::nullopt, "false"},
        {-12, std::nullopt, "-12"},
        {0.00001, std::nullopt, "1e-05"},
        {1e16, std::nullopt, "1e+16"},
        {123.25, std::nullopt, "123.25"},
        {Value(), std::nullopt, std::nullopt},
        {Value::Object{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.toString(Conversion::strict), c.strict);
        EXPECT_EQ(c.value.toString(Conversion::lenient), c.lenient);
    }
}

}  // namespace
}  // namespace mcp
