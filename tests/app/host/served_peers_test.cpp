#include "app/host/served_peers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

namespace app {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Peer: a loopback connection, its host's side kept as ServedPeers keeps a served one.
struct Peer {
    tcp::socket hostSide;
    tcp::socket peerSide;
    std::stop_source gone;
    std::shared_ptr<void> kept;
};

// What the peer does, and whether its host's side is kept while it does it.
enum class PeerDoes { stays, sendsAndStays, closes, sendsAndCloses, shutsItsSending, resets, closesOnceNoLongerKept };

// Until the host's side shows the peer's end (an end of its sending, or a reset): the
// system's word, not the wait of a guess.
bool seenEnded(tcp::socket& hostSide) {
    pollfd entry{hostSide.native_handle(), POLLRDHUP, 0};
    return ::poll(&entry, 1, 10'000) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A client that gives a request up closes its connection, as a rule without shutting it
// first and without a reset: its host's side then shows only that the peer's sending has
// ended. Such a peer went unnoticed when only a hang-up or an error counted; and a connection
// whose serving was over was still looked at, and its stop requested, for as long as the host
// ran.
TEST(ServedPeers, TellsTheServingOfEachPeerThatHasGoneAndOfNoOther) {
    const struct {
        std::string_view name;
        PeerDoes does;
        bool told;
    } kCases[] = {
        {"stays", PeerDoes::stays, false},
        {"sends more and stays", PeerDoes::sendsAndStays, false},
        {"closes", PeerDoes::closes, true},
        {"sends more, then closes", PeerDoes::sendsAndCloses, true},
        {"shuts its sending side", PeerDoes::shutsItsSending, true},
        {"resets", PeerDoes::resets, true},
        {"closes once its connection is no longer kept", PeerDoes::closesOnceNoLongerKept, false},
    };
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    ServedPeers served;
    std::vector<std::unique_ptr<Peer>> peers;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        auto peer = std::make_unique<Peer>(Peer{tcp::socket(io), tcp::socket(io), {}, {}});
        peer->peerSide.connect(acceptor.local_endpoint());
        acceptor.accept(peer->hostSide);
        peer->kept = served.add(peer->hostSide.native_handle(), peer->gone);
        peers.push_back(std::move(peer));
    }
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        auto& peer = *peers[i];
        switch (kCases[i].does) {
        case PeerDoes::stays: break;
        case PeerDoes::sendsAndStays: asio::write(peer.peerSide, asio::buffer(std::string_view("more"))); break;
        case PeerDoes::sendsAndCloses:
            asio::write(peer.peerSide, asio::buffer(std::string_view("more")));
            peer.peerSide.close();
            break;
        case PeerDoes::closes: peer.peerSide.close(); break;
        case PeerDoes::shutsItsSending: peer.peerSide.shutdown(tcp::socket::shutdown_send); break;
        case PeerDoes::resets:
            peer.peerSide.set_option(asio::socket_base::linger(true, 0));
            peer.peerSide.close();
            break;
        case PeerDoes::closesOnceNoLongerKept:
            peer.kept.reset();
            peer.peerSide.close();
            break;
        }
    }
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        if (kCases[i].does != PeerDoes::stays && kCases[i].does != PeerDoes::sendsAndStays) {
            ASSERT_TRUE(seenEnded(peers[i]->hostSide)) << kCases[i].name;
        }
    }

    served.lookAtAll();
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(peers[i]->gone.stop_requested(), kCases[i].told) << kCases[i].name;
    }
}

}  // namespace
}  // namespace app
