#pragma once

#include "platform/x11/detail/paint_coverage.hpp"
#include "platform/x11/x11_connection.hpp"

#include <xcb/xcb.h>

#include <vector>

namespace platform::detail {

// partsInView: what the screen shows of the window itself now, as rectangles in the window's
// coordinates (its border, when it has one, lies at negative coordinates and past its size):
// the window's visible region as the server keeps it, within the screen and every ancestor,
// under no window stacked above it or an ancestor, shapes of all of them included. Subwindows
// are part of the window. Nothing when the window isn't viewable or can't be read.
//
// The server reports that region as the first report of a DAMAGE object made on the window; the
// object lives only for this call. Needs the DAMAGE extension initialised on the connection.
// Call it with the server grabbed, so that nothing moves before what it found is used. Other
// events read from the connection meanwhile are handed back in otherEvents, in their order.
std::vector<PaintCoverage::Rect> partsInView(xcb_connection_t* connection, xcb_window_t window,
                                             std::vector<XCBPtr<xcb_generic_event_t>>& otherEvents);

}  // namespace platform::detail
