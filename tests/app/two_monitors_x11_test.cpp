// The guidance as the program wires it, on one X screen split into two monitors at different
// scales: LEFT, 1280 × 1024 at the origin, at ratio 1, and RIGHT, 1920 × 1080 to its right, at
// ratio 2. Qt lays RIGHT out at (1280, 0) with 960 × 540 logical pixels; the X server, its
// window list, the pictures and xdotool count device pixels.

// Before any Qt header, whose emit macro would take the fake capture's emit.
#include "tests/app/looking/window_share_fixture.hpp"

#include "app/program/desktop_guidance.hpp"

#include "tests/support/x11/qt_x_test.hpp"

#include "app/common/host_status.hpp"

#include "mcp/json/json.hpp"

#include "platform/qt/qt_desktop.hpp"
#include "platform/qt/qt_scheduler.hpp"
#include "platform/x11/x11_monitors.hpp"
#include "platform/x11/x11_window_system.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using test_support::TestWindow;
using Answer = Outcome<std::vector<mcp::Tool::Content>>;

constexpr Rect kLeft{0, 0, 1280, 1024};
constexpr Rect kRight{1280, 0, 1920, 1080};
constexpr double kRightRatio = 2;

Point centre(const Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

std::string textOf(const std::vector<mcp::Tool::Content>& content) {
    const auto* text = content.empty() ? nullptr : content.front().as<mcp::Tool::Content::Text>();
    return text ? text->text : std::string();
}

class TwoMonitorsX11Test : public test_support::QtXTest {
protected:
    void SetUp() override {
        // Read by Qt when the application is made, in the base's SetUp.
        setenv("QT_SCREEN_SCALE_FACTORS", "LEFT=1;RIGHT=2", 1);
        QtXTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "the session has two monitors";
        ASSERT_EQ(screens[1]->name(), "RIGHT");
        ASSERT_DOUBLE_EQ(screens[1]->devicePixelRatio(), kRightRatio) << "Qt runs at the ratios the test is about";
        ASSERT_EQ(screens[1]->geometry(), QRect(1280, 0, 960, 540)) << "RIGHT keeps its top-left corner";
        deviceWindows.emplace(session().display);
        main.emplace();
        guidance.emplace(*main, host, getpid());
    }

    void TearDown() override {
        if (guidance) guidance->share().stop();
        guidance.reset();
        main.reset();
        QtXTest::TearDown();
    }

    // call: a tools/call of Claude's, started; wait for it with pumpUntil.
    std::shared_ptr<Answer> call(const std::string& name, const std::string& arguments) {
        return run(guidance->tools().callTool(name, *mcp::parseJSON(arguments).objectValue(), "Claude", {}));
    }

    // shareAndLook: shares the window for five minutes, as the picker hands it over when it
    // can't tell where the window lies, then looks at it; the picture's size.
    std::optional<PixelSize> shareAndLook(const TestWindow& window) {
        platform::PickedContent picked{{platform::PickedWindow{window.id(), window.pid(), "", "", ""}}, {}, 1};
        auto shared = run(guidance->share().share(std::move(picked), platform::ShareGrant::fiveMinutes, "Claude"));
        EXPECT_TRUE(pumpUntil([&] { return shared->done; }, 5s));
        if (!shared->value) {
            ADD_FAILURE() << "no share: " << shared->errorText();
            return std::nullopt;
        }
        const auto looked = call("look", R"({"reason":"To find the export button."})");
        EXPECT_TRUE(pumpUntil([&] { return looked->done; }, 10s));
        if (!looked->value) {
            ADD_FAILURE() << "no look: " << looked->errorText();
            return std::nullopt;
        }
        const auto facts = mcp::parseJSON(textOf(*looked->value));
        const auto* object = facts.objectValue();
        if (!object || !object->find("width") || !object->find("height")) {
            ADD_FAILURE() << "the look says no size: " << textOf(*looked->value);
            return std::nullopt;
        }
        return PixelSize{int(*object->find("width")->intValue()), int(*object->find("height")->intValue())};
    }

    // deviceBounds: where the X server has the window's content now.
    Rect deviceBounds(const TestWindow& window) {
        const auto bounds = platform::windowBounds(*deviceWindows, window.id(), /*onScreenOnly=*/true);
        EXPECT_TRUE(bounds);
        return bounds.value_or(Rect{});
    }

    // ringsOn: whether every spot has a ring centred on it, within 2 device pixels, as the X
    // server shows the rings; ring frames in rings.
    bool ringsOn(const std::vector<Point>& spots, std::vector<Rect>& rings) {
        rings = windowsTitled("Vantor MCP Ring");
        if (rings.size() != spots.size()) return false;
        for (const auto& spot : spots) {
            double nearest = std::numeric_limits<double>::infinity();
            for (const auto& ring : rings) nearest = std::min(nearest, distance(centre(ring), spot));
            if (nearest > 2) return false;
        }
        return true;
    }

    // expectRingsOn: waits until every spot has its ring; says where the rings are otherwise.
    void expectRingsOn(const std::vector<Point>& spots, const std::string& what) {
        std::vector<Rect> rings;
        if (pumpUntil([&] { return ringsOn(spots, rings); }, 5s)) return;
        std::string seen;
        for (const auto& ring : rings) {
            seen += " (" + std::to_string(centre(ring).x) + ", " + std::to_string(centre(ring).y) + ")";
        }
        ADD_FAILURE() << what << ": rings centred at" << seen;
    }

    // expectDone: the waiting point call answers that the user did it.
    void expectDone(const std::shared_ptr<Answer>& pointed) {
        ASSERT_TRUE(pumpUntil([&] { return pointed->done; }, 10s)) << "the clicks at the spots end the wait";
        ASSERT_TRUE(pointed->value) << pointed->errorText();
        const auto facts = mcp::parseJSON(textOf(*pointed->value));
        ASSERT_TRUE(facts.objectValue());
        const auto* user = facts.objectValue()->find("user");
        ASSERT_NE(user, nullptr) << textOf(*pointed->value);
        ASSERT_TRUE(user->stringValue());
        EXPECT_EQ(*user->stringValue(), "did it");
    }

    HostStatus host;
    std::optional<platform::X11WindowSystem> deviceWindows;
    std::optional<platform::QtScheduler> main;
    std::optional<DesktopGuidance> guidance;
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

}  // namespace
}  // namespace app::test
