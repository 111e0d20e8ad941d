/*
 * Gives tests access to an X session and to test windows shown in it. XSession either finds the
 * display of a session that a fixture runs, named by VANTOR_X_SESSION, or starts and stops its own
 * through the session script. It runs tools such as xdotool, xprop, convert and import with
 * DISPLAY set to that display, and it reads back window ids, the actions a window allows and the
 * pixels on screen. TestWindow starts vantor_test_window with flags that mirror its options and
 * reads the id that program prints, and kill waits until the window has left the server.
 * eventually is the polling loop that the waits share.
 */
#include "tests/support/x11/x_session.hpp"

#include "tests/support/required_peer.hpp"
#include "tests/support/x11/shown_windows.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

// Both startOwn and environment() copy the process environment through this.
extern char** environ;

namespace test_support {

namespace {

// Returns an empty string when the file is missing or empty; find relies on that to reject a
// session that has no display.
std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Zero-pads to six lower-case hex digits, so 0x3366CC becomes "3366cc", the RRGGBB form the test
// window reads back with base 16.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", value);
    return text;
}

}  // namespace

// Returns nullopt when the variable is unset or empty, or when the display file yields no first
// line. An empty artifacts line is kept as it is.
std::optional<XSession> XSession::find() {
    const char* folder = std::getenv("VANTOR_X_SESSION");
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    XSession session;
    session.display = readFirstLine(std::string(folder) + "/display");
    session.artifactsDir = readFirstLine(std::string(folder) + "/artifacts");
    session.folder = folder;
    if (session.display.empty()) return std::nullopt;
    return session;
}

// Adds the screen and tray settings and the artifacts folder to the current environment, and waits
// up to 60 s for the script. A failed start is recorded as a non-fatal test failure and gives
// nullopt. Unlike find, an empty display file is not rejected here.
std::optional<XSession> XSession::startOwn(const std::string& folder, const Shape& shape,
                                           const std::string& artifactsDir) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("VANTOR_X_SCREENS=" + shape.screens);
    environment.push_back("VANTOR_X_TRAY_EDGE=" + shape.trayEdge);
    environment.push_back("VANTOR_X_TRAY_HEIGHT=" + std::to_string(shape.trayHeight));
    environment.push_back("VANTOR_ARTIFACTS_DIR=" + artifactsDir);
    const auto started = runTool({VANTOR_X_SESSION_SCRIPT, "start", folder}, environment, std::chrono::seconds(60));
    EXPECT_EQ(started.exitCode, 0) << "the session didn't start: " << started.output;
    if (started.exitCode != 0) return std::nullopt;
    XSession session;
    session.display = readFirstLine(folder + "/display");
    session.artifactsDir = artifactsDir;
    session.folder = folder;
    return session;
}

// The script's result is ignored, so a session that fails to stop raises no failure here.
void XSession::endOwn() const {
    runTool({VANTOR_X_SESSION_SCRIPT, "stop", folder}, environment(), std::chrono::seconds(30));
}

// Drops every inherited DISPLAY entry and appends this session's, so the tools see exactly one
// DISPLAY.
std::vector<std::string> XSession::environment() const {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("DISPLAY=")) continue;
        result.emplace_back(text);
    }
    result.push_back("DISPLAY=" + display);
    return result;
}

ToolResult XSession::run(const std::vector<std::string>& argv) const {
    return runTool(argv, environment());
}

// Uses EXPECT rather than ASSERT, so a failed command marks the test failed but its output is
// still returned to the caller.
std::string XSession::runChecked(const std::vector<std::string>& argv) const {
    auto result = run(argv);
    std::string command;
    for (const auto& arg : argv) command += arg + " ";
    EXPECT_EQ(result.exitCode, 0) << command << "printed: " << result.output;
    return result.output;
}

namespace {

// trayCommand: runs x_session.sh's tray command, which may take up to 15 s.
void trayCommand(const XSession& session, const std::string& command) {
    // The limit is 30 s, twice the longest time the tray commands take.
    const auto result = runTool({VANTOR_X_SESSION_SCRIPT, command, session.folder}, session.environment(),
                                std::chrono::seconds(30));
    EXPECT_EQ(result.exitCode, 0) << "x_session.sh " << command << " printed: " << result.output;
}

}  // namespace

void XSession::stopTray() const {
    trayCommand(*this, "tray-stop");
}

void XSession::startTray() const {
    trayCommand(*this, "tray-start");
}

