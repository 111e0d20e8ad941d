/*
 * Builds the guidance fixture's objects on the fixture's X session in dependency order and tears
 * them down dependents first, and adds helpers for the tests. GuardTimers passes posts and clocks
 * to main but holds each after() callback until endGuardTime runs it. The other helpers follow a
 * window's on-screen content, find visible buttons by text and judge the ring's red.
 */
#include "tests/app/looking/x11_guidance.hpp"

#include "platform/x11/x11_click_source.hpp"
#include "platform/x11/x11_compositor.hpp"
#include "platform/x11/x11_monitors.hpp"

#include <QApplication>
#include <QWidget>

#include <utility>

namespace app::test {

void GuidanceX11Test::SetUp() {
    QtXTest::SetUp();
    // If the base setup skipped or failed fatally there is no session to build on, so nothing else
    // is made.
    if (IsSkipped() || HasFatalFailure()) return;
    deviceWindowList.emplace(session().display);
    main.emplace();
    guardTimers.emplace(*main);
    inputClock.emplace(session().display);
    screens.emplace([this] { return platform::x11Monitors(*x); });
    // windowList reads through deviceWindowList and screens, so both must exist first.
    windowList.emplace(*deviceWindowList, [this] { return screens->pixelSpace(); });
    clicks.emplace(platform::x11ClickSources(session().display));
    ASSERT_TRUE(clicks->available()) << "the X server should report clicks through XInput 2";
    windows.emplace(platform::compositorActive(*x) ? platform::OverlayLook::translucent
                                                    : platform::OverlayLook::masked);
    clipboard.emplace();
    status.emplace(*main);
    pointer.emplace(*main, *screens, *clicks, *windows, *clipboard, *status);
    panel.emplace(*status, *windows, *screens, *main, [this] { pointer->endAllAsDone(); },
                  [this] { ++stops; });
}

void GuidanceX11Test::TearDown() {
    // Dependents go first: panel and pointer hold status, windows, screens and main.
    panel.reset();
    pointer.reset();
    status.reset();
    windows.reset();
    clicks.reset();
    inputClock.reset();
    guardTimers.reset();
    main.reset();
    QtXTest::TearDown();
}

std::function<std::optional<platform::Point>()> GuidanceX11Test::placeOn(platform::WindowID window,
                                                                         platform::Point at) {
    return [this, window, at]() -> std::optional<platform::Point> {
        const auto bounds = platform::windowBounds(*windowList, window, /*onScreenOnly=*/true);
        // A window that is off screen, such as a minimized one, gives no place.
        if (!bounds) return std::nullopt;
        return platform::Point{bounds->x + at.x, bounds->y + at.y};
    };
}

class GuardTimers::Timer final : public platform::TimerHandle {
public:
    explicit Timer(std::function<void()> fn) : fn_(std::move(fn)) {}
    void cancel() override { fn_ = nullptr; }
    void run() {
        // fn_ is cleared before the call, so a timer runs at most once, and not at all after
        // cancel.
        if (auto fn = std::exchange(fn_, nullptr)) fn();
    }

private:
    std::function<void()> fn_;
};

// The delay is ignored: the timer waits only for endGuardTime.
std::shared_ptr<platform::TimerHandle> GuardTimers::after(Clock::duration, std::function<void()> fn) {
    auto timer = std::make_shared<Timer>(std::move(fn));
    timers_.push_back(timer);
    return timer;
}

void GuardTimers::endGuardTime() {
    // The list is swapped out first, so timers that callbacks make here wait for the next
    // endGuardTime.
    for (const auto& timer : std::exchange(timers_, {})) timer->run();
}

QAbstractButton* findButton(const QString& windowTitle, const QString& text) {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() != windowTitle || !widget->isVisible()) continue;
        for (auto* button : widget->findChildren<QAbstractButton*>()) {
            if (button->text() == text && button->isVisible()) return button;
        }
    }
    return nullptr;
}

platform::Point centreOf(const QAbstractButton* button) {
    const auto p = button->mapToGlobal(button->rect().center());
    return {double(p.x()), double(p.y())};
}

bool isRingRed(std::uint32_t colour) {
    const int r = (colour >> 16) & 0xFF;
    const int g = (colour >> 8) & 0xFF;
    const int b = colour & 0xFF;
    // For example, 0xE03030 gives r=224, g=48, b=48, which counts as red.
    return r > 200 && g < 110 && b < 100;
}

}  // namespace app::test
