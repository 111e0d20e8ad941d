#include "app/ui/tray_panel.hpp"

#include "app/host/setting_keys.hpp"
#include "app/tray/setup_prompt.hpp"
#include "app/ui/connect_section.hpp"
#include "app/ui/menu_row.hpp"
#include "app/ui/menu_style.hpp"
#include "app/ui/short_time.hpp"
#include "tests/app/ui/ui_x11_fixture.hpp"

#include "platform/fake/fixed_process_info.hpp"
#include "platform/fake/fixed_random.hpp"
#include "platform/fake/memory_settings.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "platform/qt/qt_scheduler.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::ui::test {
namespace {

using namespace std::chrono_literals;

// The panel as the program makes it, hanging from a real tray icon in the session's tray.
class TrayPanelX11Test : public UIX11Test {
protected:
    void SetUp() override {
        UIX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "the session's tray should be up";
        host.apply({.generation = 1, .state = ListenerReport::State::ready});
    }

    void TearDown() override {
        panel.reset();
        icon.reset();
        model.reset();
        UIX11Test::TearDown();
    }

    // start: the model, the panel and the icon, with the settings as the test left them.
    void start() {
        model = std::make_unique<MenuModel>(MenuModel::Dependencies{
            main, host, sharing, [this] { sharing.set(std::nullopt); }, settings, clipboard, process, random,
            [this]() -> platform::Task<bool> {
                ++tryRuns;
                co_return true;
            },
            shortLocalTime});
        panel = std::make_unique<TrayPanel>(*model);
        icon = std::make_unique<QSystemTrayIcon>(
            QIcon(symbolPixmap(QStringLiteral("MenuBarIcon"), QSizeF(22, 22), Qt::black, 1)));
        panel->attach(*icon);
        icon->show();
        ASSERT_NO_FATAL_FAILURE(waitUntilInTray(*icon));
    }

    void openByClickingTheIcon() {
        clickIcon(*icon);
        ASSERT_TRUE(pumpUntil([&] { return panel->isOpen(); })) << "a click on the icon opens the panel";
        ASSERT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Vantor MCP Menu")).size() == 1; }));
    }

    // openAndFocused: the panel is shown and has the program's focus, so that nothing Qt still
    // had to do about an earlier focus can close it.
    bool openAndFocused() const {
        return panel->isOpen() && QGuiApplication::focusWindow() == panel->view().windowHandle();
    }

    // closedForTheServer: waits until the X server has taken the closed panel down, and with it
    // the pointer's grab, which would take the next click.
    void closedForTheServer() {
        ASSERT_TRUE(pumpUntil([&] { return !panel->isOpen(); }));
        ASSERT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Vantor MCP Menu")).empty(); }))
            << "the X server still shows the closed panel";
    }

    // pastDoubleClickTime: waits until a click on the icon no longer makes a double click with
    // the one before.
    void pastDoubleClickTime() {
        pump(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50));
    }

    // clickIconTwice: two clicks on the icon, gap apart, while this process turns its event
    // loop, as a user's do.
    void clickIconTwice(int gap) {
        const QPoint at = icon->geometry().center();
        auto clicks = std::async(std::launch::async, [&] {
            return session().run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                                  "--repeat", "2", "--delay", std::to_string(gap), "1"});
        });
        ASSERT_TRUE(pumpUntil([&] { return clicks.wait_for(0s) == std::future_status::ready; }));
        EXPECT_EQ(clicks.get().exitCode, 0);
    }

    QRect panelFrame() {
        const auto ids = windowIDs(QStringLiteral("Vantor MCP Menu"));
        if (ids.size() != 1) return {};
        return frameOf(ids.front()).value_or(QRect());
    }

    ConnectSection& connect() { return panel->view().connectSection(); }

    void shareFiveMinutesWithClaude() {
        sharing.set(WindowShare::Sharing{.window = {.id = 1, .pid = 2, .app = "Editor", .title = "Notes"},
                                         .until = main.now() + 300s,
                                         .grant = platform::ShareGrant::fiveMinutes,
                                         .client = "Claude"});
    }

    platform::QtScheduler main;
    HostStatus host;
    platform::Observed<std::optional<WindowShare::Sharing>> sharing;
    platform::MemorySettings settings;
    platform::QtClipboard clipboard;
    platform::FixedProcessInfo process{"/usr/bin/vantor-mcp"};
    platform::FixedRandom random;
    int tryRuns = 0;
    std::unique_ptr<MenuModel> model;
    std::unique_ptr<TrayPanel> panel;
    std::unique_ptr<QSystemTrayIcon> icon;
};