// Criteria go to the shell as "$@" after the "xdotool" $0, so each one reaches xdotool as a single
// argument without any shell splitting.
std::vector<std::uint32_t> XSession::searchWindows(const std::vector<std::string>& criteria) const {
    // xdotool's own X error handler prints the error on its standard error and exits; the shell
    // puts that beside the ids so that a cut-short search can be told from one that found nothing.
    std::vector<std::string> argv{"sh", "-c", "xdotool search \"$@\" 2>&1", "xdotool"};
    argv.insert(argv.end(), criteria.begin(), criteria.end());
    ToolResult found;
    // Retries up to ten times while the output contains an X error. After the tenth try, whatever
    // id lines that output holds are used.
    for (int attempt = 0; attempt < 10; ++attempt) {
        found = run(argv);
        if (found.output.find("X Error of failed request") == std::string::npos) break;
    }
    std::vector<std::uint32_t> ids;
    std::istringstream lines(found.output);
    for (std::string line; std::getline(lines, line);) {
        // Keeps only lines made of decimal digits, so "62914561" is kept and the error text beside
        // the ids is skipped.
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
        ids.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    }
    return ids;
}

std::vector<std::uint32_t> XSession::visibleWindowsTitled(const std::string& title) const {
    // The anchors ask for the whole title, but the title is still read as a regular expression, so
    // any metacharacters in it act as such.
    return searchWindows({"--onlyvisible", "--name", "^" + title + "$"});
}

std::vector<std::uint32_t> XSession::windowsOf(pid_t pid) const {
    return searchWindows({"--pid", std::to_string(pid)});
}

// Gives false when no window of the pid is found, without trying a ping.
bool XSession::answersPing(pid_t pid, std::chrono::milliseconds timeout) const {
    const auto windows = windowsOf(pid);
    return !windows.empty() && test_support::answersPing(display, windows, timeout);
}

// Compares against names with the _NET_WM_ACTION_ prefix already removed, for example "CLOSE".
bool WindowControls::allows(const std::string& action) const {
    return std::find(allowed.begin(), allowed.end(), action) != allowed.end();
}

// Returns nullopt when xprop fails or when no allowed actions are set yet. motifFunctions keeps
// its default when the hints are absent or do not mark the functions field as given.
std::optional<WindowControls> XSession::controlsOf(std::uint32_t window) const {
    const auto result = run({"xprop", "-id", std::to_string(window), "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS"});
    if (result.exitCode != 0) return std::nullopt;
    WindowControls controls;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find(" = ");
        if (equals == std::string::npos) continue;
        // "A, B, C" after the equals sign.
        std::istringstream values(line.substr(equals + 3));
        std::vector<std::string> items;
        for (std::string item; values >> item;) {
            if (item.ends_with(',')) item.pop_back();
            items.push_back(item);
        }
        if (line.starts_with("_NET_WM_ALLOWED_ACTIONS")) {
            constexpr std::string_view kPrefix = "_NET_WM_ACTION_";
            for (auto& item : items) {
                controls.allowed.push_back(item.starts_with(kPrefix) ? item.substr(kPrefix.size()) : item);
            }
        } else if (line.starts_with("_MOTIF_WM_HINTS") && items.size() >= 2) {
            // The first field says which of the others count; bit 0 is the functions'.
            if ((std::stoul(items[0], nullptr, 0) & 1) != 0) {
                controls.motifFunctions = static_cast<std::uint32_t>(std::stoul(items[1], nullptr, 0));
            }
        }
    }
    // An empty list here is what expectOnlyClose waits to see filled, as the sign that the window
    // manager has taken the window in.
    if (controls.allowed.empty()) return std::nullopt;
    return controls;
}

void XSession::expectOnlyClose(std::uint32_t window, const std::string& name) const {
    std::optional<WindowControls> controls;
    // ASSERT_TRUE returns from this void method on failure, so controls is dereferenced below only
    // once it holds a value.
    ASSERT_TRUE(eventually([&] { return (controls = controlsOf(window)).has_value(); }))
        << name << ": the window manager hasn't taken the window in";
    std::string allowed;
    for (const auto& action : controls->allowed) allowed += action + " ";
    EXPECT_TRUE(controls->allows("CLOSE")) << name << " can't be closed; it allows " << allowed;
    for (const char* action : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "FULLSCREEN"}) {
        EXPECT_FALSE(controls->allows(action)) << name << " allows " << action << " among " << allowed;
    }
    const auto functions = controls->motifFunctions;
    EXPECT_EQ(functions & WindowControls::kMotifAll, 0u) << name << " asks for every function";
    EXPECT_NE(functions & WindowControls::kMotifClose, 0u) << name << " asks for no close button";
    EXPECT_EQ(functions & WindowControls::kMotifMinimize, 0u) << name << " asks for a minimise button";
    EXPECT_EQ(functions & WindowControls::kMotifMaximize, 0u) << name << " asks for a maximise button";
}

