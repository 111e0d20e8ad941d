/*
 * Implements the JSON value type: its insertion-ordered object map, data-URL handling, case
 * accessors, readable description, equality and hashing. ValueObject keeps its entries in one
 * vector and finds keys by linear scan; fromEntries removes duplicate keys from large inputs by
 * sorting positions instead. Accessors read the variant with get_if, except that a request for
 * text on data read from a URL gets back that URL's text. description, == and hash dispatch on
 * kind() and recurse through arrays and objects, and object equality and hashing ignore entry
 * order.
 */
#include "mcp/json/value.hpp"

#include "mcp/json/data_url.hpp"
#include "mcp/detail/number_text.hpp"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <numeric>
#include <ostream>

namespace mcp {

// ValueObject

ValueObject::ValueObject(std::initializer_list<Entry> entries) {
    // Capacity counts duplicate keys too, so it may exceed the final size; insertOrAssign keeps
    // the first key's position and takes the last key's value.
    entries_.reserve(entries.size());
    for (const auto& [key, value] : entries) insertOrAssign(key, value);
}

ValueObject ValueObject::fromEntries(std::vector<Entry> entries) {
    ValueObject object;
    constexpr std::size_t kLinearLimit = 16;
    // Up to 16 entries go through insertOrAssign's linear scan, at most about 16 × 16 key
    // comparisons.
    if (entries.size() <= kLinearLimit) {
        object.entries_.reserve(entries.size());
        for (auto& [key, value] : entries) object.insertOrAssign(std::move(key), std::move(value));
        return object;
    }
    // Duplicates are found by sorting positions, not with a hash map: a position costs eight
    // bytes where a map's node costs several times that, and the entries stay where they are,
    // so a big object read from JSON is never held twice while it is built.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable sorting keeps equal keys in input order, so order[run] is the earliest such entry and
    // order[next - 1] the latest. With keys a, b, a, order becomes [0, 2, 1].
    std::stable_sort(order.begin(), order.end(),
                     [&entries](std::size_t lhs, std::size_t rhs) { return entries[lhs].first < entries[rhs].first; });
    // Of equal keys the first keeps its place and takes the last one's value.
    std::vector<bool> dropped(entries.size());
    bool anyDropped = false;
    // Each pass covers one run of equal keys. In the a, b, a example the first run holds positions
    // 0 and 2, so position 2 is marked dropped.
    for (std::size_t run = 0; run < order.size();) {
        std::size_t next = run + 1;
        while (next < order.size() && entries[order[next]].first == entries[order[run]].first) {
            dropped[order[next]] = true;
            ++next;
        }
        if (next - run > 1) {
            // Only the last value is moved; the values of middle duplicates are discarded along
            // with their entries.
            entries[order[run]].second = std::move(entries[order[next - 1]].second);
            anyDropped = true;
        }
        run = next;
    }
    if (anyDropped) {
        std::size_t kept = 0;
        // Compaction keeps the surviving entries in input order. For a, b, a only index 2 is
        // dropped, so kept ends at 2 and the result is a (holding the third entry's value), b.
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (dropped[index]) continue;
            if (kept != index) entries[kept] = std::move(entries[index]);
            ++kept;
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    }
    // With no duplicates the input vector is used as it is, with no reordering or copying.
    object.entries_ = std::move(entries);
    return object;
}

const Value* ValueObject::find(std::string_view key) const noexcept {
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

Value* ValueObject::find(std::string_view key) noexcept {
    // The cast only removes the const that was added to reuse the const lookup; *this is non-const
    // here.
    return const_cast<Value*>(static_cast<const ValueObject&>(*this).find(key));
}

Value& ValueObject::operator[](std::string_view key) {
    if (Value* existing = find(key)) return *existing;
    // emplace_back may reallocate, which invalidates pointers and references returned earlier by
    // find or operator[].
    return entries_.emplace_back(std::string(key), Value()).second;
}

void ValueObject::insertOrAssign(std::string key, Value value) {
    // An existing key keeps its position; a new key is appended at the end.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool ValueObject::erase(std::string_view key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end()) return false;
    // Vector erase shifts the later entries down, so removal is linear but keeps the remaining
    // order.
    entries_.erase(it);
    return true;
}

bool operator==(const ValueObject& lhs, const ValueObject& rhs) {
    // Checking sizes first guarantees that both sorted vectors have the same length for the loop
    // below.
    if (lhs.size() != rhs.size()) return false;
    // Sorting both sides keeps large objects from comparing in quadratic time.
    auto sortedEntries = [](const ValueObject& object) {
        std::vector<const ValueObject::Entry*> entries;
        entries.reserve(object.size());
        for (const auto& entry : object) entries.push_back(&entry);
        // Only pointers are sorted, so no entries are copied. Keys are unique, so ties cannot
        // occur.
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        return entries;
    };
    const auto left = sortedEntries(lhs);
    const auto right = sortedEntries(rhs);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Equal key sets sort into the same order, which lets the entries be compared pairwise by
        // index.
        if (left[i]->first != right[i]->first || !(left[i]->second == right[i]->second)) return false;
    }
    return true;
}

// Data

std::optional<Value::Data> Value::Data::fromDataURL(std::string text) { return takeDataURL(text); }

std::optional<Value::Data> Value::Data::takeDataURL(std::string& text) {
    // On failure this returns before text is moved, so the caller's string is left intact.
    auto content = parseDataURL(text);
    if (!content) return std::nullopt;
    Data data(std::move(content->data), std::move(content->mimeType));
    data.originalText_ = std::move(text);
    return data;
}

std::string Value::Data::dataURL() const {
    // Data made in code has no original text, so it is encoded in canonical form.
    return originalText_.empty() ? dataURLEncoded(bytes_, mimeType_) : originalText_;
}

// Accessors

std::optional<bool> Value::boolValue() const noexcept {
    if (const bool* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::intValue() const noexcept {
    if (const std::int64_t* value = std::get_if<std::int64_t>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<double> Value::doubleValue() const noexcept {
    if (const double* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
}

const std::string* Value::stringValue() const noexcept {
    if (const auto* text = std::get_if<std::string>(&storage_)) return text;
    // Data made in code has an empty original text and so yields nullptr.
    if (const auto* data = dataValue(); data != nullptr && !data->originalText().empty()) return &data->originalText();
    return nullptr;
}

std::string* Value::stringValue() {
    // The data is shared between copies and can't be changed in place: the string is a copy.
    if (const auto* data = dataValue(); data != nullptr && !data->originalText().empty()) {
        // The shared Data is replaced by a copy of its text, and this value's kind becomes string.
        // Other Values sharing the Data keep it unchanged.
        storage_ = std::string(data->originalText());
    }
    // Returns null for every other kind, including data made in code.
    return std::get_if<std::string>(&storage_);
}

const Value::Data* Value::dataValue() const noexcept {
    if (const auto* data = std::get_if<std::shared_ptr<const Data>>(&storage_)) return data->get();
    return nullptr;
}

// Description

namespace {

// Only these six characters are escaped; any other control character is copied as it is.
void appendQuotedKey(std::string& out, std::string_view key) {
    out += '"';
    for (const char c : key) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    out += '"';
}

void appendDescription(std::string& out, const Value& value) {
    switch (value.kind()) {
        // Null appends nothing, so it describes as the empty text.
        case Value::Kind::null: return;
        case Value::Kind::boolean: out += *value.boolValue() ? "true" : "false"; return;
        case Value::Kind::integer: out += std::to_string(*value.intValue()); return;
        case Value::Kind::floatingPoint: detail::appendDoubleText(out, *value.doubleValue()); return;
        // Data read from a URL has kind data, not string, so this dereference finds a std::string.
        case Value::Kind::string: out += *value.stringValue(); return;
        case Value::Kind::data: out += value.dataValue()->dataURL(); return;
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            for (const auto& element : *value.arrayValue()) {
                if (!first) out += ", ";
                first = false;
                appendDescription(out, element);
            }
            out += ']';
            return;
        }
        case Value::Kind::object: {
            const auto& object = *value.objectValue();
            if (object.empty()) {
                // "[:]" keeps an empty object distinct from an empty array, which describes as
                // "[]".
                out += "[:]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& [key, element] : object) {
                if (!first) out += ", ";
                first = false;
                // Keys are quoted and escaped, but string values are appended unquoted.
                appendQuotedKey(out, key);
                out += ": ";
                appendDescription(out, element);
            }
            out += ']';
            return;
        }
    }
}

}  // namespace

std::string Value::description() const {
    std::string text;
    appendDescription(text, *this);
    return text;
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.description(); }

// Equality and hashing

bool operator==(const Value& lhs, const Value& rhs) {
    // Kinds must match, so an int 1 never equals a double 1.0.
    if (lhs.kind() != rhs.kind()) return false;
    switch (lhs.kind()) {
        case Value::Kind::null: return true;
        case Value::Kind::boolean: return lhs.boolValue() == rhs.boolValue();
        case Value::Kind::integer: return lhs.intValue() == rhs.intValue();
        // IEEE comparison: -0.0 equals 0.0, and NaN is unequal to itself.
        case Value::Kind::floatingPoint: return *lhs.doubleValue() == *rhs.doubleValue();
        case Value::Kind::string: return *lhs.stringValue() == *rhs.stringValue();
        // Data equality compares MIME type and bytes only, so two URLs with different text but the
        // same content are equal.
        case Value::Kind::data: return *lhs.dataValue() == *rhs.dataValue();
        // Arrays compare element by element, in order.
        case Value::Kind::array: return *lhs.arrayValue() == *rhs.arrayValue();
        case Value::Kind::object: return *lhs.objectValue() == *rhs.objectValue();
    }
    return false;
}

std::size_t Value::hash() const noexcept {
    // Seeding with the variant index separates kinds; for example, null hashes to 0, while an
    // empty array starts from 6.
    std::size_t seed = storage_.index();
    switch (kind()) {
        case Kind::null: break;
        case Kind::boolean: boost::hash_combine(seed, *boolValue()); break;
        case Kind::integer: boost::hash_combine(seed, *intValue()); break;
        case Kind::floatingPoint: {
            const double number = *doubleValue();
            // -0.0 and 0.0 compare equal, so both are hashed as 0.0 to agree with ==.
            boost::hash_combine(seed, number == 0.0 ? 0.0 : number);
            break;
        }
        case Kind::string: boost::hash_combine(seed, *stringValue()); break;
        case Kind::data: {
            const Data& data = *dataValue();
            // The presence flag keeps an absent MIME type distinct from a present empty one.
            boost::hash_combine(seed, data.mimeType().has_value());
            if (data.mimeType()) boost::hash_combine(seed, *data.mimeType());
            // originalText is left out, matching Data's ==.
            boost::hash_combine(seed, data.bytes());
            break;
        }
        case Kind::array: {
            // The size goes into the hash before the elements, which are combined in order because
            // array equality is order-sensitive.
            boost::hash_combine(seed, arrayValue()->size());
            for (const auto& element : *arrayValue()) boost::hash_combine(seed, element.hash());
            break;
        }
        case Kind::object: {
            // A sum of per-entry hashes does not depend on the order of the entries.
            std::size_t entries = 0;
            for (const auto& [key, element] : *objectValue()) {
                std::size_t entry = std::hash<std::string>{}(key);
                // Each entry's hash binds its key to its value before the entry is added to the
                // sum.
                boost::hash_combine(entry, element.hash());
                // The sum is size_t and wraps on overflow, which is well-defined and still
                // independent of order.
                entries += entry;
            }
            boost::hash_combine(seed, entries);
            break;
        }
    }
    return seed;
}

}  // namespace mcp