TEST_F(TrayPanelX11Test, ClickingTheTrayIconOpensAndClosesThePanel) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    const QRect frame = panelFrame();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(frame.width(), 320);
    EXPECT_TRUE(work.contains(frame)) << "the panel stays on the screen's free area";
    // The session's tray sits at the bottom of the screen: the panel stands above the icon.
    EXPECT_LE(frame.bottom(), icon->geometry().top());
    EXPECT_EQ(panel->view().statusLabel().text(), "Ready for your AI");
    EXPECT_TRUE(connect().promptRow().isVisible()) << "a fresh installation shows Connect Your AI open";
    saveScreen(frame.adjusted(-8, -8, 8, 8), "menu-panel-expanded");

    // A click that comes sooner would be the second of a double click, which opens the panel.
    pastDoubleClickTime();
    clickIcon(*icon);
    ASSERT_TRUE(pumpUntil([&] { return !panel->isOpen(); })) << "a click on the icon closes the open panel";
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(panel->isOpen()) << "the same click doesn't open it again";

    // The next click opens it, however soon it comes.
    ASSERT_NO_FATAL_FAILURE(closedForTheServer());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    pressKey(panel->view(), "Escape");
    EXPECT_TRUE(pumpUntil([&] { return !panel->isOpen(); }));
}

// Two quick clicks on the icon of the open panel: the first closes it, the second opens it
// again; neither is taken for the other.
TEST_F(TrayPanelX11Test, QuickClicksOnTheIconEachCount) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    ASSERT_TRUE(pumpUntil([&] { return openAndFocused(); }));
    pastDoubleClickTime();
    ASSERT_NO_FATAL_FAILURE(clickIconTwice(150));
    EXPECT_TRUE(pumpUntil([&] { return openAndFocused(); })) << "the second click opens the panel again";
}

// A double click on the icon of the closed panel used to open it and close it again: a double
// click opens it, however its clicks are spaced within the double-click time.
TEST_F(TrayPanelX11Test, ADoubleClickOnTheIconOpensThePanel) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const int gap : {120, 250}) {
        SCOPED_TRACE(std::to_string(gap) + " ms between the clicks");
        ASSERT_NO_FATAL_FAILURE(clickIconTwice(gap));
        ASSERT_TRUE(pumpUntil([&] { return openAndFocused(); })) << "the double click opens the panel";
        pastDoubleClickTime();
        settle();
        EXPECT_TRUE(openAndFocused()) << "and it stays open";
        // A single click after a pause still closes it.
        clickIcon(*icon);
        ASSERT_TRUE(pumpUntil([&] { return !panel->isOpen(); })) << "a later click closes it";
        ASSERT_NO_FATAL_FAILURE(closedForTheServer());
        pastDoubleClickTime();
    }
}

// A double click so quick that its second press reaches the icon before the panel that the first
// one opened holds the pointer: Qt's tray icon tells of that press as a double click (or, from
// some trays, as a click). The panel stays open. The presses are played as the icon reports
// them, in one turn of the event loop, so that they are as quick under any load.
TEST_F(TrayPanelX11Test, ADoubleClickWhoseSecondPressReachesTheIconLeavesThePanelOpen) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto second : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger}) {
        SCOPED_TRACE(second == QSystemTrayIcon::DoubleClick ? "told as a double click" : "told as a click");
        emit icon->activated(QSystemTrayIcon::Trigger);
        emit icon->activated(second);
        ASSERT_TRUE(pumpUntil([&] { return openAndFocused(); })) << "the double click opens the panel";
        pastDoubleClickTime();
        settle();
        EXPECT_TRUE(openAndFocused()) << "and it stays open";
        panel->close();
        ASSERT_NO_FATAL_FAILURE(closedForTheServer());
        pastDoubleClickTime();
    }
}

