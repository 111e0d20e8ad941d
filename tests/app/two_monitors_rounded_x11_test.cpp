// The guidance as the program wires it, on two monitors whose logical extent Qt rounds: LEFT at
// ratio 3 (1280 / 3 = 426.67 logical pixels, rounded to 427) and RIGHT at 1 beside it. LEFT's
// rounded extent scaled back (1281 device pixels) would take RIGHT's first column: the program's
// screens must take their device areas from the server's monitors.

#include "tests/app/two_monitors_x11.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::test {
namespace {

class TwoMonitorsRoundedX11Test : public TwoMonitorsX11 {
protected:
    TwoMonitorsRoundedX11Test() : TwoMonitorsX11(3, 1) {}
};

// A spot on RIGHT's first device column: its ring sits on it, its label hangs on RIGHT (where
// the spot is), and a click there counts, as the pointer is there for Qt too.
TEST_F(TwoMonitorsRoundedX11Test, ASpotOnTheFirstColumnOfTheUnscaledMonitorIsOnIt) {
    const TestWindow target(session(), {.title = "Edge Target", .bounds = {1100, 300, 500, 300}});
    ASSERT_TRUE(shareAndLook(target));
    const auto device = deviceBounds(target);
    ASSERT_LT(device.x, kRight.x);
    ASSERT_GT(device.right(), kRight.x + 100);

    const double x = kRight.x - device.x;
    const auto pointed =
        call("point", R"({"spots":[{"x":)" + std::to_string(x) + R"(,"y":160,"label":"Edge"}],"wait":true})");
    const Point spot{kRight.x, device.y + 160};
    expectRingsOn({spot}, "the ring on RIGHT's first column");
    std::vector<Rect> labels;
    ASSERT_TRUE(pumpUntil([&] { return (labels = windowsTitled("Vantor MCP Label")).size() == 1; }));
    EXPECT_GE(labels.front().x, kRight.x + 4 - 1)
        << "the label stays on the spot's monitor: at " << labels.front().x << ", " << labels.front().y;

    click(spot);
    expectDone(pointed);
}

}  // namespace
}  // namespace app::test
