/*
 * Decides whether the tray icon can be seen from the tray's state and the screens' rectangles.
 */
#include "app/tray/menu_bar_icon.hpp"

#include <algorithm>

namespace app {

MenuBarIcon::Place MenuBarIcon::place(const TrayState& tray, const std::vector<platform::Rect>& screens) {
    if (!tray.trayAvailable || !tray.iconShown) return Place::noRoom;
    // An unknown frame counts as visible; a known one must overlap some screen, so an empty screen
    // list gives noRoom.
    if (!tray.frame) return Place::visible;
    const auto onScreen = std::any_of(screens.begin(), screens.end(),
                                      [&](const platform::Rect& screen) { return screen.overlaps(*tray.frame); });
    return onScreen ? Place::visible : Place::noRoom;
}

}  // namespace app
