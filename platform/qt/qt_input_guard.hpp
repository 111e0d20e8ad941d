#pragma once

#include "platform/input_clock.hpp"
#include "platform/scheduler.hpp"

#include <chrono>

class QWidget;

namespace platform {

// InputGuard: how a window that asks the user something guards its answer: the main thread's
// scheduler, whose timer ends the guard time, and the clock with which the window system stamps
// the user's input, by which the guard tells what was typed in the guard time from what came
// after it, however late the program reads it.
struct InputGuard {
    // kTime: how long the user has the window, focused, in front of them with no input before
    // a key or click answers it. Long enough that typing meant for the window the user was in
    // (a key every few tenths of a second) keeps it guarded, short enough that nobody waits
    // for it: a deliberate answer comes after about a second.
    static constexpr std::chrono::milliseconds kTime{800};

    Scheduler& main;
    // clock: the window system's clock of the input the window gets (for Qt on X11, the X
    // server's); InputClock::none() where the input isn't stamped by it.
    InputClock& clock = InputClock::none();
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
// - the guard time is counted by the time the user's input was made, not by the time the
//   program reads it or runs its timers: where guard.clock stamps the input, the guard asks it,
//   as it learns that the window has the focus, since when (without waiting: the program's
//   main thread is never held by the window system); once answered, a key press or click made
//   kTime or more after the focus came (and after the latest press or click held back) counts,
//   read however late, and one made earlier is held back and starts the guard time again from
//   when it was made, as it would have had it been read in time; one with no time of its own
//   (0: sent by another program) never counts. Until the clock answers, and where the input
//   isn't stamped so or the clock can't be had, the guard judges the input by when it reads it;
// - a letter typed in the guard time into the window's text field shows there (typing there
//   chooses nothing) and starts the guard time again, so that the Return after it doesn't
//   answer either: whatever the window answers is answered with the text as the user typed it;
// - while the guard runs, the window's buttons look not yet active (drawn as disabled, yet
//   enabled and keeping the focus), so that a click that does nothing shows why;
// - once the guard time is over, the keys and clicks work as without the guard;
// - the program's other windows take their input as ever.
// A key whose press the window didn't see is known by its repeats, which X11 sends as a
// release and a press at the same moment.
//
// Main thread only. window is a top-level widget; the guard lives as long as it. Keeps
// references to guard.main and guard.clock, which must outlive window.
void guardInput(QWidget& window, const InputGuard& guard);

}  // namespace platform
