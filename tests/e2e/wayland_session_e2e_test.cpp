// The real program in a Wayland session (a headless mutter with XWayland), where Qt's Wayland
// plugin is installed: it draws its windows through XWayland, as it sees the others, so that a
// ring lands on the spot it was asked for; without an X display it says that it needs XWayland.

#include "tests/app/host/host_fixture.hpp"
#include "tests/app/program_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/x11/x_session.hpp"

#include "platform/qt/qt_input_guard.hpp"

#include "mcp/json/json.hpp"
#include "mcp/json/value.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using test_support::kVantorMCP;
using test_support::ProgramHome;

constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011223344556677";
constexpr std::string_view kTitle = "Vantor XWayland Window";
// Generous, for a loaded machine; never spent when things go right.
constexpr auto kEventWait = std::chrono::milliseconds(60s);

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// toolFacts: the text of a tools/call result's first item, read as JSON; an empty object when
// the call failed.
mcp::ValueObject toolFacts(const std::string& body) {
    const auto answer = mcp::parseJSON(body);
    const auto* result = answer.objectValue() ? answer.objectValue()->find("result") : nullptr;
    if (!result || !result->objectValue()) return {};
    const auto* isError = result->objectValue()->find("isError");
    if (isError && isError->boolValue() == true) return {};
    const auto* content = result->objectValue()->find("content");
    if (!content || !content->arrayValue() || content->arrayValue()->empty()) return {};
    const auto* text = content->arrayValue()->front().objectValue()->find("text");
    if (!text || !text->stringValue()) return {};
    const auto facts = mcp::parseJSON(*text->stringValue());
    return facts.objectValue() ? *facts.objectValue() : mcp::ValueObject{};
}

// The session of the fixture wayland_session_start (tests/support/x11/wayland_session.sh),
// read as the X session's tests read theirs: VANTOR_X_SESSION names its folder. Its XWayland
// wants the cookie the compositor made, and nothing of the developer's own session may leak in.
class WaylandSessionE2ETest : public test_support::XTest {
protected:
    void SetUp() override {
        const char* folder = std::getenv("VANTOR_X_SESSION");
        if (folder != nullptr) {
            ::setenv("XAUTHORITY", (std::string(folder) + "/xauthority").c_str(), 1);
            wayland_ = firstLine(std::string(folder) + "/wayland");
        }
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        XTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(wayland_.empty()) << "the Wayland session names no compositor socket";
        port_ = app::testing::freePort();
        home_.configure(port_, std::string(kToken));
    }

    void TearDown() override {
        home_.endPrograms();
        XTest::TearDown();
    }

    // environment: the program's, in the Wayland session; display empty leaves out DISPLAY.
    std::vector<std::string> environment(const std::string& display) const {
        auto result = home_.environment(display);
        result.push_back("WAYLAND_DISPLAY=" + wayland_);
        return result;
    }
    std::vector<std::string> environment() const { return environment(session().display); }

    std::string call(std::string_view tool, std::string_view arguments) const {
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                                 std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}";
        const auto result = test_support::runTool(
            {"curl", "-s", "--max-time", "150", "-H", "Authorization: Bearer " + std::string(kToken), "-H",
             "Content-Type: application/json", "-H", "Accept: application/json, text/event-stream", "--data-binary",
             body, "http://127.0.0.1:" + std::to_string(port_) + "/mcp"},
            environment(), 160s);
        EXPECT_EQ(result.exitCode, 0) << "curl: " << result.output;
        return result.output;
    }

    std::vector<std::string> visible(std::string_view title) const {
        std::vector<std::string> ids;
        for (const auto id : session().visibleWindowsTitled(std::string(title))) ids.push_back(std::to_string(id));
        return ids;
    }

    // absolute: a window's top-left corner and size on the root, as xwininfo reads them.
    std::array<int, 4> absolute(const std::string& id) const {
        const auto info = session().runChecked({"xwininfo", "-id", id});
        std::array<int, 4> values{};
        const char* keys[] = {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"};
        for (int index = 0; index < 4; ++index) {
            std::smatch found;
            const std::regex pattern(std::string(keys[index]) + R"(:\s+(-?\d+))");
            EXPECT_TRUE(std::regex_search(info, found, pattern)) << info;
            if (!found.empty()) values[index] = std::stoi(found[1]);
        }
        return values;
    }

    // focusAfterGuard: gives the window the keyboard and waits out the time in which the
    // program's dialogs take no key but Escape, which starts as the program learns of the
    // focus: it has once it answers a ping sent after the test saw the focus, and a ping it
    // answers a guard time later comes from a turn of its event loop that ended the guard.
    void focusAfterGuard(const std::string& id) const {
        session().run({"xdotool", "windowactivate", "--sync", id});
        ASSERT_TRUE(eventually(
            [&] { return session().run({"xdotool", "getactivewindow"}).output.starts_with(id + "\n"); }, kEventWait))
            << "window " << id << " should take the focus";
        ASSERT_TRUE(session().answersPing(program_->pid())) << "the program should answer a ping";
        const auto over = std::chrono::steady_clock::now() + platform::InputGuard::kTime;
        ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() >= over; }, kEventWait));
        ASSERT_TRUE(session().answersPing(program_->pid())) << "the program should answer a ping";
    }

    ProgramHome home_;
    std::string wayland_;
    unsigned short port_ = 0;
    std::unique_ptr<ChildProcess> program_;
};

