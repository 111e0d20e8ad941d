#pragma once

#include "platform/clipboard.hpp"
#include "platform/pixel_space.hpp"
#include "platform/screens.hpp"

#include <functional>
#include <utility>
#include <vector>

namespace platform {

// QtScreens: the screens as Qt sees them (RandR or Xinerama on X11), the primary one first,
// their visible frames from the window manager's work area, and the pointer's position, all in
// Qt's logical pixels; a screen's scale is its device pixel ratio. Main thread only; needs a
// QGuiApplication.
class QtScreens final : public Screens {
public:
    // Monitors: the server's monitors with their device areas, read fresh (x11Monitors).
    using Monitors = std::function<std::vector<DeviceMonitor>()>;

    // Without monitors, each screen's device extent is rebuilt from Qt's rounded logical one.
    explicit QtScreens(Monitors monitors = {}) : monitors_(std::move(monitors)) {}

    std::vector<Screen> screens() override;
    Point mouseLocation() override;

    // pixelSpace: how the X server's device pixels map onto these screens' logical pixels, in
    // the order of screens(), for the screens of the primary one's X screen (the one whose
    // windows the window list reads). Qt keeps a screen's top-left corner where the server
    // puts it and divides its extent by the ratio; the extent itself is the server's monitor.
    PixelSpace pixelSpace() const;

private:
    Monitors monitors_;
};

// QtClipboard: the desktop's clipboard (the CLIPBOARD selection on X11). The program must keep
// running its event loop for others to paste: X11 hands the text over from the owner on request.
class QtClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override;
};

}  // namespace platform
