#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace app {

// ServedPeers: the host's connections whose requests are being served, each with its socket and
// what tells its serving that the peer has gone. A client that gives a request up closes its
// connection and may send the next request at once; the host would see the close some time
// after it reads the new request, and a look sent so was told that the earlier one, gone from
// the screen a moment later, was still open. So before a request is served, the peers of all
// the others are looked at (lookAtAll): the serving of one whose peer has gone is told so
// first, and what it tells the program goes before anything the new request asks of it.
//
// Thread-safe.
class ServedPeers {
public:
    // add: keeps the connection of socket (its descriptor) until the returned handle goes,
    // which must be before the socket is closed; lookAtAll requests gone's stop once its peer
    // has gone.
    [[nodiscard]] std::shared_ptr<void> add(int socket, std::stop_source gone);

    // lookAtAll: requests the stop of every kept connection whose peer has closed its side or
    // failed, on the calling thread, before it returns; waits for nothing.
    void lookAtAll();

private:
    struct Peer {
        int socket = -1;
        std::stop_source gone;
    };
    struct Kept {
        std::mutex mutex;
        std::uint64_t next = 0;
        std::map<std::uint64_t, Peer> peers;
    };

    // Shared with the handles, which may outlive this.
    const std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

}  // namespace app