TEST_F(WaylandSessionE2ETest, DrawsThroughXWaylandAndRingsAnXWaylandWindowAtItsSpot) {
    test_support::TestWindow window(session(), {.title = std::string(kTitle), .bounds = {200, 150, 400, 300}});
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{kVantorMCP}, environment());
    ASSERT_TRUE(eventually(
        [&] { return test_support::runTool({"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" +
                                                                                  std::to_string(port_) + "/"},
                                           {})
                         .exitCode == 0; },
        kEventWait))
        << "the program should listen";

    // Qt's platform: its X11 one, though its Wayland one is there and the session is Wayland's.
    std::ifstream maps("/proc/" + std::to_string(program_->pid()) + "/maps");
    std::stringstream loaded;
    loaded << maps.rdbuf();
    EXPECT_NE(loaded.str().find("/platforms/libqxcb.so"), std::string::npos);
    EXPECT_EQ(loaded.str().find("libqwayland"), std::string::npos) << "the Wayland platform was loaded";

    // The session has no tray, so the program shows its running notice as it starts; it is
    // titled as the request panel is, and stays open meanwhile.
    ASSERT_TRUE(eventually([&] { return !visible("Vantor MCP").empty(); }, kEventWait)) << "the running notice";
    const auto notice = visible("Vantor MCP").front();
    const auto requestPanel = [&] {
        for (const auto& id : visible("Vantor MCP")) {
            if (id != notice) return id;
        }
        return std::string();
    };

    auto look = std::async(std::launch::async, [this] { return call("look", R"({"reason":"to see the window"})"); });
    ASSERT_TRUE(eventually([&] { return !requestPanel().empty(); }, kEventWait)) << "the request panel";
    ASSERT_NO_FATAL_FAILURE(focusAfterGuard(requestPanel()));
    // Return: "Share Once", the default.
    session().runChecked({"xdotool", "key", "Return"});
    ASSERT_TRUE(eventually([&] { return !visible("Choose a window to share").empty(); }, kEventWait))
        << "the picker";
    const auto picker = visible("Choose a window to share").front();
    ASSERT_NO_FATAL_FAILURE(focusAfterGuard(picker));
    session().runChecked({"xdotool", "type", "--delay", "30", std::string(kTitle)});
    session().runChecked({"xdotool", "key", "Return"});

    ASSERT_EQ(look.wait_for(kEventWait), std::future_status::ready) << "look should end with the pick";
    const auto looked = toolFacts(look.get());
    const auto* shown = looked.find("window");
    ASSERT_TRUE(shown && shown->stringValue()) << "look should have shared the XWayland window";
    EXPECT_EQ(*shown->stringValue(), kTitle);

    const auto pointed = call("point", R"({"x":100,"y":80,"label":"here"})");
    EXPECT_FALSE(toolFacts(pointed).empty()) << pointed;
    ASSERT_TRUE(eventually([&] { return visible("Vantor MCP Ring").size() == 1; }, kEventWait)) << "one ring";
    const auto ring = absolute(visible("Vantor MCP Ring").front());
    const auto content = absolute(window.idText());
    // The ring's centre is the spot: the window's top-left corner on the root, plus the point.
    EXPECT_NEAR(ring[0] + ring[2] / 2, content[0] + 100, 1) << "ring " << ring[0] << "," << ring[1];
    EXPECT_NEAR(ring[1] + ring[3] / 2, content[1] + 80, 1) << "window " << content[0] << "," << content[1];
}

TEST_F(WaylandSessionE2ETest, WithoutAnXDisplaySaysInOneLineThatItNeedsXWayland) {
    // Its standard error, where it says why.
    const auto result = test_support::runTool({"sh", "-c", R"(exec "$0" 2>&1)", kVantorMCP}, environment(""), 30s);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_TRUE(result.output.starts_with("vantor-mcp: ")) << result.output;
    EXPECT_NE(result.output.find("XWayland"), std::string::npos) << result.output;
    EXPECT_TRUE(home_.programs().empty()) << "nothing should keep running";
}

}  // namespace
