#include "mcp/json/json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace mcp {
namespace {

// A stack kept in chunks of a fixed size. It grows without moving what it holds, and hands
// chunks back as it shrinks, so that a container's elements, moved from here into the
// container, are never held twice over: a vector would hold them all until the container is
// built, and up to twice as many while it grows.
template <class T>
class ChunkedStack {
public:
    void push(T item) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) {
            chunks_.push_back(spare_.capacity() > 0 ? std::move(spare_) : std::vector<T>());
            spare_ = std::vector<T>();
            chunks_.back().reserve(kChunk);
        }
        chunks_.back().push_back(std::move(item));
    }

    // Takes the top item; the stack must not be empty.
    T pop() {
        auto& top = chunks_.back();
        T item = std::move(top.back());
        top.pop_back();
        // One emptied chunk is kept, so that a stack going up and down across a chunk's edge
        // doesn't allocate each time.
        if (top.empty()) {
            spare_ = std::move(top);
            chunks_.pop_back();
        }
        return item;
    }

private:
    static constexpr std::size_t kChunk = 1024;

    std::vector<std::vector<T>> chunks_;
    std::vector<T> spare_;
};

// The bytes an allocation of `size` bytes takes from the heap: the allocator's own word and
// its 16-byte steps.
constexpr std::size_t heapBytes(std::size_t size) { return std::max<std::size_t>((size + 8 + 15) / 16 * 16, 32); }

// The bytes a string of `size` bytes holds beside its own object: none while it fits in
// place, else its buffer.
std::size_t stringBytes(std::size_t size) {
    static const std::size_t inPlace = std::string().capacity();
    return size <= inPlace ? 0 : heapBytes(size + 1);
}

// What `ValueBuilder` counts for the places of values and keys. A value waits on the stack
// until its container ends, and its container is built while the stack still holds it: it
// is counted in both places when it is taken, and its place on the stack is handed back
// once its container is built. A key likewise, with a position of its own while an object
// of more than a few members is searched for repeated keys.
constexpr std::size_t kValueStackBytes = sizeof(Value);
constexpr std::size_t kKeyStackBytes = sizeof(std::string) + sizeof(std::size_t);
// A data URL's shared block: its `Data` with the block's pointer and two counts.
constexpr std::size_t kDataBlockBytes = sizeof(Value::Data) + 16;

// What the heap adds to a container's `count` elements of `size` bytes each.
constexpr std::size_t containerOverhead(std::size_t count, std::size_t size) {
    return count == 0 ? 0 : heapBytes(count * size) - count * size;
}