bool XSession::inTray(std::uint32_t window) const {
    // Opens a connection of its own, which the deleter closes on every return; a failed connection
    // counts as not in the tray.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(display.c_str(), nullptr),
                                                                                &xcb_disconnect);
    return xcb_connection_has_error(connection.get()) == 0 &&
           insideWindowOfClass(connection.get(), window, "Trayer");
}

// Returns the png path even when convert fails. The raw file is removed in either case.
std::string XSession::saveScreenshot(const platform::FrameImage& image,
                                     const std::string& name) const {
    const auto raw = artifactsDir + "/" + name + ".bgra";
    const auto png = artifactsDir + "/" + name + ".png";
    {
        std::ofstream file(raw, std::ios::binary);
        // Writes width×4 bytes of each row and skips any padding up to bytesPerRow, so convert
        // gets tightly packed BGRA rows.
        for (int y = 0; y < image.height; ++y) {
            file.write(reinterpret_cast<const char*>(image.pixels->data()) +
                           static_cast<std::ptrdiff_t>(y) * image.bytesPerRow,
                       static_cast<std::streamsize>(image.width) * 4);
        }
    }
    const auto size = std::to_string(image.width) + "x" + std::to_string(image.height);
    const auto result = run({"convert", "-size", size, "-depth", "8", "bgra:" + raw, png});
    unlink(raw.c_str());
    EXPECT_EQ(result.exitCode, 0) << "convert couldn't write " << png << ": " << result.output;
    return png;
}

// Reads from the first screen's root, not from the window itself, so the result is whatever is
// shown at the window's place, including anything that covers it. Any failed request gives an
// empty FrameImage.
platform::FrameImage XSession::shownOf(std::uint32_t window) const {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(display.c_str(), nullptr),
                                                                                &xcb_disconnect);
    auto* c = connection.get();
    if (xcb_connection_has_error(c) != 0) return {};
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &std::free);
    if (!geometry || !origin) return {};
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, origin->dst_x, origin->dst_y,
                                          geometry->width, geometry->height, 0xFFFFFFFF),
                            nullptr),
        &std::free);
    if (!image) return {};
    const auto* data = xcb_get_image_data(image.get());
    std::vector<std::uint8_t> pixels(data, data + xcb_get_image_data_length(image.get()));
    // Sets every fourth byte to 0xFF, so the image reads as opaque whatever the server left in
    // that byte.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    return platform::FrameImage{geometry->width, geometry->height, geometry->width * 4,
                                std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

// Captures the whole root window through import rather than from pixels read here.
std::string XSession::saveScreen(const std::string& name) const {
    const auto png = artifactsDir + "/" + name + ".png";
    const auto result = run({"import", "-window", "root", png});
    EXPECT_EQ(result.exitCode, 0) << "import couldn't write " << png << ": " << result.output;
    return png;
}

