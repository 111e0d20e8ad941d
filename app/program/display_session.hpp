#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// DisplaySession: the desktop session as the program's environment names it. Everything the
// program lists, captures and covers goes through X11; in a Wayland session that is XWayland.
struct DisplaySession {
    // display: DISPLAY, the X server to reach; empty when unset.
    std::string display;
    // wayland: a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland").
    bool wayland = false;
    // qtPlatformChosen: QT_QPA_PLATFORM is set: the user chose Qt's platform.
    bool qtPlatformChosen = false;

    // fromEnvironment: read from this process's environment.
    static DisplaySession fromEnvironment();
};

// missingDisplay: why the program can't show itself, when the session names no X display (a
// one-line text for standard error, without the program's name); none when it names one.
std::optional<std::string> missingDisplay(const DisplaySession& session);

// qtPlatformArguments: the arguments that make Qt draw the program's windows as X windows
// ("-platform", "xcb") where an X display is named and the user chose no platform; none
// otherwise. Qt would pick its Wayland platform in a Wayland session, and a Wayland window can't
// place itself: rings and labels would land where the compositor puts them, not on the spot the
// program sees through XWayland.
std::vector<std::string> qtPlatformArguments(const DisplaySession& session);

// pickerNote: the line the window picker shows above its list: in a Wayland session, that only
// XWayland's windows are there; empty elsewhere.
std::string pickerNote(const DisplaySession& session);

// ProgramArguments: the command line handed to Qt, with arguments added after the program's
// name; Qt keeps the count and the texts it was given for the application's life, so they live
// here until this object goes.
class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv, const std::vector<std::string>& added);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    int& count() { return count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

}  // namespace app
