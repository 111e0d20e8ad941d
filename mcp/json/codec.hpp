#pragma once

// Codec<T>: how a type is written to and read from a JSON `Value`. Every protocol type has
// exactly one specialisation:
//
//     template <> struct Codec<Icon> {
//         static Value encode(const Icon& icon);
//         static Icon decode(const Value& value, const CodingPath& path);
//     };
//
// `encode` gives the JSON form, members in field order (the sorted writer reorders them when
// the server sends); `decode` throws `DecodingError` with the path of the failing value. Text
// only enters at the edges: `parseJSON` and `writeJSON` in "mcp/json.hpp".
//
// A codec may also have `static T take(Value&& value, const CodingPath& path)`, which reads as
// `decode` does but takes what it keeps out of `value` instead of copying it: the types that
// carry big parts of an answer (a list of tools, a schema, a tool's result) have one, so that
// an answer read into its type is never held twice. Types without one are copied and their
// value released at once (see `decode(Value&&)`).
//
// Records are written with `ObjectBuilder` and read with `ObjectReader`, which keep the
// protocol's rules in one place: a missing key is never the same as null, an optional member
// that is null reads as absent, and members a record does not name are ignored.

#include "mcp/detail/free_memory.hpp"
#include "mcp/json/coding.hpp"
#include "mcp/json/value.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mcp {

template <class T>
struct Codec;

// A type with a `Codec` specialisation.
template <class T>
concept Codable = requires(const T& object, const Value& value, const CodingPath& path) {
    { Codec<T>::encode(object) } -> std::same_as<Value>;
    { Codec<T>::decode(value, path) } -> std::same_as<T>;
};

// The JSON form of `object`. Throws what its codec throws.
template <Codable T>
Value encode(const T& object) {
    return Codec<T>::encode(object);
}

// Throws the `EncodingError` that writing `value` as JSON would throw (a NaN or infinite
// double anywhere inside it), without writing it.
void requireWritable(const Value& value);

// The `Value` of `object`, made only if it can be written as JSON: throws what its codec
// throws, and `EncodingError` for a NaN or infinite number inside it, so a value that can't be
// sent fails where it is made rather than when it is sent.
template <Codable T>
Value writableValue(const T& object) {
    Value value = Codec<T>::encode(object);
    requireWritable(value);
    return value;
}

// Reads a `T` from `value`. Throws `DecodingError`.
template <Codable T>
T decode(const Value& value, const CodingPath& path = {}) {
    return Codec<T>::decode(value, path);
}

// Reads a `T` from `value`, taking it apart: what the `T` keeps is moved out of `value` where
// its codec can take it, and the rest is released once read, so that the value and the `T`
// read from it are never held whole side by side. Leaves `value` null, or, when it throws
// `DecodingError`, in part taken.
template <Codable T>
T decode(Value&& value, const CodingPath& path = {}) {
    if constexpr (requires { Codec<T>::take(std::move(value), path); }) {
        T object = Codec<T>::take(std::move(value), path);
        value = Value();
        return object;
    } else {
        T object = Codec<T>::decode(value, path);
        value = Value();
        return object;
    }
}

namespace detail {

// What `value` holds beside its own object (the heap blocks of its strings, containers and
// data, at any depth), counted up to `limit`: `limit` for a value holding that much or more,
// found without walking further.
std::size_t heldBytesUpTo(const Value& value, std::size_t limit) noexcept;

}  // namespace detail

// Throws `JSONValueLimitError` (memory) when `count` typed elements of `size` bytes each would
// take more than reading a message may (`kMaxJSONMemory`): what a message is read into is held
// to the bound of what reading it holds, before any element is made. The value read goes as
// they are made, so the two are not held in full side by side.
void requireRoomForElements(std::size_t count, std::size_t size);

// How a value's JSON type is named in decoding errors: "null", "a string", "an object", ...
std::string_view describeJSONType(const Value& value) noexcept;

