#include "platform/logical_window_system.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr int kOwnPID = 4242;
constexpr WindowID kShared = 1;
constexpr WindowID kCover = 2;

// DeviceWindows: a window list in device pixels, given as a table.
class DeviceWindows final : public WindowSystem {
public:
    std::map<WindowID, WindowEntry> windows;
    std::optional<std::vector<WindowEntry>> above;

    std::optional<WindowEntry> window(WindowID id) override {
        const auto it = windows.find(id);
        if (it == windows.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::vector<WindowEntry>> windowsAbove(WindowID) override { return above; }
};

// The shared window at (501, 380) of a 200 % screen, and another window over its right half.
class LogicalWindowSystemTest : public testing::Test {
protected:
    LogicalWindowSystemTest() {
        device.windows[kShared] = WindowEntry{.id = kShared, .bounds = Rect{501, 380, 400, 300}, .onScreen = true,
                                              .layer = 0, .ownerPID = 7, .alpha = 0.5};
        device.above = std::vector<WindowEntry>{
            WindowEntry{.id = kCover, .bounds = Rect{701, 380, 300, 300}, .onScreen = true, .layer = 0, .ownerPID = 8}};
    }

    DeviceWindows device;
    PixelSpace space{{{{0, 0, 2560, 1600}, 2}}};
    LogicalWindowSystem logical{device, [this] { return space; }};
};

TEST_F(LogicalWindowSystemTest, BoundsComeInLogicalPixelsAndTheRestUnchanged) {
    const auto entry = logical.window(kShared);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->bounds, (Rect{250.5, 190, 200, 150}));
    const auto& given = device.windows[kShared];
    EXPECT_EQ(entry->id, given.id);
    EXPECT_EQ(entry->onScreen, given.onScreen);
    EXPECT_EQ(entry->layer, given.layer);
    EXPECT_EQ(entry->ownerPID, given.ownerPID);
    EXPECT_EQ(entry->alpha, given.alpha);

    const auto above = logical.windowsAbove(kShared);
    ASSERT_TRUE(above);
    ASSERT_EQ(above->size(), 1u);
    EXPECT_EQ(above->front().bounds, (Rect{350.5, 190, 150, 150}));
}

TEST_F(LogicalWindowSystemTest, WhatTheListLacksStaysLacking) {
    EXPECT_FALSE(logical.window(99));
    device.windows[kShared].bounds.reset();
    ASSERT_TRUE(logical.window(kShared));
    EXPECT_FALSE(logical.window(kShared)->bounds);
    device.above.reset();
    EXPECT_FALSE(logical.windowsAbove(kShared));
}

// The screens are read at every call: a desktop scaled meanwhile counts at once.
TEST_F(LogicalWindowSystemTest, ReadsTheScreensAtEveryCall) {
    EXPECT_EQ(logical.window(kShared)->bounds, (Rect{250.5, 190, 200, 150}));
    space = PixelSpace({{{0, 0, 2560, 1600}, 1.25}});
    EXPECT_EQ(logical.window(kShared)->bounds, (Rect{400.8, 304, 320, 240}));
}

// A spot of the shared window, placed in logical pixels as the rings are, is covered exactly
// where the device pixel under it is.
TEST_F(LogicalWindowSystemTest, TheCoveredCheckHoldsInLogicalPixels) {
    const struct {
        const char* name;
        Point device;
        bool covered;
    } kCases[] = {
        {"left half, uncovered", {600, 440}, false},
        {"the cover's left edge", {701, 440}, true},
        {"right half, covered", {850, 600}, true},
    };
    const auto bounds = windowBounds(logical, kShared, /*onScreenOnly=*/true);
    ASSERT_TRUE(bounds);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The picture has the window's own pixels: a picture pixel is a device pixel of it.
        const Point spot{bounds->x + (c.device.x - 501) / 2, bounds->y + (c.device.y - 380) / 2};
        EXPECT_EQ(isCoveredAt(logical, kShared, kOwnPID, spot), c.covered);
    }
}

}  // namespace
}  // namespace platform
