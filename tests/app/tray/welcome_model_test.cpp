/*
 * Tests WelcomeModel, the state behind the welcome guide, against fakes: a virtual scheduler,
 * in-memory settings, a fake clipboard, a fixed process path, and TryRuns for the trial runs. The
 * model takes them as one Dependencies list. Two entries may be left off: a function giving the
 * tray's current place, and one that starts a watch on tray changes and returns a Subscription.
 * Observers subscribe for a change call, and the tests count those calls to see which actions
 * announce themselves.
 */
#include "app/tray/welcome_model.hpp"

#include "app/host/setting_keys.hpp"
#include "app/tray/running_notice_model.hpp"
#include "app/tray/setup_prompt.hpp"
#include "tests/app/looking/try_runs.hpp"

#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fixed_process_info.hpp"
#include "platform/fake/memory_settings.hpp"
#include "platform/fake/virtual_scheduler.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {
namespace {

// model is declared last, so every member it is built from is constructed before it.
class WelcomeModelTest : public testing::Test {
protected:
    platform::VirtualScheduler main;
    HostStatus host;
    platform::MemorySettings settings;
    platform::FakeClipboard clipboard;
    platform::FixedProcessInfo process{"/usr/bin/vantor-mcp"};
    test::TryRuns runs{main};
    // Built without a place function, so its tray note assumes there is a tray.
    WelcomeModel model{{host, settings, clipboard, process, [this] { return runs.run(); }}};
};

TEST_F(WelcomeModelTest, TheTrayNoteSaysWhatTheRunningNoticeSaysWithoutATray) {
    EXPECT_EQ(model.trayNote().sentence, "Vantor MCP lives in your system tray.") << "no place known: in a tray";
    EXPECT_EQ(model.trayNote().tip, std::nullopt);

    auto place = MenuBarIcon::Place::noRoom;
    // The place is read through the lambda on every trayNote call, so changing place below changes
    // the note without a new model.
    WelcomeModel placed{{host, settings, clipboard, process, [this] { return runs.run(); }, [&] { return place; }}};
    EXPECT_EQ(placed.trayNote().sentence, RunningNoticeText::kNoRoom);
    EXPECT_EQ(placed.trayNote().tip, RunningNoticeText::kTip);
    EXPECT_EQ(placed.trayNote().panelButton, "Open Vantor MCP") << "the way to the panel, as in the notice";
    place = MenuBarIcon::Place::visible;
    EXPECT_EQ(placed.trayNote().sentence, WelcomeModel::kTrayNote) << "read afresh: a tray came up";
    EXPECT_EQ(placed.trayNote().tip, std::nullopt);
    EXPECT_EQ(placed.trayNote().panelButton, std::nullopt);
}

// The guide may stay open while the tray comes or goes: its window hears of it and reads the
// note again, as long as the model lives.
TEST_F(WelcomeModelTest, TheTrayComingOrGoingIsAChange) {
    auto place = MenuBarIcon::Place::visible;
    std::function<void()> trayChanged;
    bool watching = false;
    // The watch function keeps the model's change callback for the test to fire; ending its
    // Subscription clears watching.
    auto model = std::make_unique<WelcomeModel>(WelcomeModel::Dependencies{
        host, settings, clipboard, process, [this] { return runs.run(); }, [&] { return place; },
        [&](std::function<void()> changed) {
            trayChanged = std::move(changed);
            watching = true;
            return platform::Subscription([&] { watching = false; });
        }});
    ASSERT_TRUE(watching);
    int changes = 0;
    auto subscription = model->subscribe([&] { ++changes; });
    place = MenuBarIcon::Place::noRoom;
    // Fires the callback as a tray change would; the model passes this on to its own subscriber
    // exactly once.
    trayChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model->trayNote().sentence, RunningNoticeText::kNoRoom);
    // The subscriber is ended first; ending the model afterwards must end the tray watch too.
    subscription.reset();
    model.reset();
    EXPECT_FALSE(watching) << "the watch ends with the model";
}

TEST_F(WelcomeModelTest, ClosingRecordsThatTheGuideWasSeen) {
    EXPECT_EQ(settings.getBool(setting::kHasSeenWelcome), std::nullopt);
    // markSeen can be called again: a second call leaves the flag true.
    model.markSeen();
    EXPECT_EQ(settings.getBool(setting::kHasSeenWelcome), true);
    model.markSeen();
    EXPECT_EQ(settings.getBool(setting::kHasSeenWelcome), true);
}

TEST_F(WelcomeModelTest, CopyPromptCopiesThePanelsPromptAndThenWaitsForTheConnection) {
    EXPECT_EQ(model.copyButtonTitle(), "Copy Prompt");
    EXPECT_EQ(model.statusLine(), WelcomeModel::StatusLine::none);
    EXPECT_EQ(model.statusText(), "");
    EXPECT_FALSE(model.connected());

    int changes = 0;
    const auto subscription = model.subscribe([&] { ++changes; });
    // Copying puts exactly setupPrompt's text on the clipboard and announces a single change.
    model.copySetupPrompt();
    EXPECT_EQ(clipboard.text(), setupPrompt(process, settings));
    EXPECT_EQ(model.copyButtonTitle(), "Copied");
    EXPECT_EQ(model.statusLine(), WelcomeModel::StatusLine::waiting);
    EXPECT_EQ(model.statusText(), "Waiting for your AI to connect…");
    EXPECT_EQ(changes, 1);

    // Setting the host's last client announces a change by itself, with no call into the model.
    host.lastClient().set("Claude Code");
    EXPECT_EQ(changes, 2) << "the connection shows as it happens";
    EXPECT_TRUE(model.connected());
    EXPECT_EQ(model.statusLine(), WelcomeModel::StatusLine::connected);
    EXPECT_EQ(model.statusText(), "Connected: Claude Code");

    // Closing and opening again keeps the same model, and "Copied" with it.
    model.markSeen();
    // markSeen does not clear the copied state.
    EXPECT_TRUE(model.copied());
}

TEST_F(WelcomeModelTest, AClientThatConnectedBeforeShowsAtOnce) {
    // No copy has happened here, yet connected follows the host's last client alone.
    host.lastClient().set("Cursor");
    EXPECT_TRUE(model.connected());
    EXPECT_EQ(model.statusText(), "Connected: Cursor");
}

TEST_F(WelcomeModelTest, TryItStartsARunEachTimeAndShowsNoOutcome) {
    int changes = 0;
    const auto subscription = model.subscribe([&] { ++changes; });
    // Each tryIt starts its own run even while one is pending, so two calls leave two answers.
    model.tryIt();
    model.tryIt();
    EXPECT_EQ(runs.answers.size(), 2u);
    runs.answers[0].resolve(true);
    runs.answers[1].resolve(false);
    // Running the scheduler delivers both results; neither success nor failure changes the model
    // or its status line.
    main.runUntilIdle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model.statusLine(), WelcomeModel::StatusLine::none);
}

}  // namespace
}  // namespace app
