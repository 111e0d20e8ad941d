#pragma once

#include "app/looking/guide_status.hpp"
#include "app/looking/pointer.hpp"
#include "app/looking/status_panel.hpp"

#include "platform/logical_window_system.hpp"
#include "platform/qt/qt_click_monitor.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "platform/qt/qt_scheduler.hpp"
#include "platform/qt/qt_windows.hpp"
#include "platform/x11/x11_input_clock.hpp"
#include "platform/x11/x11_window_system.hpp"
#include "tests/support/x11/qt_x_test.hpp"

#include <QAbstractButton>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app::test {

// GuardTimers: the scheduler of the input guard of the request panel and the picker in these
// tests: its timers wait until the test runs them (endGuardTime), so that a test knows a key
// came in the guard time, and when the guard time is over: as it ends, the guard notes the X
// server's time, and the keys the test types afterwards count. The rest is main's.
class GuardTimers final : public platform::Scheduler {
public:
    explicit GuardTimers(platform::Scheduler& main) : main_(main) {}

    void post(std::function<void()> fn) override { main_.post(std::move(fn)); }
    std::shared_ptr<platform::TimerHandle> after(Clock::duration delay, std::function<void()> fn) override;
    Clock::time_point now() const override { return main_.now(); }
    WallClock::time_point wallNow() const override { return main_.wallNow(); }

    // endGuardTime: runs the timers made so far and not cancelled.
    void endGuardTime();

private:
    class Timer;
    platform::Scheduler& main_;
    std::vector<std::shared_ptr<Timer>> timers_;
};

// GuidanceX11Test: the ring overlays and the status box wired as the program wires them, with
// real Qt windows on the fixture's X session. The status box's Done ends every ring; its Stop
// Sharing is counted in stops. inputClock is the X server's, for the guard of the request panel
// and the picker where the program's own timers end the guard time.
class GuidanceX11Test : public test_support::QtXTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // placeOn: a mark's place: a point of the window's content, while it is on screen.
    std::function<std::optional<platform::Point>()> placeOn(platform::WindowID window, platform::Point at);

    std::optional<platform::QtScheduler> main;
    std::optional<GuardTimers> guardTimers;
    std::optional<platform::X11InputClock> inputClock;
    std::optional<platform::QtScreens> screens;
    std::optional<platform::QtClickMonitor> clicks;
    std::optional<platform::QtWindows> windows;
    std::optional<platform::QtClipboard> clipboard;
    std::optional<GuideStatus> status;
    std::optional<Pointer> pointer;
    std::optional<StatusPanel> panel;
    // windowList: the X server's window list in the screens' logical pixels, as the program
    // reads it; deviceWindowList: the same in the server's own pixels.
    std::optional<platform::X11WindowSystem> deviceWindowList;
    std::optional<platform::LogicalWindowSystem> windowList;
    int stops = 0;
};

// findButton: a visible button of one of the program's visible windows, found by its text.
QAbstractButton* findButton(const QString& windowTitle, const QString& text);
// centreOf: the button's centre on screen.
platform::Point centreOf(const QAbstractButton* button);

// isRingRed: close to the ring's red.
bool isRingRed(std::uint32_t colour);

}  // namespace app::test
