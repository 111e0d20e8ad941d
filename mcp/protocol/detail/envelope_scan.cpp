/*
 * Finds a JSON-RPC message's top-level id, and whether it has a method or a result or error,
 * without keeping any value. EnvelopeScan is a boost.json parser handler: it counts nesting depth,
 * notes which top-level member's value is being read, and fills its outline as keys and scalars
 * arrive. scanEnvelope gives it a whole text that must be exactly one object, and
 * scanEnvelopeStart gives it a prefix marked as unfinished. scanEnvelopeTopLevel instead walks the
 * top level with TopLevelWalk, passing nested values over by their brackets, and parses only keys
 * and scalar ids with readScalar.
 */
#include "mcp/protocol/detail/envelope_scan.hpp"

#include "mcp/json/json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>

#include <cstdint>
#include <string>

namespace mcp::detail {

namespace {

// Keeps the top-level "id" and notes a top-level "method"; every other value goes by.
class EnvelopeScan {
public:
    // The parser reads these limits from its handler; at the largest size_t they put no cap on
    // arrays, objects, strings or keys, so nesting depth, set through the options, is the only
    // bound.
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    // Set only by the outermost value; every scan function gives no outline unless it is true.
    bool isObject = false;
    EnvelopeOutline outline;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code&) { return enter(false); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return leave(); }
    bool on_object_begin(boost::system::error_code&) { return enter(true); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return leave(); }

    bool on_string_part(std::string_view part, std::size_t, boost::system::error_code&) {
        if (member_ == Member::id) text_.append(part);
        return true;
    }

    bool on_string(std::string_view last, std::size_t, boost::system::error_code&) {
        if (member_ == Member::id) {
            text_.append(last);
            // A moved-from string is valid but unspecified, so it is cleared before the next key
            // or id is gathered into it.
            outline.id = ID(std::move(text_));
            text_.clear();
        }
        return scalar();
    }

    bool on_key_part(std::string_view part, std::size_t, boost::system::error_code&) {
        // Only top-level keys are gathered; a key can share text_ with an id string because the
        // key always ends before its value begins.
        if (depth_ == 1) text_.append(part);
        return true;
    }

    bool on_key(std::string_view last, std::size_t, boost::system::error_code&) {
        if (depth_ != 1) return true;
        text_.append(last);
        // For {"id":"a","x":1} the key "id" sets member_ to id, the string "a" becomes the id, and
        // scalar() resets member_, so the 1 under "x" is ignored.
        member_ = text_ == "id" ? Member::id : Member::other;
        if (text_ == "method") outline.hasMethod = true;
        if (text_ == "result" || text_ == "error") outline.isAnswer = true;
        text_.clear();
        return true;
    }

    bool on_number_part(std::string_view, boost::system::error_code&) { return true; }

    bool on_int64(std::int64_t value, std::string_view, boost::system::error_code&) {
        if (member_ == Member::id) outline.id = ID(value);
        return scalar();
    }

    // A later "id" wins, as it does when the message is read into values.
    bool on_uint64(std::uint64_t, std::string_view, boost::system::error_code&) { return otherID(); }
    bool on_double(double, std::string_view, boost::system::error_code&) { return otherID(); }
    bool on_bool(bool, boost::system::error_code&) { return otherID(); }
    bool on_null(boost::system::error_code&) { return otherID(); }
    bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
    bool on_comment(std::string_view, boost::system::error_code&) { return true; }

private:
    enum class Member { other, id };

    bool enter(bool object) {
        if (depth_ == 0) isObject = object;
        // An "id" whose value is an array or object is no id, and it also clears an earlier one;
        // member_ is then reset, so scalars inside that value never count.
        if (depth_ == 1 && member_ == Member::id) outline.id.reset();
        ++depth_;
        member_ = Member::other;
        return true;
    }

    bool leave() {
        --depth_;
        member_ = Member::other;
        return true;
    }

    bool otherID() {
        if (member_ == Member::id) outline.id.reset();
        return scalar();
    }

    bool scalar() {
        member_ = Member::other;
        return true;
    }

    // 0 before the outermost value, 1 among the top-level members, higher inside nested values.
    std::size_t depth_ = 0;
    Member member_ = Member::other;
    std::string text_;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the top level of a text, value by value, passing nested values over without reading them.
class TopLevelWalk {
public:
    explicit TopLevelWalk(std::string_view text) : text_(text) {}

    // Takes `c` after white space; false, taking nothing but the space, when it isn't next.
    bool take(char c) {
        skipSpace();
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }

    // The string that begins next, quotes included; absent when none does, or it doesn't end.
    std::optional<std::string_view> string() {
        skipSpace();
        if (at_ == text_.size() || text_[at_] != '"') return std::nullopt;
        // A backslash skips the character after it, so an escaped quote does not end the string;
        // escapes are not otherwise checked here.
        for (std::size_t end = at_ + 1; end < text_.size(); ++end) {
            if (text_[end] == '\\') {
                ++end;
            } else if (text_[end] == '"') {
                const std::string_view found = text_.substr(at_, end + 1 - at_);
                at_ = end + 1;
                return found;
            }
        }
        return std::nullopt;
    }

    // The value that begins next: a string, an array or object up to the bracket that closes
    // it (counted, strings skipped), or a scalar up to the next delimiter.
    std::optional<std::string_view> value() {
        skipSpace();
        if (at_ == text_.size()) return std::nullopt;
        const std::size_t start = at_;
        const char first = text_[at_];
        if (first == '"') return string();
        if (first == '{' || first == '[') {
            // Brackets of either kind are counted alike: in [1,{"a":"]"}] the depth reaches 0 only
            // at the last bracket, because string() passes over the quoted ].
            std::size_t depth = 0;
            while (at_ < text_.size()) {
                const char c = text_[at_];
                if (c == '"') {
                    if (!string()) return std::nullopt;
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return text_.substr(start, at_ - start);
                }
            }
            return std::nullopt;
        }
        // A scalar runs up to white space, a comma or a closing bracket; its characters are
        // checked only when readScalar parses an id.
        while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
               text_[at_] != ']') {
            ++at_;
        }
        if (at_ == start) return std::nullopt;
        return text_.substr(start, at_ - start);
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// `text`, one JSON string or scalar, read on its own.
std::optional<boost::json::value> readScalar(std::string_view text) {
    boost::system::error_code error;
    // Keys and ids are parsed with their quotes, so JSON escapes in them are decoded before any
    // comparison.
    auto value = boost::json::parse(text, error);
    if (error) return std::nullopt;
    return value;
}

}  // namespace

std::optional<EnvelopeOutline> scanEnvelope(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<EnvelopeScan> parser(options);
    boost::system::error_code error;
    // With more set to false the text is the whole document; the parser stops after the first
    // complete value, so text left after it shows as consumed below text.size().
    const auto consumed = parser.write_some(false, text.data(), text.size(), error);
    if (error || consumed < text.size() || !parser.handler().isObject) return std::nullopt;
    return std::move(parser.handler().outline);
}

std::optional<EnvelopeOutline> scanEnvelopeStart(std::string_view start) {
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<EnvelopeScan> parser(options);
    boost::system::error_code error;
    // More is to come: what is cut off inside a value is simply not reported yet.
    parser.write_some(true, start.data(), start.size(), error);
    // An empty prefix, or one ending before the opening brace, leaves isObject false and gives no
    // outline.
    if (error || !parser.handler().isObject) return std::nullopt;
    return std::move(parser.handler().outline);
}

std::optional<EnvelopeOutline> scanEnvelopeTopLevel(std::string_view text) {
    TopLevelWalk walk(text);
    if (!walk.take('{')) return std::nullopt;
    EnvelopeOutline outline;
    // For {} the loop is skipped, and the outline has no id and both flags false.
    if (!walk.take('}')) {
        do {
            const auto key = walk.string();
            // A trailing comma, as in {"a":1,}, fails here because string() finds no opening
            // quote.
            if (!key || !walk.take(':')) return std::nullopt;
            const auto value = walk.value();
            if (!value) return std::nullopt;
            const auto name = readScalar(*key);
            if (!name || !name->is_string()) return std::nullopt;
            if (*name == "method") outline.hasMethod = true;
            if (*name == "result" || *name == "error") outline.isAnswer = true;
            if (*name != "id") continue;
            // A later "id" wins, and one that is no string or integer is none, as in `scanEnvelope`.
            outline.id.reset();
            const char first = value->front();
            // Nested values are never parsed, so any depth costs only the bracket count.
            if (first == '{' || first == '[') continue;
            const auto id = readScalar(*value);
            // A scalar that parses as neither a string nor an int64, such as 7.0, true or a number
            // past the int64 range, leaves the id reset.
            if (id && id->is_string()) outline.id = ID(std::string(id->get_string()));
            if (id && id->is_int64()) outline.id = ID(id->get_int64());
        } while (walk.take(','));
        if (!walk.take('}')) return std::nullopt;
    }
    // Trailing white space is allowed; any other text after the closing brace makes the scan fail.
    if (!walk.atEnd()) return std::nullopt;
    return outline;
}

}  // namespace mcp::detail
