/*
 * Reads the lines the bridge forwards and the reply bodies it relays, and builds the error lines
 * it writes itself. A line is parsed whole into an object by objectOf and read with member
 * lookups. A reply body is instead streamed through ReplyScan, a boost::json handler that notes
 * only whether the body is an object, whether it is an error with a null id, and
 * result.protocolVersion, so a large body is never built as a document. RelayedReply runs that
 * scan once in its constructor and parses the body into an object only when a null-id error must
 * take the request's id. Error lines are built as values and written with writeJSON; an encoding
 * failure gives none.
 */
#include "app/bridge/bridge_messages.hpp"

#include "mcp/json/codec.hpp"
#include "mcp/json/coding.hpp"
#include "mcp/json/json.hpp"
#include "mcp/protocol/id.hpp"
#include "mcp/protocol/mcp_error.hpp"
#include "mcp/protocol/utility_messages.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace app {

namespace {

// The line's JSON object; none when the line is no JSON or no object.
std::optional<mcp::ValueObject> objectOf(std::string_view text) {
    // parseJSON throws DecodingError on text that isn't JSON; catching it turns any such line into
    // none rather than an exception.
    try {
        auto value = mcp::parseJSON(text);
        // An array (a batch) or a scalar is valid JSON but not an object, so it also falls through
        // to none.
        if (auto* object = value.objectValue()) return std::move(*object);
    } catch (const mcp::DecodingError&) {
    }
    return std::nullopt;
}

// Null both when the key is missing and when its value is of another type, so callers test a
// single pointer.
const mcp::ValueObject* memberObject(const mcp::ValueObject& object, std::string_view key) {
    const auto* member = object.find(key);
    return member ? member->objectValue() : nullptr;
}

const std::string* memberString(const mcp::ValueObject& object, std::string_view key) {
    const auto* member = object.find(key);
    return member ? member->stringValue() : nullptr;
}

bool isHorizontalSpace(UChar32 c) {
    // Tab plus the Unicode Zs category; line feeds and carriage returns are control characters,
    // not Zs, so they count as text.
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// The reply with the line's id in place of a null id, when the reply is an error.
std::optional<std::string> withRequestID(const mcp::ValueObject& reply, const mcp::Value& lineID) {
    const auto* id = reply.find("id");
    // Only a reply with an "id" member that is null and an "error" member qualifies; a non-null id
    // stays as the host gave it.
    if (!id || !id->isNull() || !reply.contains("error")) return std::nullopt;
    auto matched = reply;
    *matched.find("id") = lineID;
    try {
        // When the id can't be encoded this gives none, and the caller relays the body as it
        // stands.
        return mcp::writeJSON(mcp::Value(std::move(matched)));
    } catch (const mcp::EncodingError&) {
        return std::nullopt;
    }
}

// ReplyScan: follows the parser's events through an answer to note what the bridge takes
// from it, without building the document: an answer can be a picture of megabytes. The
// parser and its options are parseJSON's, and a number beyond a double fails here as there,
// so that what this accepts is exactly what parseJSON reads. Of repeated members the last
// counts, as in a parsed object.
class ReplyScan {
public:
    // Every limit is the largest size_t, so the scan never rejects a body for its size;
    // basic_parser reads these members from its handler.
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    // Set by the kind of the top value: a top-level array or scalar leaves it false.
    bool isObject = false;
    bool hasError = false;
    bool nullID = false;
    std::optional<std::string> version;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return open(Kind::object); }
    bool on_array_begin(boost::system::error_code&) { return open(Kind::array); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return close(); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return close(); }

    bool on_key_part(std::string_view part, std::size_t, boost::system::error_code&) {
        // Keys are kept only at depths 1 and 2. Once more than kLongestKey (16) bytes are kept,
        // later parts are dropped, so the kept text is either the whole key or longer than 16
        // bytes, and can't equal a tracked name such as "protocolVersion" (15).
        if (depth_ <= 2 && key_.size() <= kLongestKey) key_.append(part);
        return true;
    }
    bool on_key(std::string_view last, std::size_t, boost::system::error_code&) {
        // The last piece goes through on_key_part so the same depth and length rule applies to it.
        on_key_part(last, 0, ignored_);
        if (depth_ == 1) {
            // At depth 1 the key names a member of the top object; member_ records which tracked
            // member the next value belongs to, e.g. {"id":null,"error":{}} sets id, then error.
            member_ = key_ == "id" ? Member::id : key_ == "error" ? Member::error : key_ == "result" ? Member::result : Member::other;
        } else if (depth_ == 2) {
            versionKey_ = key_ == "protocolVersion";
        }
        // Cleared even for an over-long key, so the next key starts empty.
        key_.clear();
        return true;
    }

    bool on_string_part(std::string_view part, std::size_t, boost::system::error_code&) {
        // Only result.protocolVersion is collected; every other string, however long, is dropped
        // piece by piece.
        if (inVersion()) text_.append(part);
        return true;
    }
    bool on_string(std::string_view last, std::size_t, boost::system::error_code&) {
        if (inVersion()) {
            text_.append(last);
            // A later result.protocolVersion replaces an earlier one, as the last member wins in a
            // parsed object.
            version = std::move(text_);
            text_.clear();
            return true;
        }
        return value(Kind::string);
    }

    // The number's text is gathered so that on_double can read it again whole.
    bool on_number_part(std::string_view part, boost::system::error_code&) {
        number_.append(part);
        return true;
    }
    bool on_int64(std::int64_t, std::string_view, boost::system::error_code&) { return number(); }
    bool on_uint64(std::uint64_t, std::string_view, boost::system::error_code&) { return number(); }
    bool on_double(double parsed, std::string_view last, boost::system::error_code& error) {
        number_.append(last);
        double exact = parsed;
        // from_chars reads the full text; when it can't convert it, exact keeps the parser's
        // value.
        std::from_chars(number_.data(), number_.data() + number_.size(), exact);
        // A number that comes out infinite fails the whole scan, and scanReply then gives a
        // default scan.
        if (!std::isfinite(exact)) {
            error = boost::json::error::exponent_overflow;
            return false;
        }
        return number();
    }
    bool on_bool(bool, boost::system::error_code&) { return value(Kind::other); }
    bool on_null(boost::system::error_code&) { return value(Kind::null); }
    bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
    bool on_comment(std::string_view, boost::system::error_code&) { return true; }

private:
    enum class Kind { object, array, string, null, other };
    enum class Member { other, id, error, result };
    static constexpr std::size_t kLongestKey = 16;

    // True only at depth 2, inside an object-valued "result", right after the key protocolVersion.
    bool inVersion() const { return depth_ == 2 && inResult_ && versionKey_; }

    // value: a value begins at the current depth.
    bool value(Kind kind) {
        // The top value's kind decides isObject.
        if (depth_ == 0) isObject = kind == Kind::object;
        if (depth_ == 1) {
            // With repeated "id" members, the last one decides.
            if (member_ == Member::id) nullID = kind == Kind::null;
            // Any "error" member counts, whatever its value, null included.
            if (member_ == Member::error) hasError = true;
            // A new "result" drops a version noted from an earlier one; only an object result can
            // hold a version.
            if (member_ == Member::result) version.reset();
            inResult_ = member_ == Member::result && kind == Kind::object;
        } else if (inVersion()) {
            // A protocolVersion that is no string (a number, null, object or array) clears any
            // version noted.
            version.reset();
        }
        return true;
    }
    bool number() {
        // Cleared after every number, so the next one's text starts fresh.
        number_.clear();
        return value(Kind::other);
    }
    bool open(Kind kind) {
        // The container's kind is noted at the depth where it starts, before the scan goes into
        // it.
        value(kind);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        // Leaving any member's container at depth 2 ends the result context.
        if (depth_ == 1) inResult_ = false;
        return true;
    }

    // 0 before the top value, 1 inside the top container, 2 inside a member's container.
    std::size_t depth_ = 0;
    Member member_ = Member::other;
    bool inResult_ = false;
    bool versionKey_ = false;
    std::string key_;
    std::string text_;
    std::string number_;
    // The error slot for on_key's own call to on_key_part.
    boost::system::error_code ignored_;
};

// scanReply: what a scan of the whole text noted; isObject stays false for text that is no
// JSON.
ReplyScan scanReply(std::string_view text) {
    boost::json::parse_options options;
    // The same depth limit as parseJSON, so both accept the same nesting.
    options.max_depth = mcp::kMaxJSONDepth;
    boost::json::basic_parser<ReplyScan> parser(options);
    boost::system::error_code error;
    // With more set to false the text is taken as complete. A parse error, or text left after the
    // first value, gives a default scan: isObject false, no version.
    const auto consumed = parser.write_some(false, text.data(), text.size(), error);
    if (error || consumed < text.size()) return {};
    return std::move(parser.handler());
}

}  // namespace

