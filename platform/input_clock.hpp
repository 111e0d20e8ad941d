#pragma once

#include "platform/window_system.hpp"

#include <cstdint>
#include <optional>

namespace platform {

// InputClock: the clock with which the window system stamps the user's key presses and clicks
// as it makes them, whenever the program gets to read them (X11: the X server's time). A
// program that knows by this clock when one of its windows got the keyboard focus can tell
// what was typed in it before a moment after that from what came later, however late it reads
// its input or runs its timers.
//
// The clock is asked without waiting: the window system answers in its own time, and the
// program reads the answer once it has come. Main thread only; never throws.
class InputClock {
public:
    // Time: a time of the clock in milliseconds, as the window system stamps its events. It
    // wraps around (X11 counts in 32 bits, round about every 49 days): compare two times with
    // madeSince, never with <.
    using Time = std::uint32_t;
    // Ask: one question put to the clock, told apart from the others by its number.
    using Ask = std::uint64_t;

    virtual ~InputClock() = default;

    // watchFocus: from now on the clock notes when window gets the keyboard focus, by the time
    // the window system stamps on it. Called before the window can get the focus (as it shows).
    virtual void watchFocus(WindowID window) = 0;

    // askFocus: the program has just learnt that window has the keyboard focus: asks since when,
    // without waiting. None when the clock can't be asked (a window system whose input isn't
    // stamped so, or a clock cut off from it); the program then judges its input by when it
    // reads it.
    virtual std::optional<Ask> askFocus(WindowID window) = 0;

    // focusSince: the answer to ask, once the window system has given it: the time at which the
    // window got the focus the program learnt of as it asked, where the clock saw it come, else
    // the time at which the window system took the question (the window had the focus by then).
    // Never earlier than the focus came: a key stamped before that time plus a span was made
    // less than the span after the focus. None while the answer hasn't come, and for an ask the
    // clock no longer keeps (it keeps the latest few).
    virtual std::optional<Time> focusSince(Ask ask) = 0;

    // none: the clock of a window system whose input isn't stamped so: it is never asked.
    // Keeps no state.
    static InputClock& none();
};

// madeSince: whether an event stamped made was made at since or after it (at most half the
// clock's range after it).
constexpr bool madeSince(InputClock::Time made, InputClock::Time since) {
    return static_cast<std::int32_t>(static_cast<InputClock::Time>(made - since)) >= 0;
}

// later: the later of two times of the clock, across its wrap.
constexpr InputClock::Time later(InputClock::Time a, InputClock::Time b) { return madeSince(a, b) ? a : b; }

}  // namespace platform
