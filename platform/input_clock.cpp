#include "platform/input_clock.hpp"

namespace platform {

namespace {

class UnstampedInput final : public InputClock {
public:
    std::optional<Time> now() override { return std::nullopt; }
};

}  // namespace

InputClock& InputClock::none() {
    static UnstampedInput clock;
    return clock;
}

}  // namespace platform