LineRole lineRole(std::string_view line) {
    const auto object = objectOf(line);
    if (!object) return LineRole::other;
    // A line without "id" awaits nothing, whatever else it holds.
    const auto* id = object->find("id");
    if (!id) return LineRole::noReply;
    // The id is checked before "method", so a response with an unusable id, e.g.
    // {"id":true,"result":1}, is badID too.
    if (!isUsableID(*id)) return LineRole::badID;
    return object->contains("method") ? LineRole::request : LineRole::noReply;
}

bool isUsableID(const mcp::Value& id) {
    // Null is accepted here without decoding; sentRequest and cancelledRequest reject it on their
    // own.
    if (id.isNull()) return true;
    try {
        mcp::decode<mcp::ID>(id);
        return true;
    } catch (const mcp::DecodingError&) {
        return false;
    }
}

bool isJSONObject(std::string_view text) {
    return RelayedReply(text).isJSONObject();
}

bool isBlankLine(std::string_view line) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    // U8_NEXT gives a negative code point for an ill-formed sequence, which counts as text; an
    // empty line is blank.
    const auto length = static_cast<std::int32_t>(line.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || !isHorizontalSpace(c)) return false;
    }
    return true;
}

std::optional<mcp::Value> requestID(std::string_view line) {
    const auto object = objectOf(line);
    if (!object) return std::nullopt;
    const auto* id = object->find("id");
    if (!id) return std::nullopt;
    // The id is returned whatever its type, so a null id can be told apart from a missing one.
    return *id;
}

