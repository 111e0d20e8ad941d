/*
 * Defines the client's error category: its name and a message for each Error value, with a
 * fallback for values outside the enum. fail() throws a system_error built from that category. The
 * two predicates sort error codes into the client's cancellation and the network's failures by
 * comparing them against Beast and Asio codes and categories.
 */
#include "net/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

namespace net {

namespace {

// Boost's category has a protected, non-virtual destructor by design: categories are never
// deleted through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Category final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "net"; }

    std::string message(int value) const override {
        switch (static_cast<Error>(value)) {
            case Error::cancelled: return "cancelled";
            case Error::timedOut: return "The request timed out.";
            case Error::unsupportedScheme: return "unsupported URL scheme";
            case Error::invalidURL: return "the URL has no host";
            case Error::headerTooLarge: return "the response head is larger than the limit";
            case Error::bodyTooLarge: return "the response body is larger than the limit";
            case Error::unsafeHeader: return "a header name or value holds CR, LF or NUL";
        }
        return "unknown HTTP client error";
    }
};
#pragma GCC diagnostic pop

}  // namespace

const boost::system::error_category& errorCategory() noexcept {
    // A function-local static, so every code of the category refers to one object, built once on
    // first use.
    static const Category category;
    return category;
}

void fail(Error error, const std::string& context) {
    // An empty context throws without a prefix, so the message is just the text from message().
    if (context.empty()) throw boost::system::system_error(make_error_code(error));
    throw boost::system::system_error(make_error_code(error), context);
}

bool isCancellation(const boost::system::error_code& error) noexcept { return error == Error::cancelled; }

bool isNetworkFailure(const boost::system::error_code& error) noexcept {
    namespace asio = boost::asio;
    // Beast's way of saying the connection closed before a response, or within one.
    if (error == boost::beast::http::error::end_of_stream || error == boost::beast::http::error::partial_message) {
        return true;
    }
    // Tested before the category check: an abort belongs to the system category, yet it means a
    // step was cancelled, not that the network failed.
    if (error == asio::error::operation_aborted) return false;
    const auto& category = error.category();
    return category == boost::system::system_category() || category == boost::system::generic_category() ||
           category == asio::error::get_misc_category() || category == asio::error::get_netdb_category() ||
           category == asio::error::get_addrinfo_category();
}

}  // namespace net
