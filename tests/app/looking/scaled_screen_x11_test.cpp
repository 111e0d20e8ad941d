// The guidance on a scaled screen: Qt lays out in logical pixels, several device pixels each,
// while the X server, its window list and its clicks count device pixels. Each ratio is a
// program of its own, built from this file: Qt takes the scale once, when the application
// starts.

#include "app/tools/tool_calls.hpp"

#include "tests/app/looking/window_share_x11.hpp"

#include "app/common/host_status.hpp"
#include "app/looking/looking.hpp"
#include "app/looking/request_panel.hpp"

#include "mcp/json/json.hpp"

#include "platform/fake/fake_request_panels.hpp"
#include "platform/qt/qt_request_panels.hpp"
#include "platform/x11/x11_activation.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using test_support::rgb;
using test_support::TestWindow;

Point centre(const Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

std::string textOf(const mcp::Tool::Content& item) {
    const auto* text = item.as<mcp::Tool::Content::Text>();
    return text ? text->text : std::string();
}

// ScaledScreenX11Test: the agent's tools, the rings, the status box and the request panel as the
// program wires them, with Qt scaled by the ratio the test is given (QT_SCALE_FACTOR, as a
// 200 % desktop's Xft.dpi 192 gives it too).
class ScaledScreenX11Test : public WindowShareX11Test, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        // Read by Qt when the application is made, in the base's SetUp.
        setenv("QT_SCALE_FACTOR", GetParam().c_str(), 1);
        WindowShareX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ratio = std::stod(GetParam());
        ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), ratio)
            << "Qt runs at the ratio the test is about";
        activation.emplace(session().display);
        requests.emplace(fakePanels, *main);
        looking.emplace(*share, *requests,
                        Looking::Guidance{*main, *deviceWindowList, *activation, *pointer, *status, getpid(),
                                          [this] { return screens->pixelSpace(); }});
        tools.emplace(ToolCalls::Services{*main, host, *status, *share, *pointer, *looking});
    }

    void TearDown() override {
        if (share) share->stop();
        tools.reset();
        looking.reset();
        requests.reset();
        activation.reset();
        WindowShareX11Test::TearDown();
    }

    // call: a tools/call of Claude's, awaited.
    std::shared_ptr<Outcome<std::vector<mcp::Tool::Content>>> call(const std::string& name, std::string_view arguments) {
        auto outcome = run(tools->callTool(name, *mcp::parseJSON(arguments).objectValue(), "Claude", {}));
        EXPECT_TRUE(pumpUntil([&] { return outcome->done; })) << name << " should answer";
        return outcome;
    }

    // shareAndLook: shares the window titled title for five minutes, then looks at it; the
    // look's text, parsed.
    std::optional<mcp::Value> shareAndLook(const std::string& title) {
        const auto picked = pickByTyping(title);
        if (!picked) return std::nullopt;
        auto shared = run(share->share(*picked, platform::ShareGrant::fiveMinutes, "Claude"));
        EXPECT_TRUE(pumpUntil([&] { return shared->done; }));
        EXPECT_FALSE(shared->error) << shared->errorText();
        // A program starved on a busy machine may draw later than the capture waits for its first
        // image, and the look would then ask the user again, on a panel this test never answers.
        // The look comes once the share has pictured the window.
        const auto deadline = std::chrono::steady_clock::now() + test_support::kLongWait;
        bool pictured = false;
        while (!pictured && std::chrono::steady_clock::now() < deadline) {
            const auto picture = run(share->picture());
            if (!pumpUntil([&] { return picture->done; })) break;
            pictured = !picture->error;
        }
        if (!pictured) {
            ADD_FAILURE() << "the share should picture the window";
            return std::nullopt;
        }
        const auto looked = call("look", R"({"reason":"To find the export button."})");
        if (!looked->value || looked->value->empty()) {
            ADD_FAILURE() << "no look: " << looked->errorText();
            return std::nullopt;
        }
        return mcp::parseJSON(textOf(looked->value->front()));
    }

    // deviceBounds: where the X server has the window's content, in its own pixels.
    Rect deviceBounds(platform::WindowID window) {
        const auto bounds = platform::windowBounds(*deviceWindowList, window, /*onScreenOnly=*/true);
        EXPECT_TRUE(bounds);
        return bounds.value_or(Rect{});
    }

    // workArea: the part of the screen the panels leave free, as the window manager says, in
    // device pixels.
    Rect workArea() {
        const auto said = session().runChecked({"xprop", "-root", "_NET_WORKAREA"});
        std::istringstream numbers(said.substr(said.find('=') + 1));
        Rect area;
        char comma = 0;
        numbers >> area.x >> comma >> area.y >> comma >> area.width >> comma >> area.height;
        EXPECT_GT(area.width, 0) << said;
        return area;
    }

    // redAround: how many pixels of the image, within the band a ring's red may take while it
    // pulses, are that red.
    int redAround(const platform::FrameImage& image, Point centreInImage) const {
        int red = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const double d = std::hypot(x - centreInImage.x, y - centreInImage.y) / ratio;
                if (d >= 14 && d <= 24 && isRingRed(rgb(image, x, y))) ++red;
            }
        }
        return red;
    }

    double ratio = 1;
    platform::FakeRequestPanels fakePanels;
    HostStatus host;
    std::optional<platform::X11Activation> activation;
    std::optional<RequestPanel> requests;
    std::optional<Looking> looking;
    std::optional<ToolCalls> tools;
};

