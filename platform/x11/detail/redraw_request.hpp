#pragma once

#include "platform/x11/detail/first_image_rule.hpp"

#include <xcb/xcb.h>

#include <vector>

namespace platform::detail {

// askToRedraw: asks the client of the window to redraw all of it, subwindows included, and
// says what the window was made of then (see FirstImageRule::Layout). The ask is a synthetic
// Expose for each window that a client draws (one that asked to hear of its exposures), sent
// as the window manager's own would be: unlike clearing the window with exposures, it paints
// nothing, so what the user sees of their window never changes, and a client slow to answer
// leaves it as it was. Windows that no client draws get no Expose: what they show is the
// server's (see clearAreas).
//
// Walks the window's tree a level at a time, waiting for the server's answers; up to
// kMostWindows windows are looked at (past them, a subwindow's area counts as its parent's).
// Errors (a window destroyed meanwhile) come as events, which the owner of the connection
// passes over. Not flushed.
//
// RedrawAsk: the layout, and for each of its parts (in the same order) the window it is and
// where that window's inside lies in the window's coordinates.
struct RedrawAsk {
    struct PartWindow {
        xcb_window_t window = XCB_WINDOW_NONE;
        int x = 0, y = 0;
    };
    FirstImageRule::Layout layout;
    std::vector<PartWindow> windows;
};
RedrawAsk askToRedraw(xcb_connection_t* connection, xcb_window_t window);

// clearAreas: clears each area in the window of its part, without exposures: the server paints
// the background there, where the part shows, and nothing where it has none. Not flushed.
void clearAreas(xcb_connection_t* connection, const std::vector<RedrawAsk::PartWindow>& windows,
                const std::vector<FirstImageRule::Clear>& clears);

inline constexpr std::size_t kMostWindows = 1 << 16;

}  // namespace platform::detail
