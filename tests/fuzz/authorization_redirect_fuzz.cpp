// The authorization server's redirect, as the Location of its answer: reading it either gives
// a code, for a redirect to the client's own address with the state the client sent, or throws
// the client's one error type, whatever the server wrote.

#include "mcp/oauth/client/authorization_code_flow.hpp"
#include "mcp/oauth/client/oauth_authorization_error.hpp"

#include <boost/url/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRequest = "https://auth.example.com/authorize?client_id=c1&state=s1";
constexpr std::string_view kRedirect = "http://127.0.0.1:8976/callback";
constexpr std::string_view kState = "s1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string location(reinterpret_cast<const char*>(data), size);
    const auto request = boost::urls::parse_uri(kRequest).value();
    const auto redirect = boost::urls::parse_uri(kRedirect).value();
    for (const int status : {302, 200, 400}) {
        try {
            const auto code = mcp::readAuthorizationReply(request, status, location, redirect, kState);
            if (status != 302 || code.empty()) std::abort();
        } catch (const mcp::OAuthAuthorizationError& error) {
            using Kind = mcp::OAuthAuthorizationError::Kind;
            // Only a refusal carries the server's error code, and only one it sent to the client.
            if (error.oauthError() && error.kind() != Kind::authorizationResponseMissingCode) std::abort();
        }
    }
    return 0;
}
