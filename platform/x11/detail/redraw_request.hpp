#pragma once

#include "platform/x11/detail/paint_coverage.hpp"

#include <xcb/xcb.h>

#include <cstddef>
#include <vector>

namespace platform::detail {

// askToRedraw: asks the clients of the window to redraw all of it, subwindows included. The ask
// is a synthetic Expose for each window that a client draws (one that asked to hear of its
// exposures), sent as the window manager's own would be: unlike clearing the window with
// exposures, it paints nothing, so what the user sees of their window never changes, and a client
// slow to answer leaves it as it was.
//
// Walks the window's tree a level at a time, waiting for the server's answers; up to
// kMostWindows windows are looked at. Errors (a window destroyed meanwhile) come as events, which
// the owner of the connection passes over. Not flushed.
//
// RedrawAsk: the number of the ask's first request, and the window's bounding shape then (empty
// when it has none).
struct RedrawAsk {
    unsigned int firstRequest = 0;
    std::vector<PaintCoverage::Rect> shape;
};
RedrawAsk askToRedraw(xcb_connection_t* connection, xcb_window_t window);

inline constexpr std::size_t kMostWindows = 1 << 16;

}  // namespace platform::detail