// Casts the bounds to int, so fractions are cut off. The constructor blocks until the program
// prints its id or kLongWait passes, and throws if no line comes.
TestWindow::TestWindow(const XSession& session, const TestWindowOptions& options)
    : display_(session.display) {
    const auto& b = options.bounds;
    std::vector<std::string> argv = {
        VANTOR_TEST_WINDOW,
        "--title", options.title,
        "--geometry", std::to_string(static_cast<int>(b.width)) + "x" +
                          std::to_string(static_cast<int>(b.height)) + "+" +
                          std::to_string(static_cast<int>(b.x)) + "+" +
                          std::to_string(static_cast<int>(b.y)),
        "--color", hex(options.color),
        "--typed-color", hex(options.typedColor)};
    // The opacity is passed in decimal; the test window reads it with base 0, which accepts
    // decimal as well as hex.
    if (options.opacity) argv.insert(argv.end(), {"--opacity", std::to_string(*options.opacity)});
    if (!options.type.empty()) argv.insert(argv.end(), {"--type", options.type});
    if (options.above) argv.push_back("--above");
    if (options.undecorated) argv.push_back("--undecorated");
    if (options.overrideRedirect) argv.push_back("--override-redirect");
    if (options.backgroundNone) argv.push_back("--background-none");
    if (options.paintDelayMs) {
        argv.insert(argv.end(), {"--paint-delay", std::to_string(options.paintDelayMs->first) + "-" +
                                                      std::to_string(options.paintDelayMs->second)});
    }
    if (!options.paints) argv.push_back("--no-paint");
    if (options.paintsOnce) argv.push_back("--paint-once");
    if (options.subwindow) argv.insert(argv.end(), {"--subwindow", hex(*options.subwindow)});
    if (options.tiles > 0) argv.insert(argv.end(), {"--subwindows", std::to_string(options.tiles)});
    if (options.background) argv.insert(argv.end(), {"--background", hex(*options.background)});
    if (options.depth32) argv.push_back("--depth32");
    if (options.shaped) argv.push_back("--shaped");
    if (options.paintEveryMs) argv.insert(argv.end(), {"--paint-every", std::to_string(*options.paintEveryMs)});
    if (options.answerInTwoMs) argv.insert(argv.end(), {"--answer-in-two", std::to_string(*options.answerInTwoMs)});
    if (options.stopsMidAnswer) argv.push_back("--stop-mid-answer");
    if (options.firstStrip) argv.insert(argv.end(), {"--first-strip", std::to_string(*options.firstStrip)});
    if (options.drawsLabels) argv.push_back("--draws-labels");
    if (options.hangsAfterFirstPaint) argv.push_back("--hangs-after-first-paint");
    if (options.otherConnectionSubwindow) {
        argv.insert(argv.end(), {"--other-connection-subwindow", hex(*options.otherConnectionSubwindow)});
    }
    if (options.otherConnectionEveryMs) {
        argv.insert(argv.end(), {"--other-connection-every", std::to_string(*options.otherConnectionEveryMs)});
    }

    process_ = std::make_unique<ChildProcess>(argv, session.environment());
    const auto line = process_->readLine(kLongWait);
    if (!line) throw std::runtime_error("the test window didn't appear");
    // Base 16 parses the "0x…" line that the window prints.
    id_ = static_cast<platform::WindowID>(std::stoul(*line, nullptr, 16));
}

TestWindow::~TestWindow() { kill(); }

// killed_ makes repeated calls, including the one from the destructor, do nothing. After killing
// the process it polls through a fresh connection until getting the window's attributes fails,
// meaning the server has destroyed the window. A failed connection fails the expectation at once.
void TestWindow::kill() {
    if (killed_) return;
    killed_ = true;
    process_->kill();
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    const auto exists = [&] {
        auto* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, id_), nullptr);
        const bool found = reply != nullptr;
        std::free(reply);
        return found;
    };
    EXPECT_TRUE(xcb_connection_has_error(connection) == 0 && eventually([&] { return !exists(); }))
        << "the window " << id_ << " outlived its program";
    xcb_disconnect(connection);
}

// Gives the id in decimal, the form that xdotool prints and accepts.
std::string TestWindow::idText() const { return std::to_string(id_); }

void TestWindow::minimizeAfterNextPaint() {
    ASSERT_TRUE(process_->writeLine("minimize-after-paint"));
    // The window answers "armed" only after it has read the request, so once this returns the next
    // paint will be followed by the minimize request.
    EXPECT_EQ(process_->readLine(std::chrono::minutes(1)), std::optional<std::string>("armed"));
}

// Checks the condition at least once, even with a zero timeout, and then every 10 ms plus the time
// the check takes. It returns false at the first check of the clock past the deadline, without a
// final try.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void XTest::SetUp() {
    // A set but empty variable passes this check; find then gives nullopt and the assertion below
    // fails instead of the test being skipped.
    requirePeer(std::getenv("VANTOR_X_SESSION") != nullptr,
                "needs the X session of the CTest fixture: run it with ctest -L x11");
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = XSession::find();
    ASSERT_TRUE(session_) << "the X session fixture isn't running (no display in "
                          << std::getenv("VANTOR_X_SESSION") << ")";
    // Moves the pointer to 1599,0 on screen 0 before each test.
    session_->runChecked({"xdotool", "mousemove", "--screen", "0", "1599", "0"});
}

}  // namespace test_support
