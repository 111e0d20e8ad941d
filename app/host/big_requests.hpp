#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace app {

// BigRequests: the count of the host's big requests (HostLimits::mostBigRequests), held from
// their head until their answer is written and their serving is over, so that what a burst of
// them costs stays bounded. Thread-safe; the places it hands out may outlive it.
class BigRequests {
public:
    explicit BigRequests(std::size_t mostAtOnce);

    // take: a place for one more big request, given back when the last copy of it goes; null
    // when mostAtOnce are held.
    std::shared_ptr<void> take();

    // held: how many places are held now.
    std::size_t held() const noexcept { return held_->load(); }

private:
    const std::size_t mostAtOnce_;
    // Shared with the places, which may outlive this.
    const std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace app