// Right after it closed, the panel waits for Qt to let go of its focus before it shows again:
// shown at once, Qt would close it. A click during that wait (the user changed their mind)
// closes it for good.
TEST_F(TrayPanelX11Test, AClickWhileThePanelWaitsForItsFocusKeepsItClosed) {
    ASSERT_NO_FATAL_FAILURE(start());
    panel->toggle();
    ASSERT_TRUE(pumpUntil([&] { return openAndFocused(); }));
    panel->toggle();
    panel->toggle();
    EXPECT_FALSE(panel->isOpen()) << "Qt still counts the closed panel as focused: the panel waits";
    panel->toggle();
    pump(1s);
    EXPECT_FALSE(panel->isOpen()) << "the click during the wait closed it";

    // Without that wait's reason, a click opens it at once.
    ASSERT_TRUE(pumpUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    panel->toggle();
    EXPECT_TRUE(panel->isOpen()) << "nothing to wait for";
    EXPECT_TRUE(pumpUntil([&] { return openAndFocused(); }));
}

// Opened soon after it closed, the panel stays open: Qt, which still counts the closed panel as
// the focused window for a moment, closes every popup when it lets go of it.
TEST_F(TrayPanelX11Test, OpenedSoonAfterItClosedThePanelStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(start());
    panel->toggle();
    ASSERT_TRUE(pumpUntil([&] { return openAndFocused(); }));
    for (const int after : {0, 25, 50, 75, 90, 100, 110, 125, 150, 200}) {
        SCOPED_TRACE("opened " + std::to_string(after) + " ms after it closed");
        panel->toggle();
        ASSERT_FALSE(panel->isOpen());
        pump(std::chrono::milliseconds(after));
        panel->toggle();
        ASSERT_TRUE(pumpUntil([&] { return openAndFocused(); })) << "the panel should open, focused";
    }
}

TEST_F(TrayPanelX11Test, CollapsedOnceAClientHasConnected) {
    settings.setBool(setting::kHasConnectedClient, true);
    host.lastClient().set("Claude Code");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    EXPECT_EQ(panel->view().statusLabel().text(), "Connected: Claude Code");
    EXPECT_FALSE(connect().promptRow().isVisible());
    saveScreen(panelFrame().adjusted(-8, -8, 8, 8), "menu-panel-collapsed");

    clickAt(connect().header());
    ASSERT_TRUE(pumpUntil([&] { return connect().promptRow().isVisible(); }));
    EXPECT_EQ(settings.getString(setting::kConnectSection), "open");
    EXPECT_TRUE(panelFrame().height() > 0 &&
                QGuiApplication::primaryScreen()->availableGeometry().contains(panelFrame()))
        << "the taller panel still fits the screen";
}

TEST_F(TrayPanelX11Test, CopySetupPromptPutsThePromptOnTheClipboard) {
    settings.setString(setting::kToken, std::string(48, 'e'));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    auto& row = connect().promptRow();
    ASSERT_EQ(row.title(), "Copy Setup Prompt");
    clickAt(row);
    ASSERT_TRUE(pumpUntil([&] { return row.title() == "Copied"; }));
    const auto text = pasted();
    EXPECT_EQ(text, setupPrompt(process, settings));
    EXPECT_EQ(text.find(std::string(48, 'e')), std::string::npos) << "the prompt never holds the token";
}

TEST_F(TrayPanelX11Test, ManualSetupCopiesTheSettingsOfThePickedApp) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    clickAt(connect().manualSetupRow());
    auto& picker = connect().clientPicker();
    ASSERT_TRUE(pumpUntil([&] { return picker.isVisible(); }));

    clickAt(picker);
    auto* list = picker.view();
    ASSERT_TRUE(pumpUntil([&] { return list->isVisible(); })) << "the app list opens";
    const int vsCode = picker.findText(QStringLiteral("VS Code"));
    ASSERT_GE(vsCode, 0);
    const QRect item = list->visualRect(picker.model()->index(vsCode, 0));
    clickAt(*list->viewport(), item.center());
    ASSERT_TRUE(pumpUntil([&] { return model->client() == ClientSetup::vsCode; }));
    EXPECT_TRUE(panel->isOpen()) << "picking an app keeps the panel open";
    EXPECT_EQ(settings.getString(setting::kConnectClient), "vsCode");
    settle();
    saveScreen(panelFrame().adjusted(-8, -8, 8, 8), "menu-panel-manual-setup");

    auto& copy = connect().settingsRow();
    clickAt(copy);
    ASSERT_TRUE(pumpUntil([&] { return copy.title() == "Copied"; }));
    EXPECT_EQ(pasted(), "{\n"
                        "  \"servers\" : {\n"
                        "    \"vantor-mcp\" : {\n"
                        "      \"args\" : [\n"
                        "        \"--stdio\"\n"
                        "      ],\n"
                        "      \"command\" : \"/usr/bin/vantor-mcp\",\n"
                        "      \"type\" : \"stdio\"\n"
                        "    }\n"
                        "  }\n"
                        "}");
}

