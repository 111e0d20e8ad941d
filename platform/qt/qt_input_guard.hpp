#pragma once

#include "platform/scheduler.hpp"

#include <chrono>

class QWidget;

namespace platform {

// InputGuard: how a window that asks the user something guards its answer: the main thread's
// scheduler, whose timer ends the guard time, and that time.
struct InputGuard {
    // kTime: long enough for typing or a click meant for the window the user was in to land
    // in the new one and be caught, short enough that nobody waits for it.
    static constexpr std::chrono::milliseconds kTime{500};

    Scheduler& main;
    Scheduler::Clock::duration time = kTime;
};

// guardInput: keeps what the user meant for another program from answering window, which takes
// the keyboard focus as it shows and would otherwise take the keys on their way to where the
// user types, as browsers guard their permission prompts:
// - for guard.time after each show, no key and no click reaches the window's widgets, except
//   a press of Escape, which may decline at once;
// - a key held since before the show (or pressed during the guard time) reaches them neither
//   by its press nor by its repeats, only a later press of it counts;
// - once the guard time is over, the keys and clicks work as without the guard.
// A key whose press the window didn't see is known by its repeats, which X11 sends as a
// release and a press at the same moment.
//
// Main thread only. window is a top-level widget; the guard lives as long as it. Keeps a
// reference to guard.main, which must outlive window.
void guardInput(QWidget& window, const InputGuard& guard);

}  // namespace platform
