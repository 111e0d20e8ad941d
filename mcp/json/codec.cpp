/*
 * Estimates the heap bytes a JSON Value holds and decodes Values into C++ types, with errors
 * tagged by the coding path. heldBytesUpTo walks strings, data, arrays and objects recursively,
 * adds rounded allocation sizes, and stops early once the limit is reached. The Codec decoders and
 * decodeWholeNumber accept only their matching kinds; unexpectedValue reports valueNotFound for
 * null and typeMismatch naming the found kind otherwise. ObjectReader wraps an object Value and,
 * when built from an rvalue, also keeps a mutable pointer so members can be moved out.
 */
#include "mcp/json/codec.hpp"

#include "mcp/detail/number_text.hpp"
#include "mcp/json/json.hpp"

#include <algorithm>
#include <utility>

namespace mcp {
namespace {

// The bytes an allocation of `size` bytes takes from the heap: the allocator's own word and
// its 16-byte steps.
constexpr std::size_t heapBlock(std::size_t size) {
    // Example: size 10 gives (10+23)/16*16 = 32; size 40 gives 63/16*16 = 48; size 0 adds nothing.
    return size == 0 ? 0 : std::max<std::size_t>((size + 8 + 15) / 16 * 16, 32);
}

std::size_t stringHeld(const std::string& text) {
    static const std::size_t inPlace = std::string().capacity();
    // A string whose capacity fits the small-string buffer holds no heap memory. Otherwise one
    // byte is added for the terminator.
    return text.capacity() <= inPlace ? 0 : heapBlock(text.capacity() + 1);
}

void addHeld(const Value& value, std::size_t& total, std::size_t limit) {
    if (const auto* text = value.stringValue()) {
        total += stringHeld(*text);
    } else if (const auto* data = value.dataValue()) {
        total += heapBlock(sizeof(Value::Data) + 16) + stringHeld(data->bytes()) + stringHeld(data->originalText()) +
                 (data->mimeType() ? stringHeld(*data->mimeType()) : 0);
    } else if (const auto* array = value.arrayValue()) {
        // Arrays are charged by capacity, objects below by entry count. The walk returns once
        // total reaches the limit, so a large value is not fully visited.
        total += heapBlock(array->capacity() * sizeof(Value));
        for (const Value& element : *array) {
            if (total >= limit) return;
            addHeld(element, total, limit);
        }
    } else if (const auto* object = value.objectValue()) {
        total += heapBlock(object->size() * sizeof(ValueObject::Entry));
        for (const auto& [key, member] : *object) {
            if (total >= limit) return;
            total += stringHeld(key);
            addHeld(member, total, limit);
        }
    }
}

}  // namespace

std::size_t detail::heldBytesUpTo(const Value& value, std::size_t limit) noexcept {
    std::size_t total = 0;
    addHeld(value, total, limit);
    // The last element counted can push total past limit, so the result is clamped.
    return std::min(total, limit);
}

void requireRoomForElements(std::size_t count, std::size_t size) {
    // Dividing the limit instead of multiplying count by size avoids overflow. A size of 0 is
    // treated as 1, so the element count alone is compared with the limit.
    if (count > kMaxJSONMemory / std::max<std::size_t>(size, 1)) {
        throw JSONValueLimitError(JSONValueLimitError::Limit::memory);
    }
}

std::string_view describeJSONType(const Value& value) noexcept {
    switch (value.kind()) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return "a boolean";
        case Value::Kind::integer:
        case Value::Kind::floatingPoint: return "a number";
        case Value::Kind::string:
        // Data values are decoded from strings, so errors name them as strings.
        case Value::Kind::data: return "a string";
        case Value::Kind::array: return "an array";
        case Value::Kind::object: return "an object";
    }
    return "a value";
}

DecodingError unexpectedValue(const Value& value, const CodingPath& path, std::string_view expected) {
    // A null value reads as a missing value, not as a value of the wrong type.
    if (value.isNull()) return DecodingError::valueNotFound(path, expected);
    return DecodingError::typeMismatch(path, expected, describeJSONType(value));
}

bool Codec<bool>::decode(const Value& value, const CodingPath& path) {
    if (const auto flag = value.boolValue()) return *flag;
    throw unexpectedValue(value, path, "a boolean");
}

std::string Codec<std::string>::decode(const Value& value, const CodingPath& path) {
    if (const auto* text = value.stringValue()) return *text;
    // A data value is decoded as its data URL text.
    if (const auto* data = value.dataValue()) return data->dataURL();
    throw unexpectedValue(value, path, "a string");
}

std::string Codec<std::string>::take(Value&& value, const CodingPath& path) {
    if (auto* text = value.stringValue()) return std::move(*text);
    // Only a plain string can be moved out; a data value falls back to decode, which builds its
    // URL text.
    return decode(value, path);
}

std::int64_t decodeWholeNumber(const Value& value, const CodingPath& path) {
    if (const auto integer = value.intValue()) return *integer;
    // A floating-point number is accepted only when wholeInt64 yields a value. Otherwise the error
    // quotes the number's text.
    if (const auto number = value.doubleValue()) {
        if (const auto whole = detail::wholeInt64(*number)) return *whole;
        throw DecodingError::dataCorrupted(path, "Number " + detail::doubleText(*number) +
                                                     " is not a whole number in the 64-bit range");
    }
    throw unexpectedValue(value, path, "an integer");
}

double Codec<double>::decode(const Value& value, const CodingPath& path) {
    if (const auto number = value.toDouble(Conversion::strict)) return *number;
    throw unexpectedValue(value, path, "a number");
}

ValueObject Codec<ValueObject>::decode(const Value& value, const CodingPath& path) {
    if (const auto* object = value.objectValue()) return *object;
    throw unexpectedValue(value, path, "an object");
}

ValueObject Codec<ValueObject>::take(Value&& value, const CodingPath& path) {
    if (auto* object = value.objectValue()) return std::move(*object);
    throw unexpectedValue(value, path, "an object");
}

ObjectReader::ObjectReader(Value&& value, const CodingPath& path) : ObjectReader(std::as_const(value), path) {
    // The delegating constructor validates first and throws for a non-object, so takable_ is set
    // only for an object, allowing later reads to move members out.
    takable_ = value.objectValue();
}

ObjectReader::ObjectReader(const Value& value, const CodingPath& path)
    : object_([&]() -> const ValueObject& {
          if (const auto* object = value.objectValue()) return *object;
          throw unexpectedValue(value, path, "an object");
      }()),
      path_(path) {}

}  // namespace mcp
