#pragma once

#include "platform/input_clock.hpp"
#include "platform/x11/x11_connection.hpp"

#include <chrono>
#include <string>

namespace platform {

// X11InputClock: the X server's time, learnt as X11 programs learn it: a property of a window
// of its own changed by appending nothing to it, which the server reports in a PropertyNotify
// stamped with its time. The server stamps key and button events with the same clock. Has its
// own connection and its own window, never shown.
class X11InputClock final : public InputClock {
public:
    // kAnswerTime: how long now() waits for the server's answer.
    static constexpr std::chrono::milliseconds kAnswerTime{2000};

    // Connects to displayName (empty: DISPLAY). Throws Error when the server can't be reached.
    explicit X11InputClock(const std::string& displayName = {});

    std::optional<Time> now() override;

private:
    X11Connection connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    // unanswered_: changes of the property whose notice hasn't come yet. A notice that comes
    // after its now() gave up belongs to an earlier time than the one asked for next.
    int unanswered_ = 0;
};

}  // namespace platform
