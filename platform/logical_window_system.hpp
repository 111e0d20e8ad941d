#pragma once

#include "platform/pixel_space.hpp"
#include "platform/window_system.hpp"

#include <functional>
#include <utility>

namespace platform {

// LogicalWindowSystem: a window list that counts device pixels (the X server's), seen in the
// logical pixels in which the program lays out its own windows, its screens and the pointer:
// every entry's bounds are carried through the pixel space that space() gives at the time of
// the call, so a screen scaled or plugged in meanwhile counts at once. Everything else of an
// entry passes unchanged.
//
// Calls space() on the calling thread (with the toolkit's screens: the main thread). Keeps a
// reference to devicePixels, which must outlive it.
class LogicalWindowSystem final : public WindowSystem {
public:
    LogicalWindowSystem(WindowSystem& devicePixels, std::function<PixelSpace()> space)
        : devicePixels_(devicePixels), space_(std::move(space)) {}

    std::optional<WindowEntry> window(WindowID id) override;
    std::optional<std::vector<WindowEntry>> windowsAbove(WindowID id) override;

private:
    WindowSystem& devicePixels_;
    std::function<PixelSpace()> space_;
};

}  // namespace platform
