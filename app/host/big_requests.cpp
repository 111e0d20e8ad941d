#include "app/host/big_requests.hpp"

namespace app {

BigRequests::BigRequests(std::size_t mostAtOnce) : mostAtOnce_(mostAtOnce) {}

std::shared_ptr<void> BigRequests::take() {
    auto held = held_->load();
    do {
        if (held >= mostAtOnce_) return nullptr;
    } while (!held_->compare_exchange_weak(held, held + 1));
    // It points at the count only so that it isn't null.
    return std::shared_ptr<void>(held_.get(), [count = held_](void*) { --*count; });
}

}  // namespace app
