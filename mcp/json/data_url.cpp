#include "mcp/json/data_url.hpp"

#include "mcp/detail/base64.hpp"
#include "mcp/detail/utf8.hpp"

#include <algorithm>

namespace mcp {
namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kCharset = ";charset=";
constexpr std::string_view kBase64 = ";base64";

// The pieces of a text that matches the grammar.
struct DataURLMatch {
    std::string_view mimeType;
    std::optional<std::string_view> charset;
    std::string_view payload;
};

std::optional<DataURLMatch> matchDataURL(std::string_view text) noexcept {
    if (!text.starts_with(kScheme)) return std::nullopt;
    std::string_view rest = text.substr(kScheme.size());

    DataURLMatch match;
    const auto mimeEnd = rest.find_first_of(",;");
    if (mimeEnd == std::string_view::npos) return std::nullopt;
    match.mimeType = rest.substr(0, mimeEnd);
    rest.remove_prefix(mimeEnd);

    if (rest.starts_with(kCharset)) {
        rest.remove_prefix(kCharset.size());
        const auto charsetEnd = rest.find_first_of(",;");
        if (charsetEnd == 0 || charsetEnd == std::string_view::npos) return std::nullopt;
        match.charset = rest.substr(0, charsetEnd);
        rest.remove_prefix(charsetEnd);
    }
    if (rest.starts_with(kBase64)) rest.remove_prefix(kBase64.size());
    if (!rest.starts_with(',')) return std::nullopt;
    match.payload = rest.substr(1);
    return match;
}

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a percent-encoded payload whose every "%" begins an escape: its length less two
// for each "%". Wraps around when the "%" signs are too many to begin escapes.
std::size_t percentDecodedSize(std::string_view text) noexcept {
    return text.size() - 2 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '%'));
}

// True when every "%" of `text` is followed by two hexadecimal digits.
bool hasOnlyWholeEscapes(std::string_view text) noexcept {
    for (auto i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
        if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0) return false;
    }
    return true;
}

std::optional<std::string> percentDecode(std::string_view text) {
    // Only when every "%" begins an escape is the decoded size known before decoding; a stray
    // "%" would otherwise leave the plain bytes before it more room than was made.
    if (!hasOnlyWholeEscapes(text)) return std::nullopt;
    // Made at its decoded size, which `dataURLExtent` tells: never the payload's size.
    std::string bytes(percentDecodedSize(text), '\0');
    char* out = bytes.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out++ = text[i];
            continue;
        }
        *out++ = static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
        i += 2;
    }
    if (!detail::isValidUTF8(bytes)) return std::nullopt;
    return bytes;
}

bool isBase64(std::string_view text) noexcept { return text.find(";base64,") != std::string_view::npos; }

// The MIME type `parseDataURL` gives for `match`.
std::size_t mimeTypeSize(const DataURLMatch& match) noexcept {
    const std::size_t size = match.mimeType.empty() ? std::string_view("text/plain").size() : match.mimeType.size();
    const bool text = match.mimeType.empty() || match.mimeType.starts_with("text/");
    return match.charset && text ? size + kCharset.size() + match.charset->size() : size;
}

}  // namespace

bool isDataURL(std::string_view text) noexcept { return matchDataURL(text).has_value(); }

std::optional<DataURLExtent> dataURLExtent(std::string_view text) noexcept {
    const auto match = matchDataURL(text);
    if (!match) return std::nullopt;
    const std::size_t payload = match->payload.size();
    return DataURLExtent{
        .mimeTypeSize = mimeTypeSize(*match),
        .dataSize = isBase64(text) ? payload / 4 * 3 : std::min(payload, percentDecodedSize(match->payload)),
    };
}

std::optional<DataURLContent> parseDataURL(std::string_view text) {
    const auto match = matchDataURL(text);
    if (!match) return std::nullopt;

    DataURLContent content;
    // Made at its size in one go: appending the charset would grow it twice over.
    content.mimeType = std::string(mimeTypeSize(*match), '\0');
    const std::string_view mimeType = match->mimeType.empty() ? std::string_view("text/plain") : match->mimeType;
    auto out = std::copy(mimeType.begin(), mimeType.end(), content.mimeType.begin());
    if (out != content.mimeType.end()) {
        out = std::copy(kCharset.begin(), kCharset.end(), out);
        std::copy(match->charset->begin(), match->charset->end(), out);
    }

    // Whether the payload is base64 is decided on the whole text, payload included, so
    // "data:text/plain,a;base64,b" is taken as base64 and fails.
    auto bytes = isBase64(text) ? detail::decodeBase64(match->payload) : percentDecode(match->payload);
    if (!bytes) return std::nullopt;
    content.data = std::move(*bytes);
    return content;
}

void appendDataURL(std::string& out, std::string_view bytes, const std::optional<std::string>& mimeType) {
    out += kScheme;
    out += mimeType ? std::string_view(*mimeType) : std::string_view("text/plain");
    out += ";base64,";
    detail::appendBase64(out, bytes);
}

std::string dataURLEncoded(std::string_view bytes, const std::optional<std::string>& mimeType) {
    std::string text;
    text.reserve(kScheme.size() + (mimeType ? mimeType->size() : 10) + 8 + (bytes.size() + 2) / 3 * 4);
    appendDataURL(text, bytes, mimeType);
    return text;
}

}  // namespace mcp
