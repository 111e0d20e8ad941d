// WWW-Authenticate on any header fields: the OAuth client's challenge reader never fails, and a
// challenge the server side writes reads back with the values it was given (control characters,
// which a header can't carry, as blanks).

#include "mcp/http/http_request.hpp"
#include "mcp/oauth/client/configuration/www_authenticate_parser.hpp"
#include "mcp/oauth/www_authenticate.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// `text` cut at `separator`, into at least `count` parts (the missing ones empty).
std::vector<std::string_view> parts(std::string_view text, char separator, std::size_t count) {
    std::vector<std::string_view> out;
    while (true) {
        const auto end = text.find(separator);
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (out.size() < count) out.resize(count);
    return out;
}

std::string blanked(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) c = ' ';
    }
    return out;
}

void read(const mcp::OAuthBearerChallenge& challenge) {
    challenge.scope();
    challenge.error();
    challenge.errorDescription();
    challenge.resourceMetadataURL();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mcp::DefaultOAuthWWWAuthenticateParser parser;

    // Each line a field, its name before the first ':'.
    mcp::HTTPHeaders fields;
    for (const auto line : parts(text, '\n', 0)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            fields.emplace_back("WWW-Authenticate", std::string(line));
        } else {
            fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
        }
    }
    if (const auto challenge = parser.parseBearer(fields)) read(*challenge);

    // The same bytes as the values of a challenge this library writes.
    const auto values = parts(text, '\0', 4);
    const std::set<std::string> scopes{std::string(values[1])};
    const std::string written = mcp::formatBearerChallenge(values[0], scopes, values[2], values[3]);
    const auto challenge = parser.parseBearer({{"WWW-Authenticate", written}});
    if (!challenge) std::abort();
    read(*challenge);
    const auto& parameters = challenge->parameters;
    const auto has = [&](const char* name, std::string_view value) {
        const auto found = parameters.find(name);
        return found != parameters.end() && found->second == blanked(value);
    };
    if (!has("resource_metadata", values[0]) || !has("scope", values[1]) || !has("error", values[2])) std::abort();
    if (!values[3].empty() && !has("error_description", values[3])) std::abort();
    return 0;
}