TEST_F(TrayPanelX11Test, SharingSectionStopsTheShareAndRunsTryIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    shareFiveMinutesWithClaude();
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    auto& stop = panel->view().stopSharingRow();
    ASSERT_TRUE(stop.isVisible());
    ASSERT_TRUE(stop.subtitle());
    EXPECT_TRUE(stop.subtitle()->startsWith("Claude until ")) << stop.subtitle()->toStdString();
    EXPECT_FALSE(panel->view().noShareLabel().isVisible());

    clickAt(stop);
    ASSERT_TRUE(pumpUntil([&] { return panel->view().noShareLabel().isVisible(); }));
    EXPECT_FALSE(stop.isVisible());

    clickAt(panel->view().tryItRow());
    ASSERT_TRUE(pumpUntil([&] { return tryRuns == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return !panel->isOpen(); })) << "the panel gets out of the picker's way";
    ASSERT_NO_FATAL_FAILURE(closedForTheServer());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    EXPECT_EQ(panel->view().tryItRow().subtitle(), QStringLiteral("It works. The picture was thrown away."));
}

// Where no tray shows the icon, the panel opens as an ordinary window of the desktop until the
// user closes it; a click on the icon makes it the popup at the icon again.
TEST_F(TrayPanelX11Test, OpensInAWindowOfItsOwnAndThenAsThePopupAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    panel->openInWindow();
    std::vector<std::uint32_t> ids;
    // Titled with the program's name alone (Qt adds it to a title that lacks it).
    ASSERT_TRUE(pumpUntil([&] { return (ids = windowIDs(QStringLiteral("Vantor MCP"))).size() == 1; }));
    const auto window = ids.front();
    EXPECT_TRUE(pumpUntil([&] { return activeWindow() == window; })) << "in front and focused";
    const auto framed = test_support::shownWindow(x->get(), window);
    ASSERT_TRUE(framed);
    EXPECT_NE(framed->parent, x->root()) << "the window manager frames it";
    EXPECT_EQ(framed->width, MenuView::kWidth);
    EXPECT_TRUE(panel->view().tryItRow().isVisible());
    settle();
    session().expectOnlyClose(window, "the panel's window");
    saveScreen(frameOf(window).value_or(QRect()).adjusted(-8, -40, 8, 8), "menu-panel-window");

    // A tray that shows the icon since: the first click on it opens the panel at the icon.
    clickIcon(*icon);
    ASSERT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Vantor MCP Menu")).size() == 1; }))
        << "the click opens the popup";
    EXPECT_TRUE(pumpUntil([&] { return openAndFocused(); }));
    EXPECT_TRUE(windowIDs(QStringLiteral("Vantor MCP")).empty()) << "in place of the window";
    pressKey(panel->view(), "Escape");
    ASSERT_NO_FATAL_FAILURE(closedForTheServer());
    pastDoubleClickTime();
    panel->openInWindow();
    ASSERT_TRUE(pumpUntil([&] { return (ids = windowIDs(QStringLiteral("Vantor MCP"))).size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return activeWindow() == ids.front(); }));

    askToClose(ids.front());
    ASSERT_TRUE(pumpUntil([&] { return !panel->isOpen(); })) << "its close button closes it";
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    const auto popup = windowIDs(QStringLiteral("Vantor MCP Menu"));
    ASSERT_EQ(popup.size(), 1u);
    const auto unframed = test_support::shownWindow(x->get(), popup.front());
    ASSERT_TRUE(unframed);
    EXPECT_EQ(unframed->parent, x->root()) << "the popup, which no window manager frames";
    EXPECT_LE(panelFrame().bottom(), icon->geometry().top()) << "hanging from the icon";
}

