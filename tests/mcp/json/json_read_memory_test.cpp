// The reader's count of what a read holds (`jsonReadMemory`, what `kMaxJSONMemory` bounds),
// held against the heap itself: this program replaces the allocation functions, and while a
// read runs every block it takes is added up as the system's allocator takes it (its own word,
// 16-byte steps, 32 bytes at least). At each allocation the count must already cover all that
// the read holds, so that a document too big is refused before it costs what it would. And an
// answer taken apart into its type, as the client takes it, stays near that count.

#include "mcp/json/json.hpp"

#include "mcp/catalogue/prompt_methods.hpp"
#include "mcp/catalogue/resource_methods.hpp"
#include "mcp/catalogue/tool_methods.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// What the heap holds for the read being watched, and the worst it held past the count.
struct Watch {
    bool on = false;
    long long live = 0;
    long long peak = 0;
    long long worstExcess = 0;
};
Watch watch;

long long blockBytes(void* block) {
    return static_cast<long long>(std::max<std::size_t>((malloc_usable_size(block) + 8 + 15) / 16 * 16, 32));
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment)
                      : std::malloc(std::max<std::size_t>(size, 1));
    if (block == nullptr) throw std::bad_alloc();
    if (watch.on) {
        watch.live += blockBytes(block);
        watch.peak = std::max(watch.peak, watch.live);
        watch.worstExcess =
            std::max(watch.worstExcess, watch.live - static_cast<long long>(mcp::jsonReadMemory()));
    }
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    if (watch.on) watch.live -= blockBytes(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

namespace mcp {
namespace {

// `count` items made by `item` (given the item's index), separated by commas.
std::string items(std::size_t count, const std::function<std::string(std::size_t)>& item) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += item(i);
    }
    return text;
}

// A text of `size` bytes with an escape every `every` bytes, as JSON string content.
std::string escaped(std::size_t size, std::size_t every) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += i % every == 0 ? std::string("\\n") : std::string("x");
    return text;
}

std::string padded(std::size_t i, std::size_t width) {
    std::string digits = std::to_string(i);
    return std::string(width - std::min(width, digits.size()), 'k') + digits;
}

// An array of `count` objects of one short string each.
std::string smallObjects(std::size_t count) {
    return "[" + items(count, [](std::size_t i) { return R"({"k":")" + padded(i, 22) + R"("})"; }) + "]";
}

// A tool's result whose "_meta" holds `count` small objects.
std::string metaOfSmallObjects(std::size_t count) {
    return R"({"content":[],"_meta":{"items":)" + smallObjects(count) + "}}";
}

// A prompts/list of one prompt with `count` arguments, each described in `describedBy` bytes.
std::string promptOfManyArguments(std::size_t count, std::size_t describedBy) {
    return R"({"prompts":[{"name":"big","arguments":[)" + items(count, [&](std::size_t i) {
               return R"({"name":")" + padded(i, 16) + R"(","description":")" + std::string(describedBy, 'd') + R"("})";
           }) +
           "]}]}";
}

// A tool's result whose "_meta" holds `count` members, each a string in arrays 16 deep.
std::string metaOfNestedArrays(std::size_t count) {
    return R"({"content":[],"_meta":{)" + items(count, [](std::size_t i) {
               return "\"" + padded(i, 8) + "\":" + std::string(16, '[') + "\"" + std::string(228, 's') + "\"" +
                      std::string(16, ']');
           }) +
           "}}";
}

