// The guidance as the program wires it, on one X screen split into two monitors at different
// scales: LEFT at ratio 1, and RIGHT at ratio 2, which Qt lays out at (1280, 0) with 960 × 540
// logical pixels.

#include "tests/app/two_monitors_x11.hpp"

#include "platform/qt/qt_desktop.hpp"
#include "platform/x11/x11_monitors.hpp"

#include <QApplication>
#include <QCursor>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using test_support::TestWindow;

constexpr double kRightRatio = 2;

class TwoMonitorsX11Test : public TwoMonitorsX11 {
protected:
    TwoMonitorsX11Test() : TwoMonitorsX11(1, kRightRatio) {}
};

// Each screen's device area is the server's monitor, whatever Qt rounds its logical extent to,
// and a device pixel is carried as Qt carries the pointer there.
TEST_F(TwoMonitorsX11Test, TheScreensHaveTheMonitorsDevicePixels) {
    platform::QtScreens screens([this] { return platform::x11Monitors(*x); });
    const auto space = screens.pixelSpace();
    ASSERT_EQ(space.screens().size(), 2u);
    EXPECT_EQ(space.screens()[0], (platform::ScreenPixels{kLeft, 1}));
    EXPECT_EQ(space.screens()[1], (platform::ScreenPixels{kRight, kRightRatio}));

    // Both sides of the edge between them, deep in RIGHT, and low on RIGHT's left edge.
    const Point kDevicePoints[] = {{300, 900}, {1279, 500}, {1280, 500}, {3100, 1000}, {1300, 1070}};
    for (const auto device : kDevicePoints) {
        session().runChecked({"xdotool", "mousemove", std::to_string(int(device.x)), std::to_string(int(device.y))});
        const auto logical = space.toLogical(device);
        // Qt asks the server where the pointer is.
        const auto pointer = QCursor::pos();
        EXPECT_NEAR(pointer.x(), logical.x, 0.5) << device.x << ", " << device.y;
        EXPECT_NEAR(pointer.y(), logical.y, 0.5) << device.x << ", " << device.y;
    }
}

// A window wholly on the right monitor: its ring and label sit on the spot's device pixel, and
// a click there counts.
TEST_F(TwoMonitorsX11Test, ARingOnTheRightMonitorSitsOnItsSpot) {
    const TestWindow target(session(), {.title = "Right Target", .bounds = {1700, 300, 400, 300}});
    const auto size = shareAndLook(target);
    ASSERT_TRUE(size);
    const auto device = deviceBounds(target);
    ASSERT_TRUE(kRight.contains({device.x, device.y}));
    EXPECT_EQ(size->width, std::lround(device.width)) << "the picture has the window's own pixels";

    const auto pointed = call("point", R"({"spots":[{"x":100,"y":60,"label":"Export"}],"wait":true})");
    const Point spot{device.x + 100, device.y + 60};
    expectRingsOn({spot}, "the ring on the right monitor");
    const auto labels = windowsTitled("Vantor MCP Label");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NEAR(labels.front().y, spot.y + 30 * kRightRatio, 2) << "the label hangs 30 logical pixels below";
    EXPECT_NEAR(centre(labels.front()).x, spot.x, 2);

    click(spot);
    expectDone(pointed);
}

// A window across both monitors, its centre on the left one: a spot on each side gets its ring
// on its own device pixel (the right one's label kept inside the right monitor), and a click at
// each counts.
TEST_F(TwoMonitorsX11Test, AWindowAcrossBothMonitorsHasEachRingOnItsSpot) {
    const TestWindow target(session(), {.title = "Across Target", .bounds = {1000, 400, 500, 300}});
    const auto size = shareAndLook(target);
    ASSERT_TRUE(size);
    const auto device = deviceBounds(target);
    ASSERT_LT(centre(device).x, kRight.x) << "the window's centre lies on the left monitor";
    ASSERT_GT(device.right(), kRight.x + 150);
    EXPECT_EQ(size->width, std::lround(device.width));

    const double rightX = kRight.x + 60 - device.x;
    const auto pointed = call("point", R"({"spots":[{"x":100,"y":60,"label":"Left"},{"x":)" + std::to_string(rightX) +
                                           R"(,"y":200,"label":"Right"}],"wait":true})");
    const Point left{device.x + 100, device.y + 60};
    const Point right{device.x + rightX, device.y + 200};
    ASSERT_TRUE(kLeft.contains(left));
    ASSERT_TRUE(kRight.contains(right));
    expectRingsOn({left, right}, "a ring on each monitor");
    for (const auto& label : windowsTitled("Vantor MCP Label")) {
        if (label.y > right.y) {
            EXPECT_GE(label.x, kRight.x + 4 * kRightRatio - 1) << "the right spot's label stays on its monitor";
        }
    }

    click(left);
    pump(500ms);
    click(right);
    expectDone(pointed);
}

