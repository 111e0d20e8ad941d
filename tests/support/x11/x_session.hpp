#pragma once

#include "tests/support/child_process.hpp"

#include "platform/frame.hpp"
#include "platform/window_system.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// WindowControls: what a window's frame offers the user: the actions the window manager allows
// (_NET_WM_ALLOWED_ACTIONS without its prefix: "CLOSE", "MINIMIZE", "MAXIMIZE_HORZ", …) and the
// functions the window asks its frame for (_MOTIF_WM_HINTS; kMotifAll when it names none).
struct WindowControls {
    static constexpr std::uint32_t kMotifAll = 0x01;
    static constexpr std::uint32_t kMotifResize = 0x02;
    static constexpr std::uint32_t kMotifMove = 0x04;
    static constexpr std::uint32_t kMotifMinimize = 0x08;
    static constexpr std::uint32_t kMotifMaximize = 0x10;
    static constexpr std::uint32_t kMotifClose = 0x20;

    std::vector<std::string> allowed;
    std::uint32_t motifFunctions = kMotifAll;

    bool allows(const std::string& action) const;
};

// XSession: the X server the CTest fixture started for the desktop tests (Xvfb with two
// screens, openbox and trayer; see x_session.sh). A test that needs it is registered with
// vantor_add_x11_test, which gives it the variable VANTOR_X_SESSION naming the fixture's
// folder; the session is read from there, never from the developer's own DISPLAY.
struct XSession {
    std::string display;       // ":N"
    std::string artifactsDir;  // where tests leave their screenshots
    std::string folder;        // the fixture's folder: its pids and logs

    // find: the session of the running fixture; none when the test runs outside it.
    static std::optional<XSession> find();

    // environment: this process's environment with DISPLAY set to the session's, for the
    // programs a test starts.
    std::vector<std::string> environment() const;
    // run: runs a tool (xdotool, xwininfo, …) on the session's display.
    ToolResult run(const std::vector<std::string>& argv) const;
    // runChecked: run, failing the test unless the tool exits with 0; returns its output.
    std::string runChecked(const std::vector<std::string>& argv) const;
    // searchWindows: the windows `xdotool search` finds with the given criteria. A window that
    // closes while xdotool walks the tree ends it with BadWindow and a partial answer, so the
    // search runs again until it completes.
    std::vector<std::uint32_t> searchWindows(const std::vector<std::string>& criteria) const;
    // visibleWindowsTitled: the shown windows whose whole title is `title`.
    std::vector<std::uint32_t> visibleWindowsTitled(const std::string& title) const;
    // windowsOf: every window, shown or not, that the program pid made (as its _NET_WM_PID says).
    std::vector<std::uint32_t> windowsOf(pid_t pid) const;
    // answersPing: whether the program pid has a window and answers a ping on it within timeout:
    // then it has handled all that reached it before (see answersPing in shown_windows.hpp).
    bool answersPing(pid_t pid, std::chrono::milliseconds timeout = kLongWait) const;
    // controlsOf: what the window's frame offers; none until the window manager has taken the
    // window in.
    std::optional<WindowControls> controlsOf(std::uint32_t window) const;
    // expectOnlyClose: fails the test, naming the window, unless it asks its frame for a close
    // button and neither a minimise nor a maximise one, and the window manager (which reads a
    // window of one fixed size as such) allows closing it but neither resizing, maximising nor
    // full screen.
    // Openbox allows minimising any window whatever it asks, so that is read from the window's
    // own request.
    void expectOnlyClose(std::uint32_t window, const std::string& name) const;
    // inTray: whether the window lies in the session's tray (trayer's windows).
    bool inTray(std::uint32_t window) const;
    // stopTray: ends the session's tray and waits until its window is gone; startTray starts
    // it again and waits until it is up. A test that stops the tray starts it again whatever
    // happens (in TearDown): the tests after it count on the tray. Both fail the test when the
    // tray doesn't go or come.
    void stopTray() const;
    void startTray() const;
    // saveScreenshot: writes the image as <artifactsDir>/<name>.png; returns the path.
    std::string saveScreenshot(const platform::FrameImage& image, const std::string& name) const;
    // shownOf: what the screen shows where the window is (alpha opaque); no pixels when the
    // window can't be read.
    platform::FrameImage shownOf(std::uint32_t window) const;
    // saveScreen: writes what the first screen shows as <artifactsDir>/<name>.png.
    std::string saveScreen(const std::string& name) const;

