#include "platform/pixel_space.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Screens as a 200 % desktop with a 125 % one to its right lays them out.
const ScreenPixels kLeftAt2{{0, 0, 2560, 1600}, 2};
const ScreenPixels kRightAt125{{2560, 0, 1920, 1080}, 1.25};

void expectNear(Point got, Point want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
}

TEST(PixelSpace, CarriesDevicePixelsToTheLogicalPixelsOfTheirScreen) {
    const struct {
        std::string_view name;
        std::vector<ScreenPixels> screens;
        Point device;
        Point logical;
    } kCases[] = {
        {"ratio 1", {{{0, 0, 1600, 1000}, 1}}, {501, 380}, {501, 380}},
        {"ratio 1.25", {{{0, 0, 2560, 1600}, 1.25}}, {500, 380}, {400, 304}},
        {"ratio 1.5", {{{0, 0, 2560, 1600}, 1.5}}, {501, 381}, {334, 254}},
        {"ratio 2", {kLeftAt2}, {601, 440}, {300.5, 220}},
        {"ratio 2, the screen's far corner", {kLeftAt2}, {2559, 1599}, {1279.5, 799.5}},
        {"two ratios, on the first", {kLeftAt2, kRightAt125}, {1000, 800}, {500, 400}},
        // The second screen keeps its left edge at 2560; only its extent shrinks.
        {"two ratios, on the second", {kLeftAt2, kRightAt125}, {3060, 100}, {2960, 80}},
        {"two ratios, on the second's left edge", {kLeftAt2, kRightAt125}, {2560, 0}, {2560, 0}},
        {"two ratios, below the second: by the nearest", {kLeftAt2, kRightAt125}, {3060, 1180}, {2960, 944}},
        {"left of every screen: by the nearest", {kLeftAt2, kRightAt125}, {-100, 50}, {-50, 25}},
        {"no screens: unchanged", {}, {601, 440}, {601, 440}},
        {"a ratio of 0 counts as 1", {{{0, 0, 1600, 1000}, 0}}, {601, 440}, {601, 440}},
        {"a ratio that isn't a number counts as 1",
         {{{0, 0, 1600, 1000}, std::numeric_limits<double>::quiet_NaN()}},
         {601, 440},
         {601, 440}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        expectNear(PixelSpace(c.screens).toLogical(c.device), c.logical);
    }
}

TEST(PixelSpace, CarriesARectByTheScreenOfItsCentre) {
    const struct {
        std::string_view name;
        std::vector<ScreenPixels> screens;
        Rect device;
        Rect logical;
    } kCases[] = {
        {"ratio 1", {{{0, 0, 1600, 1000}, 1}}, {501, 380, 400, 300}, {501, 380, 400, 300}},
        {"ratio 1.25", {{{0, 0, 2560, 1600}, 1.25}}, {500, 380, 400, 300}, {400, 304, 320, 240}},
        {"ratio 1.5", {{{0, 0, 2560, 1600}, 1.5}}, {501, 381, 600, 300}, {334, 254, 400, 200}},
        {"ratio 2", {kLeftAt2}, {501, 380, 400, 300}, {250.5, 190, 200, 150}},
        // Most of it lies on the second screen: it takes that screen's scale as a whole, its
        // left edge carried as a point of that screen would be.
        {"spanning two ratios", {kLeftAt2, kRightAt125}, {2500, 100, 200, 100}, {2512, 80, 160, 80}},
        {"spanning two ratios, mostly on the first", {kLeftAt2, kRightAt125}, {2360, 100, 300, 100},
         {1180, 50, 150, 50}},
        {"no screens: unchanged", {}, {501, 380, 400, 300}, {501, 380, 400, 300}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto got = PixelSpace(c.screens).toLogical(c.device);
        EXPECT_NEAR(got.x, c.logical.x, 1e-9);
        EXPECT_NEAR(got.y, c.logical.y, 1e-9);
        EXPECT_NEAR(got.width, c.logical.width, 1e-9);
        EXPECT_NEAR(got.height, c.logical.height, 1e-9);
    }
}

// A spot of a picture lands on the same logical point whether it is carried on its own or
// placed in the window's carried bounds, on every ratio: rings drawn in logical pixels sit on
// the device pixel the agent meant.
TEST(PixelSpace, ASpotInCarriedBoundsIsTheCarriedSpot) {
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const PixelSpace space({{{0, 0, 2560, 1600}, ratio}});
        const Rect bounds{501, 380, 400, 300};
        const Point offset{100, 60};
        const auto logicalBounds = space.toLogical(bounds);
        const Point placed{logicalBounds.x + offset.x / ratio, logicalBounds.y + offset.y / ratio};
        expectNear(placed, space.toLogical(Point{bounds.x + offset.x, bounds.y + offset.y}));
    }
}

// Each screen takes its device area from the server's monitor; Qt's logical extent is rounded,
// so scaled back it may reach into the next monitor.
TEST(PixelSpace, ScreensTakeTheirDeviceAreaFromTheMonitors) {
    // 1366 device pixels at 1.5 are 910.67 logical ones, which Qt rounds to 911.
    const LogicalScreen laptopAt15{"eDP-1", {0, 0, 911, 512}, 1.5};
    const LogicalScreen externalAt1{"HDMI-1", {1366, 0, 1920, 1080}, 1};
    const DeviceMonitor laptop{"eDP-1", {0, 0, 1366, 768}};
    const DeviceMonitor external{"HDMI-1", {1366, 0, 1920, 1080}};
    const struct {
        std::string_view name;
        std::vector<LogicalScreen> screens;
        std::vector<DeviceMonitor> monitors;
        std::vector<ScreenPixels> want;
        // A device point and where it lands.
        Point device;
        Point logical;
    } kCases[] = {
        {"a 1366-pixel monitor at 1.5: the next monitor's first column is the next monitor's",
         {laptopAt15, externalAt1}, {laptop, external},
         {{{0, 0, 1366, 768}, 1.5}, {{1366, 0, 1920, 1080}, 1}}, {1366, 10}, {1366, 10}},
        {"the laptop's last column is its own", {laptopAt15, externalAt1}, {laptop, external},
         {{{0, 0, 1366, 768}, 1.5}, {{1366, 0, 1920, 1080}, 1}}, {1365, 10}, {910, 10.0 / 1.5}},
        {"matched by name, in the screens' order", {externalAt1, laptopAt15}, {laptop, external},
         {{{1366, 0, 1920, 1080}, 1}, {{0, 0, 1366, 768}, 1.5}}, {1366, 10}, {1366, 10}},
        {"a monitor of another name at the screen's top-left corner", {{"LEFT", {0, 0, 911, 512}, 1.5}},
         {laptop}, {{{0, 0, 1366, 768}, 1.5}}, {1365, 767}, {910, 767 / 1.5}},
        // Rebuilt, the extent is within a pixel of the server's and takes the neighbour's column.
        {"no monitors: rebuilt from the logical frame", {laptopAt15, externalAt1}, {},
         {{{0, 0, 1367, 768}, 1.5}, {{1366, 0, 1920, 1080}, 1}}, {1366, 10}, {1366 / 1.5, 10 / 1.5}},
        {"a screen at ratio 2 away from the origin", {{"RIGHT", {1280, 0, 960, 540}, 2}},
         {{"RIGHT", {1280, 0, 1920, 1080}}}, {{{1280, 0, 1920, 1080}, 2}}, {3199, 1079}, {2239.5, 539.5}},
        // Mirrored: both at the origin, so only their names tell them apart.
        {"mirrored monitors, each by its name", {laptopAt15, {"HDMI-1", {0, 0, 1920, 1080}, 1}},
         {{"HDMI-1", {0, 0, 1920, 1080}}, laptop}, {{{0, 0, 1366, 768}, 1.5}, {{0, 0, 1920, 1080}, 1}}, {1365, 767},
         {910, 767 / 1.5}},
        // One above the other, named otherwise than the monitors: the same left edge, so the
        // whole corner tells them apart.
        {"stacked monitors, each by its top-left corner",
         {{"0", {0, 0, 1280, 720}, 1.5}, {"1", {0, 1080, 1920, 1080}, 1}},
         {{"BOTTOM", {0, 1080, 1920, 1080}}, {"TOP", {0, 0, 1920, 1080}}},
         {{{0, 0, 1920, 1080}, 1.5}, {{0, 1080, 1920, 1080}, 1}}, {1500, 1079}, {1000, 1079 / 1.5}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto screens = screenPixels(c.screens, c.monitors);
        EXPECT_EQ(screens, c.want);
        expectNear(PixelSpace(screens).toLogical(c.device), c.logical);
    }
}

}  // namespace
}  // namespace platform
