#pragma once

#include "platform/scheduler.hpp"

#include <chrono>

class QWidget;

namespace platform {

// InputGuard: how a window that asks the user something guards its answer: the main thread's
// scheduler, whose timer ends the guard time.
struct InputGuard {
    // kTime: how long the user has the window, focused, in front of them with no input before
    // a key or click answers it. Long enough that typing meant for the window the user was in
    // (a key every few tenths of a second) keeps it guarded, short enough that nobody waits
    // for it: a deliberate answer comes after about a second.
    static constexpr std::chrono::milliseconds kTime{800};

    Scheduler& main;
};

// guardInput: keeps what the user meant for another program from answering window, which takes
// the keyboard focus as it shows and would otherwise take the keys on their way to where the
// user types, as browsers guard their permission prompts:
// - from each show, no key and no click reaches the window's widgets until the window has had
//   the keyboard focus for kTime with no key press or click reaching it: the guard time starts
//   when the window gets the focus (a busy window manager may give it long after the show),
//   starts again each time it gets the focus back, and starts again with every key press or
//   click that reaches it meanwhile; a press of Escape, which may decline at once, goes through;
// - a key held since before (or pressed during the guard time) reaches them neither by its
//   press nor by its repeats, only a later press of it counts;
// - while the guard runs, the window's buttons look not yet active (drawn as disabled, yet
//   enabled and keeping the focus), so that a click that does nothing shows why;
// - once the guard time is over, the keys and clicks work as without the guard;
// - the program's other windows take their input as ever.
// A key whose press the window didn't see is known by its repeats, which X11 sends as a
// release and a press at the same moment.
//
// Main thread only. window is a top-level widget; the guard lives as long as it. Keeps a
// reference to guard.main, which must outlive window.
void guardInput(QWidget& window, const InputGuard& guard);

}  // namespace platform