    // Shape: the desktop of a session that a test starts for itself: Xvfb's screen options and
    // where the tray's panel stands and how tall it is.
    struct Shape {
        std::string screens;
        std::string trayEdge = "bottom";
        int trayHeight = 24;
    };
    // startOwn: starts a session of that shape in folder, its screenshots going to
    // artifactsDir; none (and a test failure) when it doesn't come up. endOwn ends it.
    static std::optional<XSession> startOwn(const std::string& folder, const Shape& shape,
                                            const std::string& artifactsDir);
    void endOwn() const;
};

// The colour of the border that vantor_test_window's subwindow has, and that of its tiles.
inline constexpr std::uint32_t kSubwindowBorderColour = 0x000080;
inline constexpr std::uint32_t kTileColour = 0x8040C0;
// The background of the subwindow that vantor_test_window's second connection draws.
inline constexpr std::uint32_t kOtherConnectionBackground = 0x000000;

// TestWindowOptions: what vantor_test_window shows; see its source for the meaning.
struct TestWindowOptions {
    std::string title = "Vantor Test Window";
    platform::Rect bounds{100, 100, 400, 300};
    std::uint32_t color = 0x3366CC;       // 0xRRGGBB
    std::uint32_t typedColor = 0xCC6633;  // after the first key press
    std::optional<std::uint32_t> opacity;
    std::string type;
    bool above = false;
    bool undecorated = false;
    bool overrideRedirect = false;
    // No background for the server to paint; painted late after each Expose, never, or in
    // answer to the first Expose only.
    bool backgroundNone = false;
    std::optional<std::pair<int, int>> paintDelayMs;
    bool paints = true;
    bool paintsOnce = false;
    // A subwindow of that colour with a border and a shape: see vantor_test_window.
    std::optional<std::uint32_t> subwindow;
    // That many subwindows of kTileColour that no one draws.
    int tiles = 0;
    // A background of its own for the server to paint, whatever colour it paints.
    std::optional<std::uint32_t> background;
    // 32 bits per pixel, transparent where it hasn't drawn unless it has a background.
    bool depth32 = false;
    // An ellipse, drawn inside its shape only.
    bool shaped = false;
    // Hears no exposures: paints every that many milliseconds on its own schedule.
    std::optional<int> paintEveryMs;
    // Every Expose after its first paint answered in two halves, that many milliseconds apart,
    // or with the program stopped (SIGSTOP) between them; meant with a background.
    std::optional<int> answerInTwoMs;
    bool stopsMidAnswer = false;
    // The first piece of such an answer (or of a late one, with paintDelayMs) a strip that many
    // pixels tall across its top, the second the rest, rather than its left and right halves.
    std::optional<int> firstStrip;
    // Draws only a few small labels in its top left corner, leaving the rest to its background.
    bool drawsLabels = false;
    // Stops handling its events once it has painted itself, its second connection drawing on.
    bool hangsAfterFirstPaint = false;
    // A subwindow in its middle that a second connection draws in that colour, which hears no
    // exposures and has kOtherConnectionBackground: drawn once, or every that many milliseconds.
    std::optional<std::uint32_t> otherConnectionSubwindow;
    std::optional<int> otherConnectionEveryMs;
};

// TestWindow: a vantor_test_window process, shown and painted once made; killed on destruction.
class TestWindow {
public:
    // Throws std::runtime_error when the window doesn't appear within a few seconds.
    TestWindow(const XSession& session, const TestWindowOptions& options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    platform::WindowID id() const { return id_; }
    pid_t pid() const { return process_->pid(); }
    std::string idText() const;
    // minimizeAfterNextPaint: the window asks to be minimized right after its next paint.
    // Returns once it has taken that in; fails the test when it doesn't answer.
    void minimizeAfterNextPaint();
    // kill: ends the process and waits until the server has destroyed its window (the
    // server notices the closed connection in its own time), so that a window of an earlier
    // case never lingers over the next one. Fails the test when the window stays.
    void kill();

private:
    std::string display_;
    std::unique_ptr<ChildProcess> process_;
    platform::WindowID id_ = 0;
    bool killed_ = false;
};

// eventually: whether condition holds within timeout, checked every few milliseconds. For
// states of the X server that no event of ours reports.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = kLongWait);

// XTest: the base of tests that need the X session: fails the test when the fixture's session
// can't be read, and parks the pointer in a corner where no test window lies.
class XTest : public testing::Test {
protected:
    void SetUp() override;
    const XSession& session() const { return *session_; }

private:
    std::optional<XSession> session_;
};

}  // namespace test_support
