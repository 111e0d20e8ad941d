/*
 * Places the ring window and its label around a spot, in the window list's coordinates. ringFrame
 * centres a fixed square on the spot. ringOnScreen uses that square to reject spots no screen
 * touches. labelFrame hangs the label under the spot, keeps it within the spot's screen, and flips
 * it above when it would reach the bottom.
 */
#include "app/looking/overlay_geometry.hpp"

#include <algorithm>

namespace app {

platform::Rect ringFrame(platform::Point spot) {
    // A spot at 100, 100 gives a frame at 66, 66, 68 across.
    return {spot.x - kRingWindowSize / 2, spot.y - kRingWindowSize / 2, kRingWindowSize, kRingWindowSize};
}

bool ringOnScreen(platform::Point spot, const std::vector<platform::Screen>& screens) {
    // With no screens known, nothing can be ruled out, so the ring counts as shown.
    if (screens.empty()) return true;
    const auto ring = ringFrame(spot);
    return std::any_of(screens.begin(), screens.end(),
                       [&](const platform::Screen& screen) { return screen.frame.overlaps(ring); });
}

platform::Rect labelFrame(platform::Point spot, platform::Size size,
                          const std::vector<platform::Screen>& screens) {
    platform::Rect frame{spot.x - size.width / 2, spot.y + kLabelGap, size.width, size.height};
    const auto* screen = platform::screenContaining(screens, spot);
    if (!screen) return frame;
    const auto& bounds = screen->frame;
    // max is applied after min, so the left margin wins. On a screen 0–1000, a 300-wide label at
    // spot x 950 starts at 650 and is pulled to 696.
    frame.x = std::max(bounds.x + kLabelScreenMargin,
                       std::min(frame.x, bounds.right() - size.width - kLabelScreenMargin));
    // Only the bottom edge triggers the flip; the flipped frame isn't checked against the screen's
    // top.
    if (frame.bottom() > bounds.bottom() - kLabelScreenMargin) {
        frame.y = spot.y - kLabelGap - size.height;
    }
    return frame;
}

}  // namespace app