// A window moved from the left monitor to the right one while the rings wait: its ring follows
// to the spot's new device pixel, and a click there counts.
TEST_F(TwoMonitorsX11Test, ARingFollowsItsWindowToTheOtherMonitor) {
    const TestWindow target(session(), {.title = "Moved Target", .bounds = {300, 300, 400, 300}});
    ASSERT_TRUE(shareAndLook(target));
    const auto before = deviceBounds(target);
    ASSERT_TRUE(kLeft.contains({before.right(), before.bottom()}));

    const auto pointed = call("point", R"({"spots":[{"x":100,"y":60}],"wait":true})");
    expectRingsOn({{before.x + 100, before.y + 60}}, "the ring before the move");

    session().runChecked({"xdotool", "windowmove", target.idText(), "1800", "400"});
    Rect after;
    ASSERT_TRUE(pumpUntil([&] {
        after = deviceBounds(target);
        return kRight.contains({after.x, after.y});
    })) << "the window moves to the right monitor";
    const Point spot{after.x + 100, after.y + 60};
    expectRingsOn({spot}, "the ring after the move");

    click(spot);
    expectDone(pointed);
}

// A label whose window moves from the monitor at 1 to the one at 2 is sized and drawn for the
// one it is on: as many logical pixels as before, twice as many device pixels, all of them drawn
// ("Here ✓" showed as "Her" when its shape stayed as many device pixels as on the first); and as
// before once back on the first. The ring keeps its size the same way.
TEST_F(TwoMonitorsX11Test, ALabelMovedToTheOtherMonitorIsSizedForIt) {
    const TestWindow target(session(), {.title = "Label Target", .bounds = {300, 300, 400, 300}});
    ASSERT_TRUE(shareAndLook(target));
    const auto before = deviceBounds(target);
    const auto pointed = call("point", R"({"spots":[{"x":100,"y":60,"label":"Here \u2713"}],"wait":true})");
    expectRingsOn({{before.x + 100, before.y + 60}}, "the ring before the move");

    // shown: the program's own window titled title, as Qt and the X server have it.
    struct Shown {
        QSize logical;
        Rect device;
    };
    const auto shown = [&](const char* title) -> std::optional<Shown> {
        const auto frames = windowsTitled(title);
        std::vector<const QWidget*> widgets;
        for (const auto* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(title)) widgets.push_back(widget);
        }
        if (frames.size() != 1 || widgets.size() != 1) return std::nullopt;
        return Shown{widgets.front()->size(), frames.front()};
    };
    std::optional<Shown> label;
    ASSERT_TRUE(pumpUntil([&] { return (label = shown("Vantor MCP Label")).has_value(); }));
    const QSize labelSize = label->logical;
    ASSERT_EQ(label->device.width, labelSize.width()) << "at ratio 1";
    const QSize ringSize(68, 68);

    // sizedOn: whether the window is on the monitor, as large as before in logical pixels and
    // ratio times that in device pixels.
    const auto sizedOn = [&](const char* title, QSize size, const Rect& monitor, double ratio) {
        const auto now = shown(title);
        return now && monitor.contains({now->device.x, now->device.y}) && now->logical == size &&
               std::abs(now->device.width - size.width() * ratio) <= 1 &&
               std::abs(now->device.height - size.height() * ratio) <= 1;
    };
    const auto seen = [&](const char* title) {
        const auto now = shown(title);
        if (!now) return std::string("not one window");
        return std::to_string(now->logical.width()) + " × " + std::to_string(now->logical.height()) + " in " +
               std::to_string(now->device.width) + " × " + std::to_string(now->device.height) + " at (" +
               std::to_string(now->device.x) + ", " + std::to_string(now->device.y) + ")";
    };
    // drawnWhole: whether the label's dark background reaches its right and bottom edges.
    platform::FrameImage image;
    const auto dark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
        const auto* pixel = image.pixels->data() + y * image.bytesPerRow + 4 * x;
        return pixel[0] < 80 && pixel[1] < 80 && pixel[2] < 80;
    };
    const auto drawnWhole = [&] {
        const auto now = shown("Vantor MCP Label");
        if (!now) return false;
        image = grab(now->device);
        return dark(image.width - 3, image.height / 2) && dark(image.width / 2, image.height - 3);
    };
    const auto expectSizedOn = [&](const Rect& monitor, double ratio, const std::string& where) {
        EXPECT_TRUE(pumpUntil([&] { return sizedOn("Vantor MCP Label", labelSize, monitor, ratio); }))
            << "the label " << where << ": " << seen("Vantor MCP Label");
        EXPECT_TRUE(pumpUntil([&] { return sizedOn("Vantor MCP Ring", ringSize, monitor, ratio); }))
            << "the ring " << where << ": " << seen("Vantor MCP Ring");
        if (!pumpUntil(drawnWhole)) {
            ADD_FAILURE() << "the label " << where << " isn't drawn whole: "
                          << session().saveScreenshot(image, "label-moved-to-another-monitor");
        }
    };

    session().runChecked({"xdotool", "windowmove", target.idText(), "1800", "400"});
    expectSizedOn(kRight, kRightRatio, "on the right monitor");
    session().runChecked({"xdotool", "windowmove", target.idText(), "300", "300"});
    expectSizedOn(kLeft, 1, "back on the left monitor");

    guidance->share().stop();
    ASSERT_TRUE(pumpUntil([&] { return pointed->done; }));
}

}  // namespace
}  // namespace app::test
