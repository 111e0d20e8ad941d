/*
 * Gives InputClock::none one shared, stateless clock whose watchFocus does nothing and whose
 * askFocus and focusSince always answer none.
 */
#include "platform/input_clock.hpp"

namespace platform {

namespace {

class UnstampedInput final : public InputClock {
public:
    void watchFocus(WindowID) override {}
    std::optional<Ask> askFocus(WindowID) override { return std::nullopt; }
    std::optional<Time> focusSince(Ask) override { return std::nullopt; }
};

}  // namespace

InputClock& InputClock::none() {
    static UnstampedInput clock;
    return clock;
}

}  // namespace platform
