#include "app/host/big_requests.hpp"

namespace app {

BigRequests::BigRequests(std::size_t mostAtOnce) : mostAtOnce_(mostAtOnce) {}

std::shared_ptr<void> BigRequests::take() {
    auto held = state_->held.load();
    do {
        if (held >= mostAtOnce_) return nullptr;
    } while (!state_->held.compare_exchange_weak(held, held + 1));
    // The place keeps the count alive, not this object; it points at the count only so that
    // it isn't null.
    return std::shared_ptr<void>(state_.get(), [state = state_](void*) { --state->held; });
}

}  // namespace app
