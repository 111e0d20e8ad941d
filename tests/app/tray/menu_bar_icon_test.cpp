/*
 * Checks that MenuBarIcon::place turns the tray's state and the icon's rectangle into visible or
 * noRoom against a list of screens. It also checks that RunningNoticeText picks its sentence, tip,
 * sketch and panel button from that place.
 */
#include "app/tray/menu_bar_icon.hpp"

#include "app/tray/running_notice_model.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace app {
namespace {

using Place = MenuBarIcon::Place;

TEST(MenuBarIcon, PlaceFollowsTheTray) {
    // The second screen starts at x 1920 and is 1024 high, so its far edges are x 3200 and y 1024.
    const std::vector<platform::Rect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    // A rectangle starting exactly at a far edge (x 3200, or y 1024) only touches a screen and
    // counts as off it. One at -10, -10 still overlaps the first screen by 12 pixels each way and
    // counts as visible. With no rectangle at all, the tray's own flags decide.
    const struct {
        const char* name;
        MenuBarIcon::TrayState tray;
        Place want;
    } kCases[] = {
        {"no tray", {false, true, platform::Rect{1900, 0, 22, 22}}, Place::noRoom},
        {"icon not shown", {true, false, platform::Rect{1900, 0, 22, 22}}, Place::noRoom},
        {"tray without positions", {true, true, std::nullopt}, Place::visible},
        {"on the first screen", {true, true, platform::Rect{1900, 0, 22, 22}}, Place::visible},
        {"on the second screen", {true, true, platform::Rect{3000, 1000, 22, 22}}, Place::visible},
        {"overlapping an edge", {true, true, platform::Rect{-10, -10, 22, 22}}, Place::visible},
        {"beyond every screen", {true, true, platform::Rect{3200, 0, 22, 22}}, Place::noRoom},
        {"below the second screen", {true, true, platform::Rect{2000, 1024, 22, 22}}, Place::noRoom},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MenuBarIcon::place(row.tray, screens), row.want);
    }
    // With an empty screen list even a rectangle at the origin has nowhere to be, so the place is
    // noRoom.
    EXPECT_EQ(MenuBarIcon::place({true, true, platform::Rect{0, 0, 22, 22}}, {}), Place::noRoom);
}

TEST(RunningNoticeText, SaysWhereTheIconIsAndWhatToDo) {
    EXPECT_EQ(RunningNoticeText::sentence(Place::visible),
              "Its icon is in the system tray of your desktop's panel. Click it to open Vantor MCP.");
    EXPECT_EQ(RunningNoticeText::tip(Place::visible), std::nullopt);
    EXPECT_TRUE(RunningNoticeText::showsSketch(Place::visible));
    EXPECT_EQ(RunningNoticeText::panelButton(Place::visible), std::nullopt);

    // noRoom swaps the sketch for the shared kTip and a button into the panel; visible has neither
    // tip nor button.
    EXPECT_EQ(RunningNoticeText::sentence(Place::noRoom),
              "Its icon is hidden: your desktop shows no system tray, so there's no room for it.");
    EXPECT_EQ(RunningNoticeText::tip(Place::noRoom), RunningNoticeText::kTip);
    EXPECT_FALSE(RunningNoticeText::showsSketch(Place::noRoom));
    EXPECT_EQ(RunningNoticeText::panelButton(Place::noRoom), "Open Vantor MCP");
}

}  // namespace
}  // namespace app