// The agent's (x, y) are pixels of the picture, which has the window's own pixels: the ring goes
// around that device pixel of the window, its label 30 logical pixels below, and a click there
// is the user's click on it.
TEST_P(ScaledScreenX11Test, APointedRingSitsOnItsDevicePixelAndAClickThereCounts) {
    const TestWindow target(session(), {.title = "Scaled Target 1", .bounds = {501, 380, 400, 300}});
    const auto looked = shareAndLook("Scaled Target 1");
    ASSERT_TRUE(looked && looked->objectValue());
    const auto device = deviceBounds(target.id());
    EXPECT_EQ(looked->objectValue()->find("width")->intValue(), std::lround(device.width))
        << "the picture has the window's own pixels";
    EXPECT_EQ(looked->objectValue()->find("height")->intValue(), std::lround(device.height));

    const auto pointed = call("point", R"({"x":100,"y":60})");
    ASSERT_TRUE(pointed->value) << pointed->errorText();
    const Point spot{device.x + 100, device.y + 60};
    ASSERT_TRUE(pumpUntil([&] {
        return windowsTitled("Vantor MCP Ring").size() == 1 && windowsTitled("Vantor MCP Label").size() == 1;
    }));
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto ring = windowsTitled("Vantor MCP Ring").front();
    const auto label = windowsTitled("Vantor MCP Label").front();
    EXPECT_NEAR(ring.width, 68 * ratio, 1);
    EXPECT_NEAR(centre(ring).x, spot.x, 2) << "the ring's centre lies on the spot";
    EXPECT_NEAR(centre(ring).y, spot.y, 2);
    EXPECT_NEAR(label.y, spot.y + 30 * ratio, 2) << "the label hangs 30 logical pixels below the spot";
    EXPECT_NEAR(centre(label).x, spot.x, 2);

    // The ring paints itself in its own time: wait for its red around the spot.
    const double reach = 30 * ratio;
    const Rect area{spot.x - reach, spot.y - reach, 2 * reach, 2 * reach};
    platform::FrameImage shot;
    pumpUntil([&] {
        shot = grab(area);
        return redAround(shot, {reach, reach}) > 40;
    });
    session().saveScreenshot(shot, "scaled-ring-" + GetParam());
    EXPECT_GT(redAround(shot, {reach, reach}), 40) << "the ring is drawn around the spot";

    click(spot);
    EXPECT_TRUE(pumpUntil([&] { return pointer->shown().empty(); }))
        << "a click at the spot's device pixel ends its ring";
    EXPECT_EQ(pointer->doneCount(), 1);
}

