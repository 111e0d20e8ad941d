#include "mcp/protocol/detail/envelope_scan.hpp"

#include "mcp/json/json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>
#include <string>

namespace mcp::detail {

namespace {

// Keeps the top-level "id" and notes a top-level "method"; every other value goes by.
class EnvelopeScan {
public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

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
            outline.id = ID(std::move(text_));
            text_.clear();
        }
        return scalar();
    }

    bool on_key_part(std::string_view part, std::size_t, boost::system::error_code&) {
        if (depth_ == 1) text_.append(part);
        return true;
    }

    bool on_key(std::string_view last, std::size_t, boost::system::error_code&) {
        if (depth_ != 1) return true;
        text_.append(last);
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

    std::size_t depth_ = 0;
    Member member_ = Member::other;
    std::string text_;
};

}  // namespace

std::optional<EnvelopeOutline> scanEnvelope(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<EnvelopeScan> parser(options);
    boost::system::error_code error;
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
    if (error || !parser.handler().isObject) return std::nullopt;
    return std::move(parser.handler().outline);
}

}  // namespace mcp::detail
