/*
 * Creates the program's desktop services and wires them together once. Members are built in the
 * order the header declares them, not the order of this initialiser list, so each object handed to
 * a later member already exists: serverClock_ comes first because the picker and the request
 * panels take inputClock(), and the status panel's callbacks reach pointer_ and share_, both built
 * before it.
 */
#include "app/program/desktop_guidance.hpp"

#include "platform/x11/x11_click_source.hpp"
#include "platform/x11/x11_compositor.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_input_clock.hpp"

#include <QGuiApplication>
#include <QString>

namespace app {

namespace {

// overlayLook: translucent overlays where a compositor draws them so, shaped ones elsewhere.
platform::OverlayLook overlayLook() {
    // The connection is held only for this one check.
    const platform::X11Connection connection("");
    return platform::compositorActive(connection) ? platform::OverlayLook::translucent
                                                  : platform::OverlayLook::masked;
}

// serverClock: the X server's clock where Qt reads the program's input from it; on Qt's other
// platforms the input comes stamped by another clock.
std::unique_ptr<platform::InputClock> serverClock() {
    // Under any other Qt platform the result is null, and inputClock() then hands out
    // InputClock::none().
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    return std::make_unique<platform::X11InputClock>("");
}

}  // namespace

DesktopGuidance::DesktopGuidance(platform::Scheduler& main, HostStatus& host, int ownPID)
    : serverClock_(serverClock()),
      monitors_(""),
      screens_([this] { return monitors_.read(); }),
      windowList_(deviceWindowList_, [this] { return screens_.pixelSpace(); }),
      catalogue_("", windowList_),
      picker_(catalogue_, {main, inputClock()}),
      clicks_(platform::x11ClickSources("")),
      windows_(overlayLook()),
      requestPanels_({main, inputClock()}),
      status_(main),
      pointer_(main, screens_, clicks_, windows_, clipboard_, status_),
      share_(WindowShare::Services{
          .main = main,
          .picker = picker_,
          .capture = capture_,
          .windows = windowList_,
          .screens = screens_,
          .codec = codec_,
          .pointer = pointer_,
          .status = status_,
          .ownPID = ownPID,
      }),
      statusPanel_(
          status_, windows_, screens_, main, [this] { pointer_.endAllAsDone(); }, [this] { share_.stop(); }),
      requests_(requestPanels_, main),
      looking_(share_, requests_,
               Looking::Guidance{main, deviceWindowList_, activation_, pointer_, status_, ownPID,
                                 [this] { return screens_.pixelSpace(); }}),
      tools_({main, host, status_, share_, pointer_, looking_}) {}

// The picker and the request panels keep this reference, so a non-null serverClock_ has to stay in
// place for this object's life.
platform::InputClock& DesktopGuidance::inputClock() const {
    return serverClock_ ? *serverClock_ : platform::InputClock::none();
}

}  // namespace app