// The covered-spot check compares a spot of the picture with the windows over the shared one:
// a device pixel of the window under another window is covered, one beside it is not.
TEST_P(ScaledScreenX11Test, ASpotIsCoveredWhereItsDevicePixelIs) {
    const TestWindow target(session(), {.title = "Scaled Target 2", .bounds = {200, 150, 400, 300}});
    const TestWindow cover(session(), {.title = "Scaled Cover", .bounds = {450, 150, 300, 300}, .color = 0x33CC66});
    const auto device = deviceBounds(target.id());
    std::optional<Rect> coverFrame;
    ASSERT_TRUE(test_support::eventually([&] {
        const auto above = deviceWindowList->windowsAbove(target.id());
        if (!above) return false;
        for (const auto& entry : *above) {
            if (entry.id == cover.id()) coverFrame = entry.bounds;
        }
        return coverFrame.has_value();
    })) << "the cover lies over the target";
    ASSERT_LT(coverFrame->x - 2, device.right());

    const auto logical = platform::windowBounds(*windowList, target.id(), /*onScreenOnly=*/true);
    ASSERT_TRUE(logical);
    // A spot as the point flow places it: the picture pixel (a device pixel of the window)
    // over the picture's scale, the ratio.
    const auto spotAt = [&](double deviceX) {
        return Point{logical->x + (deviceX - device.x) / ratio, logical->y + 60 / ratio};
    };
    EXPECT_FALSE(platform::isCoveredAt(*windowList, target.id(), getpid(), spotAt(coverFrame->x - 2)))
        << "just left of the cover";
    EXPECT_TRUE(platform::isCoveredAt(*windowList, target.id(), getpid(), spotAt(coverFrame->x + 2)))
        << "just inside the cover";
}

// The status box sits at the bottom centre of the screen's work area, 14 logical pixels above
// its bottom edge; the request panel is centred in it. Both lie inside the screen.
TEST_P(ScaledScreenX11Test, TheStatusBoxAndTheRequestPanelLieOnTheScreen) {
    const auto work = workArea();

    status->message().set("Open the File menu.");
    status->start("Claude");
    ASSERT_TRUE(pumpUntil([&] { return windowsTitled("Vantor MCP Status").size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto box = windowsTitled("Vantor MCP Status").front();
    EXPECT_NEAR(box.width, 420 * ratio, 1);
    EXPECT_NEAR(centre(box).x, centre(work).x, 2);
    EXPECT_NEAR(box.bottom(), work.bottom() - 14 * ratio, 2);
    EXPECT_GE(box.y, work.y);
    status->reset();

    platform::QtRequestPanels panels({*main});
    RequestPanel asking(panels, *main);
    auto answer = run(asking.present(platform::LookAnswer::declined(),
                                     {"Claude wants to see a window", "To find the export settings you asked about.", true}));
    ASSERT_TRUE(pumpUntil([&] { return windowsTitled("Vantor MCP").size() == 1; }));
    // Placed once the window manager has mapped and focused it where it goes.
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto id = session().run({"xdotool", "search", "--onlyvisible", "--name", "^Vantor MCP$"}).output;
    EXPECT_TRUE(pumpUntil([&] { return session().run({"xdotool", "getactivewindow"}).output == id; }))
        << "the panel takes the focus";
    const auto panel = windowsTitled("Vantor MCP").front();
    EXPECT_NEAR(panel.width, 380 * ratio, 1);
    EXPECT_NEAR(centre(panel).x, centre(work).x, 2);
    EXPECT_GE(panel.x, work.x);
    EXPECT_GE(panel.y, work.y);
    EXPECT_LE(panel.right(), work.right());
    EXPECT_LE(panel.bottom(), work.bottom());
    session().saveScreenshot(grab(work), "scaled-request-panel-" + GetParam());

    session().runChecked({"xdotool", "key", "Escape"});
    EXPECT_TRUE(pumpUntil([&] { return answer->done; }));
}

INSTANTIATE_TEST_SUITE_P(Ratio, ScaledScreenX11Test, testing::Values(std::string(VANTOR_TEST_SCALE_FACTOR)),
                         [](const testing::TestParamInfo<std::string>& param) {
                             auto name = "At" + param.param;
                             for (auto& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace app::test