// A shape of document whose cost the reader must not underrate. The documents are made to
// hold megabytes of what each shape costs, well beyond what the reader counts for itself.
struct Shape {
    std::string_view name;
    std::function<std::string()> document;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

const Shape kShapes[] = {
    {"LongStrings", [] { return "[" + items(40'000, [](std::size_t i) { return "\"" + padded(i, 100) + "\""; }) + "]"; }},
    {"StringsOf16To23Bytes",
     [] { return "[" + items(200'000, [](std::size_t i) { return "\"" + padded(i, 16 + i % 8) + "\""; }) + "]"; }},
    {"LongKeys",
     [] { return "{" + items(40'000, [](std::size_t i) { return "\"" + padded(i, 100) + "\":0"; }) + "}"; }},
    {"KeysOf16To23BytesInSmallObjects",
     [] { return "[" + items(100'000, [](std::size_t i) { return "{\"" + padded(i, 16 + i % 8) + "\":0}"; }) + "]"; }},
    {"StringsWithEscapes",
     [] { return "[" + items(4, [](std::size_t i) { return "\"" + escaped(3'000'000 + i * 700'000, 1000) + "\""; }) + "]"; }},
    {"ShortStringsWithEscapes",
     [] { return "[" + items(100'000, [](std::size_t i) { return "\"" + escaped(20 + i % 40, 7) + "\""; }) + "]"; }},
    {"KeysWithEscapes",
     [] { return "{" + items(2'000, [](std::size_t i) { return "\"" + std::to_string(i) + escaped(3'000, 100) + "\":1"; }) + "}"; }},
    {"PercentEncodedDataURL", [] { return "[\"data:text/plain," + std::string(8'000'000, 'a') + "%20\"]"; }},
    {"Base64DataURLs",
     [] { return "[" + items(100'000, [](std::size_t) { return std::string("\"data:;base64,AAAAAAAAAAAAAAAAAAAAAAAA\""); }) + "]"; }},
    {"DataURLsWithACharset",
     [] { return "[" + items(100'000, [](std::size_t) { return std::string("\"data:text/plain;charset=utf-8,x\""); }) + "]"; }},
    {"DataURLsThatDontDecode",
     [] { return "[" + items(20'000, [](std::size_t) { return "\"data:;base64,!" + std::string(200, 'A') + "\""; }) + "]"; }},
    {"OneLongDouble", [] { return "[1." + std::string(4'000'000, '0') + "]"; }},
    {"ToolsWithEmptySchemas",
     [] {
         return R"({"tools":[)" +
                items(100'000, [](std::size_t i) { return R"({"name":"tool)" + std::to_string(i) + R"(","inputSchema":{}})"; }) +
                "]}";
     }},
    {"BigObject",
     [] { return "{" + items(200'000, [](std::size_t i) { return "\"" + std::to_string(i % 150'000) + "\":[1]"; }) + "}"; }},
    {"MetaOfSmallObjects", [] { return metaOfSmallObjects(100'000); }},
    {"PromptOfManyArguments", [] { return promptOfManyArguments(66'000, 1); }},
    {"MetaOfNestedArrays", [] { return metaOfNestedArrays(12'000); }},
};

class JSONReadMemory : public ::testing::TestWithParam<Shape> {};

INSTANTIATE_TEST_SUITE_P(JSONReader, JSONReadMemory, ::testing::ValuesIn(kShapes),
                         [](const auto& shape) { return std::string(shape.param.name); });

TEST_P(JSONReadMemory, CountsAtLeastWhatTheHeapHolds) {
    const std::string document = GetParam().document();
    watch = Watch{.on = true};
    std::optional<Value> value;
    value.emplace(parseJSON(document));
    watch.on = false;
    const long long counted = static_cast<long long>(jsonReadMemory());
    // At every allocation, and at the end with the value read.
    EXPECT_LE(watch.worstExcess, 0) << "the heap held more than the count, at its peak " << watch.peak;
    EXPECT_LE(watch.live, counted) << "what the value read holds";
    // Nor far above it: a count too high refuses messages that fit.
    EXPECT_LE(counted, 2 * watch.peak + (2 << 20)) << "the heap's peak " << watch.peak;
    value.reset();
}

// An answer as the client takes it: read, then taken apart into its type, which drops what
// the client doesn't keep.
struct Answer {
    std::string_view name;
    std::function<std::string()> document;
    std::function<void(Value&&)> take;
};

void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

template <class T>
void takeAs(Value&& value) {
    T typed = decode<T>(std::move(value));
}

const Answer kAnswers[] = {
    {"ToolResultWithAMetaOfSmallObjects", [] { return metaOfSmallObjects(100'000); }, takeAs<CallTool::Result>},
    {"PromptOfManyDescribedArguments", [] { return promptOfManyArguments(40'000, 200); }, takeAs<ListPrompts::Result>},
    {"ToolResultWithAMetaOfNestedArrays", [] { return metaOfNestedArrays(12'000); }, takeAs<CallTool::Result>},
    {"ResourceWithABigMeta",
     [] { return R"({"resources":[{"name":"r","uri":"file:///r","_meta":{"items":)" + smallObjects(100'000) + "}}]}"; },
     takeAs<ListResources::Result>},
};

class AnswerReadMemory : public ::testing::TestWithParam<Answer> {};

INSTANTIATE_TEST_SUITE_P(JSONReader, AnswerReadMemory, ::testing::ValuesIn(kAnswers),
                         [](const auto& answer) { return std::string(answer.param.name); });

// Reading an answer is bounded by what the reader counts; taking it into its type may add the
// typed lists' own room (two fifths of the count for the prompt's arguments, taken in runs),
// but must never hold the message a second time, as a copy of a part read whole beside the
// part itself would (three quarters for the arguments, all of it for a "_meta").
TEST_P(AnswerReadMemory, TakingItIntoItsTypeHoldsItOnce) {
    const std::string document = GetParam().document();
    watch = Watch{.on = true};
    Value value = parseJSON(document);
    const long long counted = static_cast<long long>(jsonReadMemory());
    GetParam().take(std::move(value));
    watch.on = false;
    EXPECT_LE(watch.worstExcess, counted / 2) << "the heap's peak " << watch.peak << ", counted " << counted;
}

}  // namespace
}  // namespace mcp
