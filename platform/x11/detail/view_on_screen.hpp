#pragma once

#include "platform/x11/detail/paint_coverage.hpp"

#include <xcb/xcb.h>

#include <vector>

namespace platform::detail {

// partsInView: what the screen shows of the window itself now, as rectangles in the window's
// coordinates (inside its border): within the screen and within each of its ancestors, and under
// no window stacked above it or above one of its ancestors (a covering window counts as its
// bounding box with its border, shaped or not). Subwindows are part of the window.
//
// Call it with the server grabbed, so that nothing moves before what it found is used. Nothing
// counts as in view when that can't be told exactly: a request failed (the window went), or the
// windows above cut it into more pieces than PaintCoverage keeps.
std::vector<PaintCoverage::Rect> partsInView(xcb_connection_t* connection, xcb_window_t window);

}  // namespace platform::detail
