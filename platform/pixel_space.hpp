#pragma once

#include "platform/window_system.hpp"

#include <vector>

namespace platform {

// ScreenPixels: one screen as the display server counts it, in device pixels, and how many
// device pixels make one logical pixel there (the toolkit's device pixel ratio: 2 on a desktop
// scaled to 200 %, 1.5 at 150 %).
struct ScreenPixels {
    Rect device;
    double ratio = 1;

    friend bool operator==(const ScreenPixels&, const ScreenPixels&) = default;
};

// PixelSpace: carries the display server's device pixels into the logical pixels in which the
// program lays out its own windows, screen by screen. A screen keeps its top-left corner in both
// spaces and is ratio times smaller in logical pixels, as the toolkit lays screens out; where
// screens have different ratios, logical space may have gaps between them.
//
// A point is carried by the first screen whose device area contains it, else by the nearest
// screen; with no screens at all the two spaces are the same. A value type; any thread.
class PixelSpace {
public:
    // An identity: every screen at ratio 1.
    PixelSpace() = default;
    // A ratio that isn't a positive number counts as 1.
    explicit PixelSpace(std::vector<ScreenPixels> screens);

    Point toLogical(Point device) const;

    // toLogical: a rect as a whole is carried by the screen of its centre: its top-left corner
    // moves as a point of that screen does and its size shrinks by that screen's ratio, so a
    // window spanning two screens keeps one scale, the one of the screen it mostly lies on.
    Rect toLogical(Rect device) const;

private:
    const ScreenPixels* screenFor(Point device) const;

    std::vector<ScreenPixels> screens_;
};

}  // namespace platform