std::optional<mcp::ID> cancelledRequest(std::string_view line) {
    // Every line the client sends passes here: only one that names the method is parsed.
    if (line.find(mcp::CancelledNotification::name) == std::string_view::npos) return std::nullopt;
    const auto notification = objectOf(line);
    if (!notification) return std::nullopt;
    const auto* method = memberString(*notification, "method");
    // A cancellation must be a notification: one that carries "id" is not treated as one.
    if (!method || *method != mcp::CancelledNotification::name || notification->contains("id")) return std::nullopt;
    const auto* params = memberObject(*notification, "params");
    const auto* id = params ? params->find("requestId") : nullptr;
    // A null requestId names no request.
    if (!id || id->isNull()) return std::nullopt;
    try {
        return mcp::decode<mcp::ID>(*id);
    } catch (const mcp::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<mcp::ID> sentRequest(std::string_view line) {
    const auto request = objectOf(line);
    if (!request || !request->contains("method")) return std::nullopt;
    const auto* id = request->find("id");
    // A non-null id that can't be decoded, e.g. true, gives none.
    if (!id || id->isNull()) return std::nullopt;
    try {
        return mcp::decode<mcp::ID>(*id);
    } catch (const mcp::DecodingError&) {
        return std::nullopt;
    }
}

bool callsATool(std::string_view line) {
    const auto request = objectOf(line);
    const auto* method = request ? memberString(*request, "method") : nullptr;
    // "method" must be a string equal to "tools/call".
    return method && *method == "tools/call";
}

std::optional<std::string> initializeClientName(std::string_view line) {
    const auto request = objectOf(line);
    if (!request) return std::nullopt;
    const auto* method = memberString(*request, "method");
    if (!method || *method != "initialize") return std::nullopt;
    const auto* params = memberObject(*request, "params");
    const auto* clientInfo = params ? memberObject(*params, "clientInfo") : nullptr;
    if (!clientInfo) return std::nullopt;
    // A title that is no string falls back to name: {"title":5,"name":"x"} gives "x".
    if (const auto* title = memberString(*clientInfo, "title")) return *title;
    if (const auto* name = memberString(*clientInfo, "name")) return *name;
    return std::nullopt;
}

std::optional<std::string> protocolVersion(std::string_view reply) {
    return RelayedReply(reply).protocolVersion();
}

std::string encodeClientName(std::string_view name) {
    return boost::urls::encode(name, boost::urls::grammar::alnum_chars);
}

RelayedReply::RelayedReply(std::string_view body) : body_(body) {
    auto scan = scanReply(body);
    isObject_ = scan.isObject;
    // All three must hold before line() does its second, full parse.
    nullIDError_ = scan.isObject && scan.hasError && scan.nullID;
    version_ = std::move(scan.version);
}

std::optional<std::string> RelayedReply::protocolVersion() const {
    // The guard keeps a version only for a body that is a single JSON object.
    return isObject_ ? version_ : std::nullopt;
}

std::optional<std::string> RelayedReply::line(const std::optional<mcp::Value>& lineID) const {
    // The id is swapped in only when the forwarded line had an id that isn't null.
    if (nullIDError_ && lineID && !lineID->isNull()) {
        if (auto object = objectOf(body_)) {
            // When the parse or the write fails, the body is relayed as below.
            if (auto matched = withRequestID(*object, *lineID)) return std::move(*matched);
        }
    }
    // A body on one line is passed on unchanged, without checking that it is JSON.
    if (body_.find('\n') == std::string_view::npos) return std::string(body_);
    return mcp::minifyJSON(body_);
}

std::optional<std::string> replyLine(std::string_view body, const std::optional<mcp::Value>& lineID) {
    return RelayedReply(body).line(lineID);
}

std::optional<std::string> errorLine(const mcp::Value& id, int code, std::string_view message) {
    // The id is placed as given, whatever its JSON type.
    const mcp::Value line = mcp::Value::Object{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"error",
         mcp::Value::Object{
             {"code", code},
             {"message", std::string(message)},
         }},
    };
    try {
        // writeJSON throws EncodingError when it can't write the value.
        return mcp::writeJSON(line);
    } catch (const mcp::EncodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> unreachableLine(const mcp::Value& id, std::string_view reason) {
    return errorLine(id, mcp::ErrorCode::connectionClosed, std::string(kUnreachablePrefix) + std::string(reason));
}

std::optional<std::string> tooLargeLine(const mcp::Value& id, std::size_t size, std::size_t limit) {
    // For example, size 5000000 and limit 4194304 give "...: 5000000 bytes, and ... takes at most
    // 4194304.".
    return errorLine(id, mcp::ErrorCode::invalidRequest,
                     "Invalid Request: The message is too large: " + std::to_string(size) +
                         " bytes, and Vantor MCP takes at most " + std::to_string(limit) + ".");
}

}  // namespace app
