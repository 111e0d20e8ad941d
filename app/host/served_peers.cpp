#include "app/host/served_peers.hpp"

#include <poll.h>

#include <utility>
#include <vector>

namespace app {

std::shared_ptr<void> ServedPeers::add(int socket, std::stop_source gone) {
    const std::lock_guard lock(kept_->mutex);
    const auto key = kept_->next++;
    kept_->peers.emplace(key, Peer{socket, std::move(gone)});
    // It points at the kept peers only so that it isn't null.
    return std::shared_ptr<void>(kept_.get(), [kept = kept_, key](void*) {
        const std::lock_guard dropping(kept->mutex);
        kept->peers.erase(key);
    });
}

void ServedPeers::lookAtAll() {
    std::vector<std::stop_source> gone;
    {
        // Under the lock, every socket looked at is still open: a connection lets go of its place
        // here before it closes its socket.
        const std::lock_guard lock(kept_->mutex);
        if (kept_->peers.empty()) return;
        std::vector<pollfd> entries;
        entries.reserve(kept_->peers.size());
        for (const auto& [key, peer] : kept_->peers) entries.push_back({peer.socket, POLLRDHUP, 0});
        if (::poll(entries.data(), entries.size(), 0) <= 0) return;
        auto entry = entries.begin();
        for (const auto& [key, peer] : kept_->peers) {
            // What the peer sent before its close doesn't hide it.
            if ((entry++->revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) gone.push_back(peer.gone);
        }
    }
    // Outside the lock: the stops' callbacks run here.
    for (auto& source : gone) source.request_stop();
}

}  // namespace app
