#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// InputClock: the clock with which the window system stamps the user's key presses and clicks
// as it makes them, whenever the program gets to read them (X11: the X server's time). A
// program that compares an event's stamp with the clock's time can tell what was typed before
// a moment from what came after it, however late it reads its input.
class InputClock {
public:
    // Time: a time of the clock in milliseconds, as the window system stamps its events. It
    // wraps around (X11 counts in 32 bits, round about every 49 days): compare two times with
    // madeSince, never with <.
    using Time = std::uint32_t;

    virtual ~InputClock() = default;

    // now: the clock's time, asked of the window system: every key press or click it stamps
    // after its answer has that time or a later one. None where the window system stamps no
    // input so, or doesn't answer in a second or two. Blocks until the answer comes; never
    // throws. Main thread only.
    virtual std::optional<Time> now() = 0;

    // none: the clock of a window system whose input isn't stamped so: now() is always none.
    // Keeps no state.
    static InputClock& none();
};

// madeSince: whether an event stamped made was made at since or after it (at most half the
// clock's range after it).
constexpr bool madeSince(InputClock::Time made, InputClock::Time since) {
    return static_cast<std::int32_t>(made - since) >= 0;
}

}  // namespace platform
