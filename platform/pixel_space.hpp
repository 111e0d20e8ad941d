#pragma once

#include "platform/window_system.hpp"

#include <string>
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
// spaces and is ratio times smaller in logical pixels, as the toolkit lays screens out; so
// logical space has gaps wherever a screen lies away from the origin at a ratio above 1, and a
// rect spanning two screens has no one logical image. A spot is therefore carried as a point,
// by the screen that contains it: the toolkit does the same with the pointer and with a window
// placed there, so a ring drawn at the carried point covers the spot's device pixel.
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
    // Good for a window's size; a point inside it is carried on its own.
    Rect toLogical(Rect device) const;

    const std::vector<ScreenPixels>& screens() const { return screens_; }

private:
    const ScreenPixels* screenFor(Point device) const;

    std::vector<ScreenPixels> screens_;
};

// LogicalScreen: a screen as the toolkit has it: its name, its frame in logical pixels and
// its device pixel ratio.
struct LogicalScreen {
    std::string name;
    Rect logical;
    double ratio = 1;
};

// DeviceMonitor: a monitor as the display server has it (a RandR monitor on X11): its name and
// its area in device pixels.
struct DeviceMonitor {
    std::string name;
    Rect device;

    friend bool operator==(const DeviceMonitor&, const DeviceMonitor&) = default;
};

// screenPixels: the screens with their device areas, in the order given. A screen's area is the
// server's monitor of the same name, else the one whose top-left corner is the screen's (the
// toolkit keeps it), else its logical frame scaled back by its ratio, rounded: the toolkit
// rounds the logical extent, so that is within a pixel and may take a neighbour's first column.
std::vector<ScreenPixels> screenPixels(const std::vector<LogicalScreen>& screens,
                                       const std::vector<DeviceMonitor>& monitors);

}  // namespace platform
