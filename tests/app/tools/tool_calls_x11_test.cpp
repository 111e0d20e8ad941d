#include "app/tools/tool_calls.hpp"

#include "tests/app/looking/window_share_x11.hpp"

#include "app/common/host_status.hpp"
#include "app/looking/looking.hpp"
#include "app/looking/request_panel.hpp"

#include "mcp/json/json.hpp"

#include "platform/fake/fake_request_panels.hpp"
#include "platform/x11/x11_activation.hpp"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using test_support::TestWindow;

// statusTexts: the texts the status box shows, none while it is hidden.
std::vector<std::string> statusTexts() {
    std::vector<std::string> texts;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() != "Vantor MCP Status" || !widget->isVisible()) continue;
        for (const auto* label : widget->findChildren<QLabel*>()) {
            if (label->isVisibleTo(widget) && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
        }
    }
    return texts;
}

// ToolCallsX11Test: the agent's tools as the program wires them over a real window share, with
// the ring overlays and the status box on the X session; no look here needs the request panel.
class ToolCallsX11Test : public WindowShareX11Test {
protected:
    void SetUp() override {
        WindowShareX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        activation.emplace(session().display);
        requests.emplace(panels, *main);
        looking.emplace(*share, *requests,
                        Looking::Guidance{*main, *deviceWindowList, *activation, *pointer, *status, getpid(),
                                          [this] { return screens->pixelSpace(); }});
        tools.emplace(ToolCalls::Services{*main, host, *status, *share, *pointer, *looking});
    }

    void TearDown() override {
        if (share) share->stop();
        tools.reset();
        looking.reset();
        requests.reset();
        activation.reset();
        WindowShareX11Test::TearDown();
    }

    // call: a tools/call of Claude's, awaited.
    std::shared_ptr<Outcome<std::vector<mcp::Tool::Content>>> call(const std::string& name, std::string_view arguments) {
        auto outcome = run(tools->callTool(name, *mcp::parseJSON(arguments).objectValue(), "Claude", {}));
        EXPECT_TRUE(pumpUntil([&] { return outcome->done; })) << name << " should answer";
        return outcome;
    }

    platform::FakeRequestPanels panels;
    HostStatus host;
    std::optional<platform::X11Activation> activation;
    std::optional<RequestPanel> requests;
    std::optional<Looking> looking;
    std::optional<ToolCalls> tools;
};

// During a five-minute share the box tells the user the agent is at work and offers Stop
// Sharing; a point refused for its arguments is not the agent at work on something else: the
// box stays as it was, and so does its Stop Sharing, while the share goes on.
TEST_F(ToolCallsX11Test, APointRefusedForItsArgumentsLeavesTheShareStatusBox) {
    const TestWindow target(session(), {.title = "Point Target 5", .bounds = {200, 150, 400, 300}});
    const auto picked = pickByTyping("Target 5");
    ASSERT_TRUE(picked);
    auto shared = run(share->share(*picked, platform::ShareGrant::fiveMinutes, "Claude"));
    ASSERT_TRUE(pumpUntil([&] { return shared->done; }));
    ASSERT_FALSE(shared->error) << shared->errorText();

    const auto looked = call("look", R"({"reason":"To find the export button."})");
    ASSERT_TRUE(looked->value) << looked->errorText();
    EXPECT_TRUE(panels.shown().empty()) << "the share answered the look";
    ASSERT_TRUE(pumpUntil([&] { return findButton("Vantor MCP Status", "Stop Sharing") != nullptr; }))
        << "the box tells the user that the agent is at work";
    settle();
    const auto before = statusTexts();
    ASSERT_NE(std::find(before.begin(), before.end(), "Claude is looking…"), before.end());

    const struct {
        std::string name, arguments;
    } kRefused[] = {
        {"a spot text over 200 characters", R"({"x":10,"y":20,"text":")" + std::string(201, 'x') + R"("})"},
        {"a spot outside the picture", R"({"x":401,"y":20})"},
        {"no spot", R"({"label":"Export"})"},
    };
    for (const auto& c : kRefused) {
        const auto refused = call("point", c.arguments);
        EXPECT_TRUE(refused->error) << c.name;
        settle();
        EXPECT_EQ(statusTexts(), before) << c.name << ": the box stays as it was";
        EXPECT_NE(findButton("Vantor MCP Status", "Stop Sharing"), nullptr) << c.name;
        EXPECT_TRUE(share->sharing().get()) << c.name << ": the share goes on";
    }

    // And its Stop Sharing still answers the user.
    const auto* stop = findButton("Vantor MCP Status", "Stop Sharing");
    ASSERT_NE(stop, nullptr);
    clickAt(*stop);
    EXPECT_TRUE(pumpUntil([&] { return stops == 1; }));
}

}  // namespace
}  // namespace app::test