// Builds a `Value` from the parser's events. Finished values wait on `values_` until their
// container ends; keys of open objects wait on `keys_`. Refuses the document at its
// (kMaxJSONValues + 1)th value, before that value costs anything, and once what it holds
// comes to more than kMaxJSONMemory bytes, counted as each value, key or string is taken.
class ValueBuilder {
public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    Value takeResult() { return values_.pop(); }
    // The limit the document broke, if it broke one.
    std::optional<JSONValueLimitError::Limit> brokenLimit() const noexcept { return brokenLimit_; }
    // What made the document fail, when the parser's error code doesn't say it; else empty.
    const std::string& failure() const noexcept { return failure_; }

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code& ec) { return admitValue(ec); }
    bool on_object_begin(boost::system::error_code& ec) { return admitValue(ec); }

    // The elements are moved in from the last, so that the stack's chunks go as they empty.
    bool on_array_end(std::size_t count, boost::system::error_code& ec) {
        if (!charge(containerOverhead(count, sizeof(Value)), ec)) return false;
        Value::Array array(count);
        for (std::size_t i = count; i > 0; --i) array[i - 1] = values_.pop();
        values_.push(std::move(array));
        memory_ -= count * kValueStackBytes;
        return true;
    }

    bool on_object_end(std::size_t count, boost::system::error_code& ec) {
        if (!charge(containerOverhead(count, sizeof(ValueObject::Entry)), ec)) return false;
        std::vector<ValueObject::Entry> entries(count);
        for (std::size_t i = count; i > 0; --i) {
            entries[i - 1].second = values_.pop();
            entries[i - 1].first = keys_.pop();
        }
        values_.push(ValueObject::fromEntries(std::move(entries)));
        memory_ -= count * (kValueStackBytes + kKeyStackBytes);
        return true;
    }

    // Counted at its first part: a long string is refused before it is gathered.
    bool on_string_part(std::string_view part, std::size_t, boost::system::error_code& ec) {
        if (!inString_ && !admitValue(ec)) return false;
        inString_ = true;
        text_.append(part);
        return true;
    }

    bool on_string(std::string_view last, std::size_t, boost::system::error_code& ec) {
        if (!inString_ && !admitValue(ec)) return false;
        inString_ = false;
        std::string text;
        if (text_.empty()) {
            text.assign(last);
        } else {
            text_.append(last);
            text = std::move(text_);
            text_.clear();
        }
        if (!charge(stringBytes(text.size()), ec)) return false;
        return pushString(std::move(text), ec);
    }

    bool on_key_part(std::string_view part, std::size_t, boost::system::error_code&) {
        text_.append(part);
        return true;
    }

    bool on_key(std::string_view last, std::size_t, boost::system::error_code& ec) {
        text_.append(last);
        if (!charge(sizeof(std::string) + kKeyStackBytes + stringBytes(text_.size()), ec)) return false;
        keys_.push(std::move(text_));
        text_.clear();
        return true;
    }

    bool on_number_part(std::string_view part, boost::system::error_code&) {
        number_.append(part);
        return true;
    }

    bool on_int64(std::int64_t value, std::string_view, boost::system::error_code& ec) {
        if (!admitValue(ec)) return false;
        number_.clear();
        values_.push(value);
        return true;
    }

    // Above INT64_MAX a number is no `int`; it reads as the nearest double.
    bool on_uint64(std::uint64_t value, std::string_view, boost::system::error_code& ec) {
        if (!admitValue(ec)) return false;
        number_.clear();
        values_.push(static_cast<double>(value));
        return true;
    }

    bool on_double(double value, std::string_view last, boost::system::error_code& ec) {
        if (!admitValue(ec)) return false;
        number_.append(last);
        // Boost.JSON 1.81 rounds some decimals to a neighbouring double (999999999999999.9
        // reads as 1e15); from_chars rounds correctly. Out of its range it leaves the value
        // alone, so an underflow keeps the parser's zero and an overflow its infinity.
        double exact = value;
        std::from_chars(number_.data(), number_.data() + number_.size(), exact);
        if (!std::isfinite(exact)) {
            failure_ = "The given data was not valid JSON: Number " + number_ + " is out of range";
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        number_.clear();
        values_.push(exact);
        return true;
    }

    bool on_bool(bool value, boost::system::error_code& ec) {
        if (!admitValue(ec)) return false;
        values_.push(value);
        return true;
    }

    bool on_null(boost::system::error_code& ec) {
        if (!admitValue(ec)) return false;
        values_.push(nullptr);
        return true;
    }

    bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
    bool on_comment(std::string_view, boost::system::error_code&) { return true; }

private:
    bool admitValue(boost::system::error_code& ec) {
        if (++valueCount_ > kMaxJSONValues) return refuse(JSONValueLimitError::Limit::values, ec);
        return charge(sizeof(Value) + kValueStackBytes, ec);
    }

    // Counts `bytes` more into what the reader holds; false, with `ec` set, past the limit.
    bool charge(std::size_t bytes, boost::system::error_code& ec) {
        memory_ += bytes;
        if (memory_ <= kMaxJSONMemory) return true;
        return refuse(JSONValueLimitError::Limit::memory, ec);
    }

    bool refuse(JSONValueLimitError::Limit limit, boost::system::error_code& ec) {
        brokenLimit_ = limit;
        ec = make_error_code(boost::system::errc::value_too_large);
        return false;
    }

    // `text` has been charged for; a data URL also costs its block, bytes and MIME type.
    bool pushString(std::string text, boost::system::error_code& ec) {
        // Only a text that starts like a data URL is examined further, so long plain strings
        // take no time here.
        if (text.starts_with("data:")) {
            if (auto data = Value::Data::fromDataURL(text)) {
                const std::size_t mimeTypeBytes = data->mimeType() ? stringBytes(data->mimeType()->size()) : 0;
                if (!charge(heapBytes(kDataBlockBytes) + stringBytes(data->bytes().size()) + mimeTypeBytes, ec)) {
                    return false;
                }
                values_.push(std::move(*data));
                return true;
            }
        }
        values_.push(std::move(text));
        return true;
    }

    ChunkedStack<Value> values_;
    ChunkedStack<std::string> keys_;
    std::size_t valueCount_ = 0;
    std::size_t memory_ = 0;
    bool inString_ = false;
    std::optional<JSONValueLimitError::Limit> brokenLimit_;
    std::string text_;
    std::string number_;
    std::string failure_;
};

// Per thread, so that counting needs no atomic and the peers of a test, on threads of their
// own, don't count into it.
thread_local std::uint64_t readCount = 0;

}  // namespace

JSONValueLimitError::JSONValueLimitError(Limit limit)
    : DecodingError(Kind::dataCorrupted, CodingPath(),
                    limit == Limit::values
                        ? "The given data holds more than " + std::to_string(kMaxJSONValues) +
                              " JSON values, the most one message may hold"
                        : "The given data takes more than " + std::to_string(kMaxJSONMemory / 1'000'000) +
                              " MB to read, the most one message may take") {}

Value parseJSON(std::string_view text) {
    ++readCount;
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<ValueBuilder> parser(options);

    boost::system::error_code ec;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && consumed < text.size()) ec = boost::json::error::extra_data;
    if (ec) {
        if (const auto limit = parser.handler().brokenLimit()) throw JSONValueLimitError(*limit);
        const std::string& failure = parser.handler().failure();
        throw DecodingError::dataCorrupted(
            CodingPath(), failure.empty() ? "The given data was not valid JSON: " + ec.message() : failure);
    }
    return parser.handler().takeResult();
}

std::uint64_t jsonReadCount() noexcept { return readCount; }

std::optional<Value> tryParseJSON(std::string_view text) {
    try {
        return parseJSON(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace mcp
