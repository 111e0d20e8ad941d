/*
 * Builds the OAuth client's HTTP requests with a fixed idle time-out and a step deadline. It can
 * attach a check that fails a request whose host resolves to a private address, and it tells
 * cancellation apart from other errors.
 */
#include "mcp/oauth/client/detail/oauth_request.hpp"

#include "mcp/oauth/client/oauth_authorization_error.hpp"
#include "mcp/oauth/client/private_address.hpp"

#include "net/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace mcp::detail {

// steady_clock, so changes to the wall clock do not move the deadline.
std::chrono::steady_clock::time_point stepDeadline(std::chrono::milliseconds stepTimeout) {
    return std::chrono::steady_clock::now() + stepTimeout;
}

net::HTTPRequest oauthRequest(std::string method, boost::urls::url_view url,
                              std::chrono::steady_clock::time_point deadline) {
    net::HTTPRequest request;
    request.method = std::move(method);
    request.url = url;
    // Both limits are set: the idle time-out for each request and the deadline shared by the whole
    // step.
    request.timeout = kOAuthRequestTimeout;
    request.deadline = deadline;
    return request;
}

void refusePrivateAddresses(net::HTTPRequest& request, std::string context) {
    // Context and URL are captured by value as strings, so the check outlives the caller's
    // arguments.
    request.addressCheck = [context = std::move(context),
                            url = std::string(request.url.buffer())](const std::vector<boost::asio::ip::tcp::endpoint>& addresses) {
        // One private address among those resolved fails the request, even when the others are
        // public.
        for (const auto& address : addresses) {
            if (isPrivateIPAddress(address.address())) {
                throw OAuthAuthorizationError::privateIPAddressBlocked(context, url, address.address().to_string());
            }
        }
    };
}

bool isCancellation(const std::exception& error) noexcept {
    // Only boost system_error can count as cancellation; any other exception returns false.
    const auto* system = dynamic_cast<const boost::system::system_error*>(&error);
    return system && (net::isCancellation(system->code()) || system->code() == boost::asio::error::operation_aborted);
}

}  // namespace mcp::detail
