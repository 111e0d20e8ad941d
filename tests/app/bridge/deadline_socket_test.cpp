/*
 * Checks DeadlineSocket against a raw loopback Peer. Connects, writes and reads end with an error
 * by the deadline, a callback runs once when the slow time passes, and a readable wake descriptor
 * aborts every wait. Peer binds a kernel-chosen port and may leave it unlistened, listen without
 * accepting, or accept and drain on a thread. kLarge is sized so that a write stalls once the peer
 * stops reading.
 */
#include "app/bridge/deadline_socket.hpp"

#include "tests/support/long_wait.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Peer: a loopback port that accepts one connection when asked to listen, and then reads all
// it is sent, or nothing at all.
class Peer {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. Without
    // listen, connects to it are refused.
    explicit Peer(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (listening) ::listen(fd_, 1);
    }
    ~Peer() {
        if (reader_.joinable()) reader_.join();
        if (connection_ >= 0) ::close(connection_);
        ::close(fd_);
    }

    boost::asio::ip::tcp::endpoint endpoint() const {
        return {boost::asio::ip::address_v4::loopback(), port_};
    }

    // readAll: accepts, then reads until the other side closes; received() tells how much.
    void readAll() {
        // The reader thread owns connection_ and received_ until received() or the destructor
        // joins it.
        reader_ = std::thread([this] {
            connection_ = ::accept(fd_, nullptr, nullptr);
            char buffer[65536];
            // recv returns 0 when the sender closes and a negative count on error, and either ends
            // the loop.
            for (ssize_t count = 0; (count = ::recv(connection_, buffer, sizeof buffer, 0)) > 0;) {
                received_ += static_cast<std::size_t>(count);
            }
        });
    }
    std::size_t received() {
        reader_.join();
        return received_;
    }

private:
    int fd_;
    int connection_ = -1;
    unsigned short port_ = 0;
    std::thread reader_;
    std::size_t received_ = 0;
};

// More than the socket buffers on both sides hold.
const std::string kLarge(32 * 1024 * 1024, 'x');

TEST(DeadlineSocket, NothingListeningIsAConnectionRefused) {
    Peer peer(false);
    DeadlineSocket socket(Clock::now() + 5s);
    boost::system::error_code error;
    socket.connect(peer.endpoint(), error);
    // The refusal may surface at connect or at the first write, so the write runs only after a
    // successful connect.
    if (!error) boost::asio::write(socket, boost::asio::buffer(std::string("x")), error);
    EXPECT_EQ(error, boost::asio::error::connection_refused) << error.message();
}

TEST(DeadlineSocket, AWriteLongerThanTheBuffersWaitsForTheReader) {
    Peer peer(true);
    peer.readAll();
    std::size_t written = 0;
    {
        // The socket closes at the end of this scope, before received() is called. That close
        // makes the reader's recv return 0 so its thread can finish.
        DeadlineSocket socket(Clock::now() + test_support::kLongWait);
        boost::system::error_code error;
        socket.connect(peer.endpoint(), error);
        ASSERT_FALSE(error) << error.message();
        written = boost::asio::write(socket, boost::asio::buffer(kLarge), error);
        EXPECT_FALSE(error) << error.message();
    }
    EXPECT_EQ(written, kLarge.size());
    EXPECT_EQ(peer.received(), kLarge.size());
}

// A host that stops reading, or never answers, must not hold the bridge past the deadline.
TEST(DeadlineSocket, StepsEndAtTheDeadline) {
    Peer peer(true);
    // The peer listens but never accepts or reads. The connect still completes, but the write
    // stalls once the buffers fill and the read gets no data, so both must end with beast's
    // timeout.
    DeadlineSocket socket(Clock::now() + 300ms);
    boost::system::error_code error;
    socket.connect(peer.endpoint(), error);
    ASSERT_FALSE(error) << error.message();
    boost::asio::write(socket, boost::asio::buffer(kLarge), error);
    EXPECT_EQ(error, boost::beast::error::timeout) << "writing: " << error.message();

    char buffer[16];
    EXPECT_EQ(socket.read_some(boost::asio::buffer(buffer), error), 0u);
    EXPECT_EQ(error, boost::beast::error::timeout) << "reading: " << error.message();
}

TEST(DeadlineSocket, AWaitStillGoingWhenItIsSlowSaysSoOnceAndGoesOnToTheDeadline) {
    Peer peer(true);
    const auto begun = Clock::now();
    DeadlineSocket socket(begun + 300ms);
    int calls = 0;
    // The slow time (50 ms) falls before the deadline (300 ms): the callback runs once and the
    // read keeps waiting until the deadline.
    socket.whenSlow(begun + 50ms, [&] { ++calls; });
    boost::system::error_code error;
    socket.connect(peer.endpoint(), error);
    ASSERT_FALSE(error) << error.message();
    char buffer[16];
    EXPECT_EQ(socket.read_some(boost::asio::buffer(buffer), error), 0u);
    EXPECT_EQ(error, boost::beast::error::timeout) << error.message();
    EXPECT_EQ(calls, 1);
    EXPECT_GE(Clock::now() - begun, 300ms) << "the wait goes on after it is slow";
}

// A client that gives up its request must not wait for the answer: its stop wakes the waits.
TEST(DeadlineSocket, AReadableWakeDescriptorEndsEveryWait) {
    Peer peer(true);
    int wake[2];
    // The byte is written before connecting and never read, so the wake descriptor stays readable.
    // The write and the later read both abort with operation_aborted long before the 60 s
    // deadline.
    ASSERT_EQ(::pipe2(wake, O_CLOEXEC), 0);
    ASSERT_EQ(::write(wake[1], "!", 1), 1);
    DeadlineSocket socket(Clock::now() + 60s, wake[0]);
    boost::system::error_code error;
    socket.connect(peer.endpoint(), error);
    ASSERT_FALSE(error) << error.message();
    boost::asio::write(socket, boost::asio::buffer(kLarge), error);
    EXPECT_EQ(error, boost::asio::error::operation_aborted) << "writing: " << error.message();

    char buffer[16];
    EXPECT_EQ(socket.read_some(boost::asio::buffer(buffer), error), 0u);
    EXPECT_EQ(error, boost::asio::error::operation_aborted) << "reading: " << error.message();
    ::close(wake[0]);
    ::close(wake[1]);
}

}  // namespace
}  // namespace app
