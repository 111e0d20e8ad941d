#include "platform/close_on_exec.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace asio = boost::asio;
using asio::ip::tcp;

void closeOnExecAllButStandardStreams() noexcept {
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // A kernel before close_range's flag (5.11): one descriptor at a time, up to the limit on
    // open ones (getrlimit is a plain system call, safe after a fork).
    struct rlimit limit {};
    const rlim_t last =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = STDERR_FILENO + 1; fd < last; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

void openCloseOnExec(tcp::acceptor& acceptor, const tcp& protocol, boost::system::error_code& error) {
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        error.assign(errno, boost::system::system_category());
        return;
    }
    acceptor.assign(protocol, fd, error);
    if (error) ::close(fd);
}

asio::awaitable<std::tuple<boost::system::error_code, tcp::socket>> acceptCloseOnExec(tcp::acceptor& acceptor,
                                                                                     asio::any_io_executor executor) {
    for (;;) {
        // asio's accept makes the socket without the flag.
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            tcp::socket socket(executor);
            boost::system::error_code error;
            const auto local = acceptor.local_endpoint(error);
            if (!error) socket.assign(local.protocol(), fd, error);
            if (error) ::close(fd);
            co_return std::tuple{error, std::move(socket)};
        }
        const int failure = errno;
        // The connection went before it was taken, or a signal came: the next one, as accept does.
        if (failure == EINTR || failure == ECONNABORTED || failure == EPROTO) continue;
        if (failure != EAGAIN && failure != EWOULDBLOCK) {
            co_return std::tuple{boost::system::error_code(failure, boost::system::system_category()), tcp::socket(executor)};
        }
        auto [waited] = co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
        if (waited) co_return std::tuple{waited, tcp::socket(executor)};
    }
}

}  // namespace platform
