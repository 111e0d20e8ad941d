/*
 * Carries out DeadlineSocket's system calls on a non-blocking descriptor. connect starts the
 * handshake without waiting. transfer moves one batch of iovecs with sendmsg or recvmsg, and when
 * the socket would block it calls wait. wait polls the socket together with the optional wake
 * descriptor, bounded by the shared deadline, and runs the slow callback once its time has come.
 * Failures are reported through the error_code argument, never thrown.
 */
#include "app/bridge/deadline_socket.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace app {

namespace {

boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

}  // namespace

DeadlineSocket::~DeadlineSocket() {
    if (fd_ >= 0) ::close(fd_);
}

void DeadlineSocket::connect(const boost::asio::ip::tcp::endpoint& endpoint, boost::system::error_code& error) {
    error = {};
    // Non-blocking, so connect and every transfer block only inside poll, where the deadline
    // applies.
    fd_ = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = lastError();
        return;
    }
    // Over loopback the handshake is over (or refused) before connect returns; when it isn't,
    // the first write waits for it, and reports its failure.
    if (::connect(fd_, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 && errno != EINPROGRESS) {
        error = lastError();
    }
}

std::size_t DeadlineSocket::transfer(IOVectors& vectors, bool sending, boost::system::error_code& error) {
    error = {};
    if (vectors.bytes == 0) return 0;
    msghdr message{};
    message.msg_iov = vectors.entries;
    message.msg_iovlen = static_cast<std::size_t>(vectors.count);
    // An answer is never there the moment it is asked for, and a write almost always fits:
    // a read waits first, a write tries first.
    if (!sending && !wait(POLLIN, error)) return 0;
    for (;;) {
        const auto count = sending ? ::sendmsg(fd_, &message, MSG_NOSIGNAL) : ::recvmsg(fd_, &message, 0);
        // A zero-byte send is passed on as is; a zero-byte receive means the peer closed.
        if (count > 0 || (count == 0 && sending)) return static_cast<std::size_t>(count);
        if (count == 0) {
            error = boost::asio::error::eof;
            return 0;
        }
        // An interrupted call is retried at once.
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = lastError();
            return 0;
        }
        if (!wait(sending ? POLLOUT : POLLIN, error)) return 0;
    }
}

bool DeadlineSocket::wait(short events, boost::system::error_code& error) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // exchange empties slow_ before calling it, so the callback runs at most once.
        if (slow_ && now >= slowAt_) std::exchange(slow_, nullptr)();
        // Rounded up, so 0.3 ms left polls for 1 ms instead of 0 and spinning.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
        if (left.count() <= 0) {
            error = boost::beast::error::timeout;
            return false;
        }
        // Poll also wakes at slowAt_, so the callback runs on time.
        if (slow_) left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(slowAt_ - now));
        pollfd ready[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
        const nfds_t watched = wake_ >= 0 ? 2 : 1;
        // Capped at 60000 ms to fit poll's int; the loop recomputes what is left.
        const int count = ::poll(ready, watched, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        // A readable wake descriptor wins even when the socket is ready too.
        if (count > 0 && watched == 2 && ready[1].revents != 0) {
            error = boost::asio::error::operation_aborted;
            return false;
        }
        if (count > 0) return true;
        // A poll timeout (0) or EINTR goes round again to check the deadline.
        if (count < 0 && errno != EINTR) {
            error = lastError();
            return false;
        }
    }
}

}  // namespace app
