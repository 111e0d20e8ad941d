#pragma once

#include "platform/input_clock.hpp"
#include "platform/x11/x11_connection.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace platform {

// X11InputClock: the X server's time, learnt as X11 programs learn it, on a connection of its
// own that nothing else reads:
// - when a watched window gets the keyboard focus, from XInput 2's focus events, which the
//   server stamps with its time as it moves the focus and queues whether or not the program is
//   reading;
// - when the server takes a question: a property of a window of its own, never shown, changed
//   by appending nothing to it, which the server reports in a PropertyNotify stamped with its
//   time. The server stamps key and button events with the same clock.
// The server answers in the order it was asked and reports a focus change before it takes a
// question asked after it: the answer to an ask is the time of the window's latest focus event
// before it if that gave it the focus, else the time of the property's change.
//
// Reading is never blocking: each call reads what has come so far. What it keeps is bounded: the
// latest kKept answers and focus changes, and at most kUnanswered questions without an answer
// (a server that stops answering leaves the clock unasked). Main thread only.
class X11InputClock final : public InputClock {
public:
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kUnanswered = 64;

    // Connects to displayName (empty: DISPLAY). Never throws: a clock that can't reach the
    // server, or whose window it refuses, is never asked (askFocus gives none).
    explicit X11InputClock(const std::string& displayName = {});

    void watchFocus(WindowID window) override;
    std::optional<Ask> askFocus(WindowID window) override;
    std::optional<Time> focusSince(Ask ask) override;

private:
    bool usable() const;
    // readAnswers: takes in what the server has sent so far.
    void readAnswers();
    void noteFocus(WindowID window, bool focused, Time time);
    void answer(Time time);

    struct FocusChange {
        WindowID window;
        bool focused;
        Time time;
    };
    struct Asked {
        Ask ask;
        WindowID window;
    };
    struct Answer {
        Ask ask;
        Time since;
    };

    std::optional<X11Connection> connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    // inputOpcode_: XInput 2's major opcode; none where the server has no XInput 2, and the
    // focus isn't seen come.
    std::optional<std::uint8_t> inputOpcode_;
    Ask nextAsk_ = 1;
    // unanswered_: the questions whose notice hasn't come yet, in the order they were asked.
    std::deque<Asked> unanswered_;
    std::deque<Answer> answers_;
    // focusChanges_: the latest focus change of each watched window seen so far.
    std::deque<FocusChange> focusChanges_;
};

}  // namespace platform
