#include "mcp/json/json.hpp"

#include "mcp/detail/free_memory.hpp"
#include "mcp/json/data_url.hpp"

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

// The bytes a string of `capacity` holds beside its own object: none while it fits in
// place, else its buffer. A string made from a text at once has the text's size as its
// capacity; one grown by appending may have up to twice that, and is counted at what it has.
std::size_t stringBytes(std::size_t capacity) {
    static const std::size_t inPlace = std::string().capacity();
    return capacity <= inPlace ? 0 : heapBytes(capacity + 1);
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
// What reading holds whatever the document, counted from the start: the parser's own state,
// the stacks' top and spare chunks, not counted value by value, and their lists of chunks.
constexpr std::size_t kReaderBytes = 1 << 20;

// How many values a container takes off the stack between handing memory back.
constexpr std::size_t kReturnEvery = 1 << 16;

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
    // What the reader holds now, as counted.
    const std::size_t& counted() const noexcept { return memory_; }
    // The limit the document broke, if it broke one.
    std::optional<JSONValueLimitError::Limit> brokenLimit() const noexcept { return brokenLimit_; }
    // What made the document fail, when the parser's error code doesn't say it; else empty.
    const std::string& failure() const noexcept { return failure_; }

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code& ec) { return admitValue(ec); }
    bool on_object_begin(boost::system::error_code& ec) { return admitValue(ec); }

    // The elements are moved in from the last, so that the stack's chunks go as they empty,
    // and the memory of a long run of them goes back to the system while the array takes its
    // own. Its room is reserved, but its pages are taken only as it is filled, last element
    // first, and then turned round: made at its full size at once (count values), it would take
    // all its memory before the stack gives any back.
    bool on_array_end(std::size_t count, boost::system::error_code& ec) {
        if (!charge(containerOverhead(count, sizeof(Value)), ec)) return false;
        Value::Array array;
        array.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            array.push_back(values_.pop());
            if ((i + 1) % kReturnEvery == 0) detail::returnFreeMemory();
        }
        std::reverse(array.begin(), array.end());
        values_.push(std::move(array));
        memory_ -= count * kValueStackBytes;
        return true;
    }

    bool on_object_end(std::size_t count, boost::system::error_code& ec) {
        if (!charge(containerOverhead(count, sizeof(ValueObject::Entry)), ec)) return false;
        std::vector<ValueObject::Entry> entries;
        entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Value value = values_.pop();
            entries.emplace_back(keys_.pop(), std::move(value));
            if ((i + 1) % kReturnEvery == 0) detail::returnFreeMemory();
        }
        std::reverse(entries.begin(), entries.end());
        values_.push(ValueObject::fromEntries(std::move(entries)));
        memory_ -= count * (kValueStackBytes + kKeyStackBytes);
        return true;
    }

    // A string comes in parts when it has escapes. Counted at its first part, and its buffer
    // as it grows: a long string is refused before it is gathered.
    bool on_string_part(std::string_view part, std::size_t, boost::system::error_code& ec) {
        if (!inString_ && !admitValue(ec)) return false;
        inString_ = true;
        return gather(text_, textCounted_, part, ec);
    }

    bool on_string(std::string_view last, std::size_t, boost::system::error_code& ec) {
        if (!inString_ && !admitValue(ec)) return false;
        inString_ = false;
        if (text_.empty()) {
            if (!charge(stringBytes(last.size()), ec)) return false;
            return pushString(std::string(last), ec);
        }
        if (!gather(text_, textCounted_, last, ec)) return false;
        return pushString(takeGathered(), ec);
    }

    bool on_key_part(std::string_view part, std::size_t, boost::system::error_code& ec) {
        return gather(text_, textCounted_, part, ec);
    }

    bool on_key(std::string_view last, std::size_t, boost::system::error_code& ec) {
        if (!charge(sizeof(std::string) + kKeyStackBytes, ec)) return false;
        if (text_.empty()) {
            if (!charge(stringBytes(last.size()), ec)) return false;
            keys_.push(std::string(last));
            return true;
        }
        if (!gather(text_, textCounted_, last, ec)) return false;
        keys_.push(takeGathered());
        return true;
    }

    bool on_number_part(std::string_view part, boost::system::error_code& ec) {
        return gather(number_, numberCounted_, part, ec);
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
        // A number in one piece is read where it stands, however long.
        std::string_view digits = last;
        if (!number_.empty()) {
            if (!gather(number_, numberCounted_, last, ec)) return false;
            digits = number_;
        }
        // Boost.JSON 1.81 rounds some decimals to a neighbouring double (999999999999999.9
        // reads as 1e15); from_chars rounds correctly. Out of its range it leaves the value
        // alone, so an underflow keeps the parser's zero and an overflow its infinity.
        double exact = value;
        std::from_chars(digits.data(), digits.data() + digits.size(), exact);
        if (!std::isfinite(exact)) {
            // A number of millions of digits is named by its start.
            constexpr std::size_t kShown = 40;
            const std::string shown = digits.size() <= kShown ? std::string(digits)
                                                              : std::string(digits.substr(0, kShown)) + "...";
            failure_ = "The given data was not valid JSON: Number " + shown + " is out of range";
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

    // Appends `part` to `buffer`, whose buffer is counted in `counted`. A buffer that must grow
    // is given twice its room, counted before it is taken together with the one it is copied
    // from, which both are held while it grows.
    bool gather(std::string& buffer, std::size_t& counted, std::string_view part, boost::system::error_code& ec) {
        const std::size_t size = buffer.size() + part.size();
        if (size > buffer.capacity()) {
            const std::size_t capacity = std::max(size, 2 * buffer.capacity());
            const std::size_t grown = stringBytes(capacity);
            if (!charge(grown, ec)) return false;
            buffer.reserve(capacity);
            memory_ -= counted;
            counted = grown;
        }
        buffer.append(part);
        return true;
    }

    // The string gathered in `text_`, counted already at its buffer; `text_` starts anew.
    std::string takeGathered() {
        std::string text = std::move(text_);
        text_ = std::string();
        textCounted_ = 0;
        return text;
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

    // `text` has been charged for; a data URL also costs its block, bytes and MIME type,
    // counted before they are made, and its text is handed on, never copied.
    bool pushString(std::string text, boost::system::error_code& ec) {
        // Only a text that starts like a data URL is examined further, so long plain strings
        // take no time here.
        if (text.starts_with("data:")) {
            if (const auto extent = dataURLExtent(text)) {
                const std::size_t cost =
                    heapBytes(kDataBlockBytes) + stringBytes(extent->dataSize) + stringBytes(extent->mimeTypeSize);
                if (!charge(cost, ec)) return false;
                if (auto data = Value::Data::takeDataURL(text)) {
                    values_.push(std::move(*data));
                    return true;
                }
                // Bytes that don't decode are dropped as they fail: the text stays a string.
                memory_ -= cost;
            }
        }
        values_.push(std::move(text));
        return true;
    }

    ChunkedStack<Value> values_;
    ChunkedStack<std::string> keys_;
    std::size_t valueCount_ = 0;
    std::size_t memory_ = kReaderBytes;
    bool inString_ = false;
    std::optional<JSONValueLimitError::Limit> brokenLimit_;
    // The string or key being gathered from its parts, and what its buffer is counted at.
    std::string text_;
    std::size_t textCounted_ = 0;
    // The number being gathered from its parts; its buffer is kept, and counted, for the next.
    std::string number_;
    std::size_t numberCounted_ = 0;
    std::string failure_;
};

// Per thread, so that counting needs no atomic and the peers of a test, on threads of their
// own, don't count into it.
thread_local std::uint64_t readCount = 0;
// What the read in progress on this thread counts, and what the last one counted at its end.
thread_local const std::size_t* countingNow = nullptr;
thread_local std::size_t countedLast = 0;

// Makes a read's count visible to `jsonReadMemory` while it lasts, and its last count after.
class CountShown {
public:
    explicit CountShown(const std::size_t& counted) : counted_(counted) { countingNow = &counted; }
    ~CountShown() {
        countedLast = counted_;
        countingNow = nullptr;
    }
    CountShown(const CountShown&) = delete;
    CountShown& operator=(const CountShown&) = delete;

private:
    const std::size_t& counted_;
};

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
    const CountShown shown(parser.handler().counted());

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

std::size_t jsonReadMemory() noexcept { return countingNow != nullptr ? *countingNow : countedLast; }

std::optional<Value> tryParseJSON(std::string_view text) {
    try {
        return parseJSON(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace mcp
