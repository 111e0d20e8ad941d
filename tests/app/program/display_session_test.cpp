#include "app/program/display_session.hpp"

#include "tests/support/scoped_variable.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {
namespace {

using Arguments = std::vector<std::string>;
const Arguments kX11 = {"-platform", "xcb"};

// What the program makes of each desktop session: whether it can show itself, and if so on
// which of Qt's platforms and with which note in its picker.
TEST(DisplaySession, ChoosesX11WhereAnXDisplayIsNamedAndTheUserChoseNoPlatform) {
    const std::string_view kXWaylandNote = "Only windows of programs running through XWayland are listed.";
    const struct {
        std::string_view name;
        DisplaySession session;
        bool missing;
        Arguments arguments;
        std::string_view note;
    } kCases[] = {
        {"X11 session", {.display = ":0"}, false, kX11, ""},
        {"Wayland with XWayland", {.display = ":0", .wayland = true}, false, kX11, kXWaylandNote},
        {"a platform the user chose", {.display = ":0", .wayland = true, .qtPlatformChosen = true}, false, {},
         kXWaylandNote},
        {"Wayland without XWayland", {.wayland = true}, true, {}, kXWaylandNote},
        {"no session", {}, true, {}, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(missingDisplay(c.session).has_value(), c.missing);
        EXPECT_EQ(qtPlatformArguments(c.session), c.arguments);
        EXPECT_EQ(pickerNote(c.session), c.note);
    }
}

// A Wayland session without XWayland is told apart from no desktop at all, in one line.
TEST(DisplaySession, SaysAWaylandSessionNeedsXWayland) {
    const auto wayland = missingDisplay({.wayland = true});
    ASSERT_TRUE(wayland.has_value());
    EXPECT_NE(wayland->find("XWayland"), std::string::npos) << *wayland;
    EXPECT_EQ(wayland->find('\n'), std::string::npos) << *wayland;
    const auto none = missingDisplay({});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->find("XWayland"), std::string::npos) << *none;
}

TEST(DisplaySession, ReadsTheSessionFromTheEnvironment) {
    const struct {
        std::string_view name;
        const char* display;
        const char* waylandDisplay;
        const char* sessionType;
        const char* qtPlatform;
        DisplaySession want;
    } kCases[] = {
        {"X11", ":1", nullptr, "x11", nullptr, {.display = ":1"}},
        {"Wayland by its socket", ":1", "wayland-0", nullptr, nullptr, {.display = ":1", .wayland = true}},
        {"Wayland by the session type", nullptr, nullptr, "wayland", nullptr, {.wayland = true}},
        {"an empty platform is no choice", ":1", nullptr, nullptr, "", {.display = ":1"}},
        {"a chosen platform", ":1", "wayland-0", nullptr, "wayland",
         {.display = ":1", .wayland = true, .qtPlatformChosen = true}},
    };
    const auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const test_support::ScopedVariable display("DISPLAY", value(c.display));
        const test_support::ScopedVariable waylandDisplay("WAYLAND_DISPLAY", value(c.waylandDisplay));
        const test_support::ScopedVariable sessionType("XDG_SESSION_TYPE", value(c.sessionType));
        const test_support::ScopedVariable qtPlatform("QT_QPA_PLATFORM", value(c.qtPlatform));
        const auto session = DisplaySession::fromEnvironment();
        EXPECT_EQ(session.display, c.want.display);
        EXPECT_EQ(session.wayland, c.want.wayland);
        EXPECT_EQ(session.qtPlatformChosen, c.want.qtPlatformChosen);
    }
}

// Qt is handed the added arguments after the program's name, before the user's own, so that a
// "-platform" the user gave still wins; the list ends with a null as a C main's does.
TEST(DisplaySession, ProgramArgumentsAddAfterTheProgramsName) {
    std::string name = "vantor-mcp", own = "-platform", value = "wayland";
    char* argv[] = {name.data(), own.data(), value.data(), nullptr};
    ProgramArguments arguments(3, argv, kX11);
    ASSERT_EQ(arguments.count(), 5);
    const Arguments got(arguments.values(), arguments.values() + arguments.count());
    EXPECT_EQ(got, (Arguments{"vantor-mcp", "-platform", "xcb", "-platform", "wayland"}));
    EXPECT_EQ(arguments.values()[5], nullptr);

    ProgramArguments none(0, argv, {});
    EXPECT_EQ(none.count(), 1) << "Qt needs a program name";
}

}  // namespace
}  // namespace app
