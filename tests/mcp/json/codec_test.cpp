#include "mcp/json/codec.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace mcp {
namespace {

// A small record with required, optional and list members, written the way protocol records
// are.
struct Sample {
    std::string name;
    std::int64_t count = 0;
    std::optional<double> ratio;
    std::vector<int> sizes;

    friend bool operator==(const Sample&, const Sample&) = default;
};

// A record whose typed form is far bigger than its JSON: a null reads as 64 KiB.
struct Bulky {
    std::array<char, 1 << 16> bytes{};
};

}  // namespace

template <>
struct Codec<Bulky> {
    static Value encode(const Bulky&) { return Value(); }
    static Bulky decode(const Value&, const CodingPath&) { return {}; }
};

template <>
struct Codec<Sample> {
    static Value encode(const Sample& sample) {
        return ObjectBuilder()
            .add("name", sample.name)
            .add("count", sample.count)
            .addIfPresent("ratio", sample.ratio)
            .add("sizes", sample.sizes)
            .build();
    }
    static Sample decode(const Value& value, const CodingPath& path) {
        const ObjectReader reader(value, path);
        return {
            .name = reader.required<std::string>("name"),
            .count = reader.required<std::int64_t>("count"),
            .ratio = reader.optional<double>("ratio"),
            .sizes = reader.optional<std::vector<int>>("sizes").value_or(std::vector<int>{}),
        };
    }
};

namespace {

TEST(Codec, RecordsWriteMembersInFieldOrderAndLeaveOutAbsentOnes) {
    EXPECT_EQ(encodeJSON(Sample{.name = "a", .count = 2, .ratio = std::nullopt, .sizes = {1}}),
              R"({"name":"a","count":2,"sizes":[1]})");
    EXPECT_EQ(encodeJSON(Sample{.name = "a", .count = 2, .ratio = 0.5, .sizes = {}}),
              R"({"name":"a","count":2,"ratio":0.5,"sizes":[]})");
}

TEST(Codec, ReadsRecords) {
    const struct {
        std::string_view json;
        Sample sample;
    } kCases[] = {
        {R"({"name":"a","count":2})", {"a", 2, std::nullopt, {}}},
        {R"({"name":"a","count":7.0,"ratio":null,"extra":[1]})", {"a", 7, std::nullopt, {}}},
        {R"({"name":"a","count":-1e2,"ratio":1})", {"a", -100, 1.0, {}}},
        {R"({"name":"data:,x","count":0,"sizes":[1,2.0]})", {"data:,x", 0, std::nullopt, {1, 2}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeJSON<Sample>(c.json), c.sample);
    }
}

TEST(Codec, ReadingFailuresNameTheKindAndThePath) {
    const struct {
        std::string_view json;
        DecodingError::Kind kind;
        std::string_view path;
        std::string_view description;
    } kCases[] = {
        {R"([])", DecodingError::Kind::typeMismatch, "", "Expected an object but found an array"},
        {R"({"count":1})", DecodingError::Kind::keyNotFound, "", R"(No value associated with key "name")"},
        {R"({"name":null,"count":1})", DecodingError::Kind::valueNotFound, "name", "Expected a string but found null"},
        {R"({"name":5,"count":1})", DecodingError::Kind::typeMismatch, "name", "Expected a string but found a number"},
        {R"({"name":"a","count":1.5})", DecodingError::Kind::dataCorrupted, "count",
         "Number 1.5 is not a whole number in the 64-bit range"},
        {R"({"name":"a","count":9223372036854775808})", DecodingError::Kind::dataCorrupted, "count",
         "Number 9.223372036854776e+18 is not a whole number in the 64-bit range"},
        {R"({"name":"a","count":"1"})", DecodingError::Kind::typeMismatch, "count", "Expected an integer but found a string"},
        {R"({"name":"a","count":1,"sizes":[1,"x"]})", DecodingError::Kind::typeMismatch, "sizes[1]",
         "Expected an integer but found a string"},
        {R"({"name":"a","count":1,"sizes":[4294967296]})", DecodingError::Kind::dataCorrupted, "sizes[0]",
         "Number 4294967296 is out of range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        try {
            decodeJSON<Sample>(c.json);
            ADD_FAILURE() << "read without error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.what(), c.description);
        }
    }
}

// A list is taken apart as it is read: its small elements are made anew while the value still
// holds them, so that the copies lie together apart from the value's memory, which goes as a
// whole; a big element is taken as it stands, without a copy.
TEST(Codec, AListTakenApartCopiesItsSmallElementsAndTakesItsBigOnes) {
    Value::Array strings{std::string(40, 'a'), std::string(200'000, 'b'), std::string(40, 'c')};
    std::vector<const char*> buffers;
    for (const Value& element : strings) buffers.push_back(element.stringValue()->data());
    Value value(std::move(strings));

    const auto taken = decode<std::vector<std::string>>(std::move(value));
    EXPECT_TRUE(value.isNull());
    ASSERT_EQ(taken, (std::vector{std::string(40, 'a'), std::string(200'000, 'b'), std::string(40, 'c')}));
    EXPECT_NE(taken[0].data(), buffers[0]) << "a small element is made anew";
    EXPECT_EQ(taken[1].data(), buffers[1]) << "a big element is taken";
    EXPECT_NE(taken[2].data(), buffers[2]) << "a small element is made anew";
}

// A long list is read in runs, and what is left of it moves to a smaller list as it empties:
// it reads as a copy would, and a fault is told at its place in the list.
TEST(Codec, ALongListTakenApartReadsAsACopyAndTellsAFaultWhereItIs) {
    constexpr std::size_t kCount = 100'000;
    Value::Array numbers;
    for (std::size_t i = 0; i < kCount; ++i) numbers.emplace_back(static_cast<std::int64_t>(i));
    const Value list(std::move(numbers));
    EXPECT_EQ(decode<std::vector<std::int64_t>>(Value(list)), decode<std::vector<std::int64_t>>(list));

    for (const std::size_t fault : {std::size_t{0}, std::size_t{16'384}, std::size_t{50'000}, std::size_t{70'000}, kCount - 1}) {
        SCOPED_TRACE(fault);
        Value faulty = list;
        (*faulty.arrayValue())[fault] = "no number";
        try {
            decode<std::vector<std::int64_t>>(std::move(faulty));
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.path(), "[" + std::to_string(fault) + "]");
        }
    }
}

// The typed elements of a list may hold far more than its value: a list that would hold more
// than a message may is refused before any element is made, read apart or as it stands.
TEST(Codec, RefusesAListWhoseTypedElementsWouldHoldMoreThanAMessageMay) {
    const std::size_t most = kMaxJSONMemory / sizeof(Bulky);
    const Value fits(Value::Array(2));
    EXPECT_EQ(decode<std::vector<Bulky>>(fits).size(), 2u);
    const Value tooMany(Value::Array(most + 1));
    EXPECT_THROW(decode<std::vector<Bulky>>(tooMany), JSONValueLimitError);
    EXPECT_THROW(decode<std::vector<Bulky>>(Value(tooMany)), JSONValueLimitError);
}

TEST(Codec, DebugDescriptionCarriesKindAndPath) {
    const CodingPath root;
    const CodingPath params = root.appending("params");
    const CodingPath first = params.appending(std::size_t{0});
    const auto error = DecodingError::dataCorrupted(first.appending("type"), "Unknown tool content type");
    EXPECT_EQ(error.path(), "params[0].type");
    EXPECT_EQ(error.debugDescription(), "dataCorrupted at params[0].type: Unknown tool content type");
}

}  // namespace
}  // namespace mcp
