/*
 * Reads the display variables from the environment and turns them into the startup error text, the
 * Qt platform arguments and the picker line; ProgramArguments then builds the argv that Qt is
 * given.
 */
#include "app/program/display_session.hpp"

#include <cstdlib>
#include <string_view>

namespace app {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

DisplaySession DisplaySession::fromEnvironment() {
    // An unset variable reads as empty, so the session counts as Wayland when WAYLAND_DISPLAY has
    // any value or XDG_SESSION_TYPE is exactly "wayland".
    return {
        .display = variable("DISPLAY"),
        .wayland = !variable("WAYLAND_DISPLAY").empty() || variable("XDG_SESSION_TYPE") == "wayland",
        .qtPlatformChosen = !variable("QT_QPA_PLATFORM").empty(),
    };
}

std::optional<std::string> missingDisplay(const DisplaySession& session) {
    if (!session.display.empty()) return std::nullopt;
    if (session.wayland) {
        return "this Wayland session has no X display (DISPLAY is not set): Vantor MCP lists, shows and covers "
               "windows through XWayland. Turn XWayland on for your desktop, then start Vantor MCP again.";
    }
    return "there is no display to show the tray icon on (DISPLAY is not set). "
           "Start Vantor MCP from your desktop session.";
}

std::vector<std::string> qtPlatformArguments(const DisplaySession& session) {
    if (session.display.empty() || session.qtPlatformChosen) return {};
    return {"-platform", "xcb"};
}

std::string pickerNote(const DisplaySession& session) {
    if (!session.wayland) return {};
    return "Only windows of programs running through XWayland are listed.";
}

ProgramArguments::ProgramArguments(int argc, char** argv, const std::vector<std::string>& added) {
    // Right after the program's name: an argument the user gave later still wins.
    texts_.emplace_back(argc > 0 && argv[0] ? argv[0] : "vantor-mcp");
    texts_.insert(texts_.end(), added.begin(), added.end());
    for (int i = 1; i < argc; ++i) texts_.emplace_back(argv[i]);
    // Pointers are taken only after every text is in place, since growing texts_ later could move
    // the strings and leave the pointers dangling.
    for (auto& text : texts_) pointers_.push_back(text.data());
    // The count leaves out the closing null pointer: argc 2 ("vantor-mcp", "--x") with added
    // {"-platform", "xcb"} gives four texts and a count of 4.
    count_ = static_cast<int>(texts_.size());
    pointers_.push_back(nullptr);
}

}  // namespace app
