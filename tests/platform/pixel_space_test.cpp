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

}  // namespace
}  // namespace platform