// Under LANG=C.UTF-8 the locale's short time format carries seconds: the share's end is read
// in hours and minutes all the same.
TEST_F(TrayPanelX11Test, TheSharesEndShowsNoSecondsInTheCLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    ASSERT_NO_FATAL_FAILURE(start());
    shareFiveMinutesWithClaude();
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    auto& stop = panel->view().stopSharingRow();
    ASSERT_TRUE(stop.subtitle());
    const QString line = *stop.subtitle();
    QLocale::setDefault(saved);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Claude until \d\d:\d\d$)")).match(line).hasMatch())
        << line.toStdString();
    EXPECT_EQ(test_support::clippedLabels(panel->view()), std::vector<std::string>{});
    saveScreen(panelFrame().adjusted(-8, -8, 8, 8), "menu-panel-sharing-c-locale");
}

// Without a mouse the panel works as a menu: the arrows and Tab move through its rows, Return or
// Space activates the focused one, and Down on the list of apps moves on instead of changing it.
TEST_F(TrayPanelX11Test, WithoutAMouseTheKeysMoveThroughTheRowsAsInAMenu) {
    start();
    openByClickingTheIcon();
    auto& view = panel->view();
    EXPECT_EQ(QApplication::focusWidget(), &view) << "opened by a click, no row is marked";

    ASSERT_TRUE(moveFocusTo(view.tryItRow(), "Down")) << "Down reaches the first row";
    ASSERT_TRUE(moveFocusTo(connect().manualSetupRow(), "Down"));
    const bool manualShown = model->showManualSetup();
    pressKey("Return");
    ASSERT_TRUE(pumpUntil([&] { return model->showManualSetup() != manualShown; })) << "Return activates the row";
    if (!model->showManualSetup()) {
        pressKey("space");
        ASSERT_TRUE(pumpUntil([&] { return model->showManualSetup(); })) << "Space activates it too";
    }

    const auto client = model->client();
    auto& picker = connect().clientPicker();
    ASSERT_TRUE(pumpUntil([&] { return picker.isVisible(); }));
    ASSERT_TRUE(moveFocusTo(picker, "Tab")) << "Tab reaches the rows and the list alike";
    pressKey("Down");
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == &connect().settingsRow(); }))
        << "Down moves on to the next row";
    EXPECT_EQ(model->client(), client) << "and leaves the chosen app as it was";
    pressKey("Up");
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == &picker; }));
    EXPECT_EQ(model->client(), client);
    saveScreen(panelFrame().adjusted(-8, -8, 8, 8), "menu-panel-keyboard");

    ASSERT_TRUE(moveFocusTo(connect().settingsRow(), "Down"));
    pressKey("Return");
    EXPECT_TRUE(pumpUntil([&] { return connect().settingsRow().title() == "Copied"; }));
    EXPECT_TRUE(panel->isOpen());
}

