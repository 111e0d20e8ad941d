#pragma once

// The guidance as the program wires it, on one X screen split into two monitors (the fixture
// x11_monitors): LEFT, 1280 × 1024 at the origin, and RIGHT, 1920 × 1080 to its right, each at
// a device pixel ratio of the test's choosing. Qt keeps each monitor's top-left corner in its
// logical pixels and divides its extent by the ratio; the X server, its window list, the
// pictures and xdotool count device pixels.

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
#include <sstream>
#include <string>
#include <vector>

namespace app::test {

using platform::Point;
using platform::Rect;
using test_support::TestWindow;
using Answer = Outcome<std::vector<mcp::Tool::Content>>;

inline constexpr Rect kLeft{0, 0, 1280, 1024};
inline constexpr Rect kRight{1280, 0, 1920, 1080};

inline Point centre(const Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

inline double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline std::string textOf(const std::vector<mcp::Tool::Content>& content) {
    const auto* text = content.empty() ? nullptr : content.front().as<mcp::Tool::Content::Text>();
    return text ? text->text : std::string();
}

// TwoMonitorsX11: the program's guidance made and wired as the program does, on the two monitors,
// and a tool's calls as an agent makes them. One pair of ratios per test program.
class TwoMonitorsX11 : public test_support::QtXTest {
protected:
    // The monitors' device pixel ratios, as QT_SCREEN_SCALE_FACTORS gives them to Qt.
    TwoMonitorsX11(double leftRatio, double rightRatio) : ratios_{leftRatio, rightRatio} {}

    void SetUp() override {
        // Read by Qt when the application is made, in the base's SetUp: once for the process.
        const auto factors = "LEFT=" + number(ratios_[0]) + ";RIGHT=" + number(ratios_[1]);
        setenv("QT_SCREEN_SCALE_FACTORS", factors.c_str(), 1);
        QtXTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "the session has two monitors";
        const Rect monitors[] = {kLeft, kRight};
        for (int index = 0; index < 2; ++index) {
            ASSERT_EQ(screens[index]->name(), index == 0 ? "LEFT" : "RIGHT");
            ASSERT_DOUBLE_EQ(screens[index]->devicePixelRatio(), ratios_[index])
                << "Qt runs at the ratios the test is about";
            // Qt keeps a monitor's top-left corner and rounds its extent divided by the ratio.
            const auto& m = monitors[index];
            ASSERT_EQ(screens[index]->geometry(),
                      QRect(int(m.x), int(m.y), int(std::lround(m.width / ratios_[index])),
                            int(std::lround(m.height / ratios_[index]))));
        }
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
        EXPECT_TRUE(pumpUntil([&] { return shared->done; }));
        if (!shared->value) {
            ADD_FAILURE() << "no share: " << shared->errorText();
            return std::nullopt;
        }
        const auto looked = call("look", R"({"reason":"To find the export button."})");
        EXPECT_TRUE(pumpUntil([&] { return looked->done; }));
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
        if (pumpUntil([&] { return ringsOn(spots, rings); })) return;
        std::string seen;
        for (const auto& ring : rings) {
            seen += " (" + std::to_string(centre(ring).x) + ", " + std::to_string(centre(ring).y) + ")";
        }
        ADD_FAILURE() << what << ": rings centred at" << seen;
    }

    // expectDone: the waiting point call answers that the user did it.
    void expectDone(const std::shared_ptr<Answer>& pointed) {
        ASSERT_TRUE(pumpUntil([&] { return pointed->done; }))
            << "the clicks at the spots end the wait";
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

private:
    static std::string number(double value) {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    double ratios_[2];
};

}  // namespace app::test
