#include "mcp/protocol/id.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>

namespace mcp {
namespace {

TEST(ID, ReadsStringsWholeNumbersAndNull) {
    const struct {
        std::string_view json;
        ID id;
    } kCases[] = {
        {R"("abc")", ID("abc")},
        {"7", ID(7)},
        {"7.0", ID(7)},
        {"-3", ID(-3)},
        {"1e2", ID(100)},
        {"9223372036854775807", ID(INT64_MAX)},
        {"null", ID("")},
        {R"("data:,x")", ID("data:,x")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeJSON<ID>(c.json), c.id);
    }
}

TEST(ID, RefusesOtherValues) {
    // Past 2^53 a double no longer tells an integer from its neighbours: read from one, an id
    // could become another request's.
    for (const std::string_view json : {"1.5", "true", "[]", "{}", "9223372036854775808", "-1e19",
                                        "-9223372036854775809", "9007199254740993.0", "1e18"}) {
        SCOPED_TRACE(json);
        try {
            decodeJSON<ID>(json);
            ADD_FAILURE() << "read without error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_STREQ(error.what(), "ID must be string or number");
        }
    }
}

TEST(ID, WritesItsCaseAndDescribesItself) {
    EXPECT_EQ(encodeJSON(ID("1")), R"("1")");
    EXPECT_EQ(encodeJSON(ID(1)), "1");
    EXPECT_NE(ID("1"), ID(1));
    EXPECT_EQ(ID(-3).description(), "-3");
    EXPECT_EQ(ID("x").description(), "x");
}

// Pending requests are looked up by id: ids that hash alike all fall in one bucket, and every
// lookup walks the lot. Nothing else shows it, as the lookups still find the right request.
TEST(ID, UnequalIDsHashApart) {
    const struct {
        std::string_view name;
        ID first, second;
    } kCases[] = {
        {"two strings", ID("a"), ID("b")},
        {"empty string and a string", ID(""), ID("x")},
        {"strings differing in their last character", ID("4F2C8E1A-0B7D-4E52-9A61-3C5D7E9F1B20"),
         ID("4F2C8E1A-0B7D-4E52-9A61-3C5D7E9F1B21")},
        {"two numbers", ID(1), ID(2)},
        {"a number and its negation", ID(7), ID(-7)},
        {"a string and the number it spells", ID("1"), ID(1)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.first.hash(), c.second.hash());
    }

    std::unordered_set<std::size_t> hashes;
    for (int i = 0; i < 1000; ++i) {
        hashes.insert(ID::random().hash());
        hashes.insert(ID(i).hash());
    }
    EXPECT_EQ(hashes.size(), 2000u) << "random string ids and small numbers spread over distinct hashes";
}

TEST(ID, RandomIDsAreUpperCaseVersion4UUIDs) {
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::unordered_set<ID> seen;
    for (int i = 0; i < 100; ++i) {
        const ID id = ID::random();
        ASSERT_NE(id.stringValue(), nullptr);
        EXPECT_TRUE(std::regex_match(*id.stringValue(), uuid)) << *id.stringValue();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace mcp