// The list of apps by keyboard, as a Qt or GTK combo box works: Return or Space opens the closed
// list; in the open one Return picks the marked app and closes it, and Escape closes only the
// list. Either way the list stays closed, with the focus on it, in the panel that stays open.
TEST_F(TrayPanelX11Test, TheListOfAppsOpensPicksAndClosesByKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    clickAt(connect().manualSetupRow());
    auto& picker = connect().clientPicker();
    ASSERT_TRUE(pumpUntil([&] { return picker.isVisible(); }));
    ASSERT_TRUE(moveFocusTo(picker, "Tab"));
    const auto* list = picker.view();
    const auto listOpen = [&] { return list->isVisible(); };
    const auto clients = ClientSetup::allCases();

    for (const char* opener : {"Return", "space"}) {
        SCOPED_TRACE(opener);
        const int before = int(model->client().value());
        pressKey(opener);
        ASSERT_TRUE(pumpUntil(listOpen)) << "the key opens the closed list";
        pressKey("Down");
        ASSERT_TRUE(pumpUntil([&] { return list->currentIndex().row() == before + 1; }));
        pressKey("Return");
        ASSERT_TRUE(pumpUntil([&] { return model->client() == clients[std::size_t(before + 1)]; }))
            << "Return picks the marked app";
        ASSERT_TRUE(pumpUntil([&] { return !listOpen(); })) << "and closes the list";
        settle();
        EXPECT_FALSE(listOpen()) << "the same press doesn't open it again";
        EXPECT_TRUE(panel->isOpen());
        EXPECT_EQ(QApplication::focusWidget(), &picker) << "the focus stays on the list";
    }

    const auto picked = model->client();
    pressKey("Return");
    ASSERT_TRUE(pumpUntil(listOpen));
    pressKey("Down");
    ASSERT_TRUE(pumpUntil([&] { return list->currentIndex().row() == int(picked.value()) + 1; }));
    pressKey("Escape");
    ASSERT_TRUE(pumpUntil([&] { return !listOpen(); })) << "Escape closes the list";
    settle();
    EXPECT_TRUE(panel->isOpen()) << "and only the list";
    EXPECT_EQ(model->client(), picked) << "picking nothing";
    EXPECT_EQ(QApplication::focusWidget(), &picker);

    pressKey("Escape");
    EXPECT_TRUE(pumpUntil([&] { return !panel->isOpen(); })) << "on the closed list Escape closes the panel";
}

// A key held down repeats many times a second; in the list of apps it acts once, as the press
// it is: Return opens the closed list and its repeats neither pick nor close it, Return in the
// open list picks and closes it and its repeats don't open it again, and Escape closes the list
// and its repeats leave the panel open.
TEST_F(TrayPanelX11Test, AHeldKeyActsOnceInTheListOfApps) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openByClickingTheIcon());
    clickAt(connect().manualSetupRow());
    auto& picker = connect().clientPicker();
    ASSERT_TRUE(pumpUntil([&] { return picker.isVisible(); }));
    ASSERT_TRUE(moveFocusTo(picker, "Tab"));
    const auto* list = picker.view();
    const auto listOpen = [&] { return list->isVisible(); };
    const auto clients = ClientSetup::allCases();
    const auto picked = model->client();

    // hold: presses key, waits until it has repeated a few times (or closed the panel), and
    // lets it go.
    const auto hold = [&](const char* key, int qtKey, const std::function<bool()>& acted) {
        test_support::KeyCount presses(qtKey);
        const test_support::KeyUp releasedAtTheEnd{session(), key};
        session().runChecked({"xdotool", "keydown", key});
        ASSERT_TRUE(pumpUntil(acted)) << key << " acts on its press";
        ASSERT_TRUE(pumpUntil([&] { return presses.presses() >= 5 || !panel->isOpen(); }))
            << key << " held repeats; presses: " << presses.presses();
        session().runChecked({"xdotool", "keyup", key});
        settle();
    };

    ASSERT_NO_FATAL_FAILURE(hold("Return", Qt::Key_Return, listOpen));
    EXPECT_TRUE(listOpen()) << "Return held on the closed list opens it, and its repeats don't close it";
    EXPECT_EQ(model->client(), picked) << "nor pick in it";

    ASSERT_NO_FATAL_FAILURE(hold("Escape", Qt::Key_Escape, [&] { return !listOpen(); }));
    EXPECT_FALSE(listOpen());
    EXPECT_TRUE(panel->isOpen()) << "Escape held in the open list closes only the list";

    pressKey("Return");
    ASSERT_TRUE(pumpUntil(listOpen));
    pressKey("Down");
    const auto next = clients[std::size_t(picked.value()) + 1];
    ASSERT_TRUE(pumpUntil([&] { return list->currentIndex().row() == int(next.value()); }));
    ASSERT_NO_FATAL_FAILURE(hold("Return", Qt::Key_Return, [&] { return !listOpen() && model->client() == next; }));
    EXPECT_FALSE(listOpen()) << "Return held in the open list picks and closes it; its repeats don't open it again";
    EXPECT_EQ(model->client(), next);
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), &picker);
}

}  // namespace
}  // namespace app::ui::test