// The error for `value` when a `expected` was wanted: valueNotFound for null, typeMismatch
// otherwise.
DecodingError unexpectedValue(const Value& value, const CodingPath& path, std::string_view expected);

template <>
struct Codec<Value> {
    static Value encode(const Value& value) { return value; }
    static Value decode(const Value& value, const CodingPath&) { return value; }
    static Value take(Value&& value, const CodingPath&) { return std::exchange(value, Value()); }
};

template <>
struct Codec<bool> {
    static Value encode(bool value) { return value; }
    static bool decode(const Value& value, const CodingPath& path);
};

// Text fields read JSON strings; a string that was a data URL reads as its own text.
template <>
struct Codec<std::string> {
    static Value encode(const std::string& value) { return value; }
    static std::string decode(const Value& value, const CodingPath& path);
    static std::string take(Value&& value, const CodingPath& path);
};

// Reads any JSON number that is a whole number in the 64-bit range (7, 7.0 and 7e0 alike).
std::int64_t decodeWholeNumber(const Value& value, const CodingPath& path);

// Integer fields take any JSON number that is a whole number in the target's range.
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
    static Value encode(T value) { return Value(value); }
    static T decode(const Value& value, const CodingPath& path) {
        const std::int64_t whole = decodeWholeNumber(value, path);
        if constexpr (!std::same_as<T, std::int64_t>) {
            if (whole < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (whole > 0 && static_cast<std::uint64_t>(whole) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
                throw DecodingError::dataCorrupted(path, "Number " + std::to_string(whole) + " is out of range");
            }
        }
        return static_cast<T>(whole);
    }
};

// Double fields take integers and doubles.
template <>
struct Codec<double> {
    static Value encode(double value) { return value; }
    static double decode(const Value& value, const CodingPath& path);
};

// Opt-in for marker records: field-less records that count by their presence alone. They
// are written as {} and read from any JSON value without looking at it.
template <class T>
inline constexpr bool enableMarkerRecord = false;

template <class T>
    requires enableMarkerRecord<T>
struct Codec<T> {
    static Value encode(const T&) { return ValueObject(); }
    static T decode(const Value&, const CodingPath&) { return T{}; }
};

// A JSON object of any values; anything else is a type mismatch.
template <>
struct Codec<ValueObject> {
    static Value encode(const ValueObject& value) { return value; }
    static ValueObject decode(const Value& value, const CodingPath& path);
    static ValueObject take(Value&& value, const CodingPath& path);
};

template <Codable T>
struct Codec<std::vector<T>> {
    static Value encode(const std::vector<T>& elements) {
        Value::Array array;
        array.reserve(elements.size());
        for (const auto& element : elements) array.push_back(Codec<T>::encode(element));
        return array;
    }
    static std::vector<T> decode(const Value& value, const CodingPath& path) {
        const auto* array = value.arrayValue();
        if (array == nullptr) throw unexpectedValue(value, path, "an array");
        requireRoomForElements(array->size(), sizeof(T));
        std::vector<T> elements;
        elements.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) elements.push_back(Codec<T>::decode((*array)[i], path.appending(i)));
        return elements;
    }
    // Read in runs: a small element is copied, and the run's elements released together once
    // the run is read, so that the copies lie together in memory released by the runs before,
    // and each run's memory goes back to the system as a whole. Taken one by one, the parts the
    // typed elements keep would lie one among each element's released ones, and keep every page
    // of the value from going back. An element holding more is taken, without a copy. Once the
    // elements left fit in half the list's room they move to a list of their own, and the
    // list's room goes too.
    static std::vector<T> take(Value&& value, const CodingPath& path) {
        auto* array = value.arrayValue();
        if (array == nullptr) throw unexpectedValue(value, path, "an array");
        requireRoomForElements(array->size(), sizeof(T));
        constexpr std::size_t kCopiedBelow = 4096;
        constexpr std::size_t kRunElements = 1 << 14;
        constexpr std::size_t kRunBytes = 16 << 20;
        std::vector<T> elements;
        elements.reserve(array->size());
        Value::Array& left = *array;
        // The index in the list of left[0].
        std::size_t offset = 0;
        std::size_t runStart = 0;
        std::size_t runBytes = 0;
        for (std::size_t i = 0; i < left.size();) {
            Value& element = left[i];
            const std::size_t held = detail::heldBytesUpTo(element, kCopiedBelow);
            if (held < kCopiedBelow) {
                elements.push_back(Codec<T>::decode(element, path.appending(offset + i)));
                runBytes += held;
            } else {
                elements.push_back(mcp::decode<T>(std::move(element), path.appending(offset + i)));
            }
            ++i;
            if (i - runStart == kRunElements || runBytes >= kRunBytes || i == left.size()) {
                for (; runStart < i; ++runStart) left[runStart] = Value();
                runBytes = 0;
                if (i < left.size() && left.size() - i <= left.capacity() / 2) {
                    Value::Array rest(std::make_move_iterator(left.begin() + static_cast<std::ptrdiff_t>(i)),
                                      std::make_move_iterator(left.end()));
                    left = std::move(rest);
                    offset += i;
                    i = runStart = 0;
                }
                detail::returnFreeMemory();
            }
        }
        return elements;
    }
};

// Reads the members of one JSON object. Holds references to the value and the path, which
// must outlive it. One made from a value it may take (`ObjectReader(std::move(value), path)`)
// takes each member it reads out of the object, as `decode(Value&&)` does: a member is read
// once.
class ObjectReader {
public:
    // Throws a `DecodingError` when `value` is not an object.
    ObjectReader(const Value& value, const CodingPath& path);
    ObjectReader(Value&& value, const CodingPath& path);

    const ValueObject& object() const noexcept { return object_; }
    const CodingPath& path() const noexcept { return path_; }

    // The member `key` as it stands, null included; nullptr when it is missing.
    const Value* find(std::string_view key) const noexcept { return object_.find(key); }
    // The member `key` when it is present and not null.
    const Value* findNonNull(std::string_view key) const noexcept {
        const Value* member = object_.find(key);
        return member != nullptr && !member->isNull() ? member : nullptr;
    }

    // Reads the required member `key`: missing is keyNotFound, null is what `T`'s codec makes
    // of null (valueNotFound for every type but `Value`).
    template <Codable T>
    T required(std::string_view key) const {
        const Value* member = object_.find(key);
        if (member == nullptr) throw DecodingError::keyNotFound(path_, key);
        return read<T>(key, *member);
    }

    // Reads the optional member `key`: missing or null gives absent.
    template <Codable T>
    std::optional<T> optional(std::string_view key) const {
        const Value* member = findNonNull(key);
        if (member == nullptr) return std::nullopt;
        return read<T>(key, *member);
    }

private:
    template <Codable T>
    T read(std::string_view key, const Value& member) const {
        if (takable_ != nullptr) return mcp::decode<T>(std::move(*takable_->find(key)), path_.appending(key));
        return Codec<T>::decode(member, path_.appending(key));
    }

    const ValueObject& object_;
    const CodingPath& path_;
    // The object itself when the reader may take its members.
    ValueObject* takable_ = nullptr;
};

// Writes the members of one JSON object in the order they are added.
class ObjectBuilder {
public:
    template <Codable T>
    ObjectBuilder& add(std::string_view key, const T& member) {
        object_.insertOrAssign(std::string(key), Codec<T>::encode(member));
        return *this;
    }
    ObjectBuilder& add(std::string_view key, Value&& member) {
        object_.insertOrAssign(std::string(key), std::move(member));
        return *this;
    }
    // Adds `key` only when `member` is present: an absent optional is left out, never null.
    template <Codable T>
    ObjectBuilder& addIfPresent(std::string_view key, const std::optional<T>& member) {
        if (member) add(key, *member);
        return *this;
    }

    // The object built so far; leaves the builder empty.
    Value build() { return Value(std::move(object_)); }

private:
    ValueObject object_;
};

}  // namespace mcp
