// The real program in the X session, as the user meets it: the welcome window of the first run,
// and the tray panel's Try It, which opens the request panel.

#include "app/bridge/host_client.hpp"
#include "app/tray/menu_model.hpp"
#include "app/host/setting_keys.hpp"
#include "app/ui/menu_row.hpp"
#include "app/ui/connect_section.hpp"
#include "app/ui/footer_view.hpp"
#include "app/ui/menu_view.hpp"
#include "app/ui/running_notice.hpp"
#include "app/ui/welcome_view.hpp"
#include "tests/app/host/host_fixture.hpp"
#include "tests/app/program_fixture.hpp"
#include "tests/app/ui/ui_x11_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"

#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fixed_process_info.hpp"
#include "platform/fake/fixed_random.hpp"
#include "platform/fake/memory_settings.hpp"
#include "platform/ini_settings.hpp"

#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace app::ui::test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;

constexpr const char* kToken = "00112233445566778899aabbccddeeff0011223344556677";

class ProgramUIX11Test : public UIX11Test {
protected:
    void SetUp() override {
        UIX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port_ = app::testing::freePort();
    }

    void TearDown() override {
        home_.endPrograms();
        // The tests after this one count on the session's tray.
        if (trayStopped_) session().startTray();
        UIX11Test::TearDown();
    }

    // firstRunSettings: the port and the token, and nothing about the welcome window.
    void firstRunSettings() {
        platform::IniSettings settings(home_.settingsFile());
        settings.setInt(setting::kPort, port_);
        settings.setString(setting::kToken, kToken);
    }

    bool listening() const {
        try {
            HTTPHostClient({1s, 1s}).probe("http://127.0.0.1:" + std::to_string(port_) + "/mcp");
            return true;
        } catch (const HostUnreachable&) {
            return false;
        }
    }

    // startProgram: the program as the user starts it, once it listens.
    std::unique_ptr<ChildProcess> startProgram() {
        auto program = std::make_unique<ChildProcess>(std::vector<std::string>{test_support::kVantorMCP},
                                                      home_.environment(session().display));
        EXPECT_TRUE(pumpUntil([&] { return listening(); })) << "the program should listen";
        return program;
    }

    // programWindows: the frames of the program's shown windows titled exactly title.
    std::vector<QRect> framesTitled(const QString& title) {
        std::vector<QRect> frames;
        for (const auto id : windowIDs(title)) {
            if (const auto frame = frameOf(id)) frames.push_back(*frame);
        }
        return frames;
    }

    // TrayIcon: the program's icon in the tray: its small window inside the tray's.
    struct TrayIcon {
        std::uint32_t window = 0;
        QRect frame;
    };
    // trayIcon: the icon as the window tree lists it, once the tray has taken it in
    // (0x1a00005 "Vantor MCP": ("vantor-mcp" "vantor-mcp")  22x22+0+0  +1577+977).
    std::optional<TrayIcon> trayIcon() {
        const auto tree = session().run({"xwininfo", "-root", "-tree"}).output;
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            constexpr std::string_view kNameAndClass = R"("Vantor MCP": ("vantor-mcp" "vantor-mcp"))";
            const auto at = line.find(kNameAndClass);
            if (at == std::string::npos) continue;
            unsigned window = 0;
            int width = 0, height = 0, left = 0, top = 0, ignored = 0;
            const auto geometry = line.substr(at + kNameAndClass.size());
            if (std::sscanf(line.c_str(), " %x", &window) != 1 ||
                std::sscanf(geometry.c_str(), " %dx%d+%d+%d +%d+%d", &width, &height, &ignored, &ignored, &left, &top) != 6) {
                continue;
            }
            const auto shown = test_support::shownWindow(x->get(), window);
            if (width <= 48 && height <= 48 && shown && shown->viewable && shown->parent != x->root()) {
                return TrayIcon{window, QRect(left, top, width, height)};
            }
        }
        return std::nullopt;
    }

    // requestPanel: the program's request panel, the large window titled "Vantor MCP".
    std::optional<QRect> requestPanel() {
        const auto id = requestPanelID();
        return id ? frameOf(*id) : std::nullopt;
    }
    std::optional<std::uint32_t> requestPanelID() {
        for (const auto id : windowIDs(QStringLiteral("Vantor MCP"))) {
            if (const auto frame = frameOf(id); frame && frame->width() > 200) return id;
        }
        return std::nullopt;
    }

    // ModelPanel: a panel like the program's, which draws with the same code and fonts as this
    // one, with no window shared and its footer, laid out as if shown (without a window on the
    // screen: its scroll area places the rows only then).
    struct ModelPanel {
        ModelPanel() {
            attachFooter(view, footer);
            view.render();
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.show();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        QPoint centreOf(const QWidget& row) const { return row.mapTo(&view, row.rect().center()); }

        platform::VirtualScheduler main;
        HostStatus host;
        platform::Observed<std::optional<WindowShare::Sharing>> sharing;
        platform::MemorySettings settings;
        platform::FakeClipboard clipboard;
        platform::FixedProcessInfo process;
        platform::FixedRandom random;
        MenuModel model{{main, host, sharing, {}, settings, clipboard, process, random, {},
                         [](auto) { return std::string(); }}};
        MenuView view{model};
        FooterView* footer = new FooterView("1.0", {});
    };

    // tryItRowCentre: where Try It sits in the panel, the connect section in any state.
    static QPoint tryItRowCentre() {
        const ModelPanel panel;
        return panel.centreOf(panel.view.tryItRow());
    }

    // manualSetupRowCentre: where "Manual Setup" sits in the panel.
    static QPoint manualSetupRowCentre() {
        const ModelPanel panel;
        return panel.centreOf(panel.view.connectSection().manualSetupRow());
    }

    // quitRowFromBottom: where "Quit Vantor MCP" sits in the panel, from its bottom-left
    // corner: the last row, whatever the sections above it show.
    static QPoint quitRowFromBottom() {
        const ModelPanel panel;
        const QPoint centre = panel.centreOf(panel.footer->quitRow());
        return {centre.x(), panel.view.height() - centre.y()};
    }

    // openPanelButtonCentre: where "Open Vantor MCP" sits in a notice like the program's.
    QPoint openPanelButtonCentre() {
        RunningNoticeView notice(MenuBarIcon::Place::noRoom, {});
        notice.layout()->invalidate();
        notice.layout()->activate();
        return notice.openPanelButton()->geometry().center();
    }

    // noticeHeight: how tall a notice like the program's is for place.
    static int noticeHeight(MenuBarIcon::Place place) {
        const RunningNoticeView notice(place, {});
        return notice.height();
    }

    // programWindowOfWidth: the program's shown window titled "Vantor MCP" that is width wide:
    // the notice (380), the panel's own window (320) or the request panel.
    std::optional<std::pair<std::uint32_t, QRect>> programWindowOfWidth(int width) {
        for (const auto id : windowIDs(QStringLiteral("Vantor MCP"))) {
            if (const auto frame = frameOf(id); frame && frame->width() == width) return std::pair{id, *frame};
        }
        return std::nullopt;
    }
    std::optional<std::pair<std::uint32_t, QRect>> notice() { return programWindowOfWidth(380); }
    std::optional<std::pair<std::uint32_t, QRect>> panelWindow() { return programWindowOfWidth(MenuView::kWidth); }

    // target: a click at a point of another program's window, which the test found at frame.
    static ClickTarget target(std::uint32_t window, QRect frame, QPoint at) {
        return {window, {double(frame.x()), double(frame.y())}, {double(at.x()), double(at.y())}};
    }

    // welcomeOpenPanelCentre: where "Open Vantor MCP" sits in a welcome window like the
    // program's on a desktop without a tray, shown (and closed again) on this desktop, so that
    // the style has laid it out as the program's.
    QPoint welcomeOpenPanelCentre() {
        HostStatus host;
        platform::MemorySettings settings;
        platform::FakeClipboard clipboard;
        platform::FixedProcessInfo process;
        WelcomeModel model({host, settings, clipboard, process, {}, [] { return MenuBarIcon::Place::noRoom; }});
        WelcomeView view(model);
        view.present();
        EXPECT_TRUE(pumpUntil([&] { return view.isVisible(); }));
        settle();
        const auto& button = view.openPanelButton();
        const QPoint centre = button.mapTo(&view, button.rect().center());
        view.hide();
        EXPECT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Welcome to Vantor MCP")).empty(); }));
        return centre;
    }

    test_support::ProgramHome home_;
    std::uint16_t port_ = 0;
    bool trayStopped_ = false;
};

TEST_F(ProgramUIX11Test, FirstRunOpensTheWelcomeWindowAndALaterStartDoesnt) {
    firstRunSettings();
    auto program = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Welcome to Vantor MCP")).size() == 1; }))
        << "no \"hasSeenWelcome\": the welcome window opens";
    const auto id = windowIDs(QStringLiteral("Welcome to Vantor MCP")).front();
    EXPECT_TRUE(pumpUntil([&] { return activeWindow() == id; })) << "in front and focused";

    askToClose(id);
    ASSERT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Welcome to Vantor MCP")).empty(); }));
    EXPECT_TRUE(pumpUntil([&] { return home_.setting(std::string(setting::kHasSeenWelcome)) == "true"; }));

    home_.endPrograms();
    program = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return trayIcon().has_value(); })) << "the program is up, with its icon";
    // Once it has answered a ping, a guide it opened at its start is a window the server has,
    // shown or waiting for the window manager.
    ASSERT_TRUE(session().answersPing(program->pid())) << "the program should answer a ping";
    EXPECT_EQ(session().run({"xdotool", "search", "--name", "^Welcome to Vantor MCP$"}).output, "")
        << "a later start opens no guide";
}

TEST_F(ProgramUIX11Test, TryItInThePanelOpensTheRequestPanel) {
    home_.configure(port_, kToken);
    const auto program = startProgram();
    std::optional<TrayIcon> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = trayIcon()).has_value(); })) << "the icon is in the tray";

    clickOn([&] { return target(icon->window, icon->frame, icon->frame.center()); }, "the program's tray icon");
    std::vector<std::uint32_t> panels;
    ASSERT_TRUE(pumpUntil([&] { return (panels = windowIDs(QStringLiteral("Vantor MCP Menu"))).size() == 1; }))
        << "a click on the icon opens the panel";
    const auto panel = frameOf(panels.front()).value_or(QRect());
    EXPECT_EQ(panel.width(), MenuView::kWidth);

    clickOn([&] { return target(panels.front(), panel, panel.topLeft() + tryItRowCentre()); }, "Try It in the panel");
    std::optional<QRect> request;
    ASSERT_TRUE(pumpUntil([&] { return (request = requestPanel()).has_value(); }))
        << "Try It asks for a window in the request panel";
    EXPECT_TRUE(framesTitled(QStringLiteral("Vantor MCP Menu")).empty()) << "the panel got out of the way";
    EXPECT_TRUE(session().answersPing(program->pid())) << "the program has painted what it showed";
    saveScreen(request->adjusted(-20, -40, 20, 20), "try-it-request-panel");

    // "Not Now": the test ends without a window; the panel shows no result line then.
    const auto requestID = requestPanelID();
    ASSERT_TRUE(requestID);
    pressKey(*requestID, "Escape");
    EXPECT_TRUE(pumpUntil([&] { return !requestPanel().has_value(); }));
}

// On a desktop without a tray nothing shows the icon: the notice that a second start shows
// opens the panel in a window of its own, whose Quit ends the program.
TEST_F(ProgramUIX11Test, WithoutATrayTheNoticeOpensThePanelAndItsQuitEndsTheProgram) {
    home_.configure(port_, kToken);
    trayStopped_ = true;
    session().stopTray();
    auto program = startProgram();
    EXPECT_EQ(test_support::runTool({test_support::kVantorMCP}, home_.environment(session().display)).exitCode, 0);

    std::optional<std::pair<std::uint32_t, QRect>> shownNotice;
    ASSERT_TRUE(pumpUntil([&] { return (shownNotice = notice()).has_value(); }))
        << "a second start shows the running notice";
    const auto [noticeID, noticeFrame] = *shownNotice;
    clickOn([&] { return target(noticeID, noticeFrame, noticeFrame.topLeft() + openPanelButtonCentre()); },
            "Open Vantor MCP in the notice");

    std::optional<std::pair<std::uint32_t, QRect>> panelShown;
    ASSERT_TRUE(pumpUntil([&] { return (panelShown = panelWindow()).has_value(); }))
        << "Open Vantor MCP shows the panel, in a window titled \"Vantor MCP\"";
    const auto panelID = panelShown->first;
    const auto shown = test_support::shownWindow(x->get(), panelID);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->parent, x->root()) << "an ordinary window, which the window manager frames";
    EXPECT_EQ(shown->width, MenuView::kWidth);
    EXPECT_TRUE(pumpUntil([&] { return activeWindow() == panelID; })) << "in front and focused";
    EXPECT_EQ(notice().value_or(std::pair{0u, QRect()}).first, noticeID) << "the notice stays open";
    ASSERT_TRUE(session().answersPing(program->pid())) << "the program has painted what it showed";
    const QRect panel = frameOf(panelID).value_or(QRect());
    saveScreen(panel.adjusted(-8, -40, 8, 8), "panel-window-without-tray");

    const QPoint quit = quitRowFromBottom();
    clickOn([&] { return target(panelID, panel, {panel.left() + quit.x(), panel.top() + panel.height() - quit.y()}); },
            "Quit Vantor MCP in the panel's window");
    const auto status = program->wait(test_support::kLongWait);
    ASSERT_TRUE(status) << "Quit ends the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Without a tray and past the welcome window, a start showed nothing at all: it shows the running
// notice. A tray that comes up later takes over: the notice says the icon is there now, and
// the first click on the icon opens the panel at it, in place of the panel's window.
TEST_F(ProgramUIX11Test, WithoutATrayTheStartShowsTheNoticeUntilATrayComes) {
    home_.configure(port_, kToken);
    trayStopped_ = true;
    session().stopTray();
    const auto program = startProgram();
    std::optional<std::pair<std::uint32_t, QRect>> shown;
    ASSERT_TRUE(pumpUntil([&] { return (shown = notice()).has_value(); }))
        << "the program's start shows the running notice";
    EXPECT_EQ(shown->second.height(), noticeHeight(MenuBarIcon::Place::noRoom)) << "saying the icon is hidden";
    EXPECT_TRUE(pumpUntil([&] { return activeWindow() == shown->first; })) << "in front and focused";
    ASSERT_TRUE(session().answersPing(program->pid()));
    saveScreen(shown->second.adjusted(-8, -40, 8, 8), "running-notice-at-start");
    const auto [noticeID, noticeFrame] = *shown;
    clickOn([&] { return target(noticeID, noticeFrame, noticeFrame.topLeft() + openPanelButtonCentre()); },
            "Open Vantor MCP in the notice");
    ASSERT_TRUE(pumpUntil([&] { return panelWindow().has_value(); })) << "the panel's window";

    session().startTray();
    trayStopped_ = false;
    std::optional<TrayIcon> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = trayIcon()).has_value(); })) << "the icon goes into the new tray";
    EXPECT_TRUE(pumpUntil([&] {
        const auto now = notice();
        return now && now->second.height() == noticeHeight(MenuBarIcon::Place::visible);
    })) << "the open notice now says where the icon is";

    // Read afresh at each try: the tray lays the icon out in its own time.
    clickOn(
        [&] {
            if (const auto now = trayIcon()) icon = now;
            return target(icon->window, icon->frame, icon->frame.center());
        },
        "the new tray icon");
    EXPECT_TRUE(pumpUntil([&] { return windowIDs(QStringLiteral("Vantor MCP Menu")).size() == 1; }))
        << "the first click on the icon opens the panel at it";
    EXPECT_FALSE(panelWindow().has_value()) << "in place of its window";
}

// On the first start without a tray, the welcome window says the icon is hidden and offers the
// way to the panel that the notice offers.
TEST_F(ProgramUIX11Test, WithoutATrayTheWelcomeWindowOpensThePanel) {
    firstRunSettings();
    trayStopped_ = true;
    session().stopTray();
    const QPoint openPanel = welcomeOpenPanelCentre();
    const auto program = startProgram();
    std::vector<std::uint32_t> welcome;
    ASSERT_TRUE(pumpUntil([&] { return (welcome = windowIDs(QStringLiteral("Welcome to Vantor MCP"))).size() == 1; }));
    const QRect frame = frameOf(welcome.front()).value_or(QRect());
    ASSERT_TRUE(session().answersPing(program->pid()));
    saveScreen(frame.adjusted(-8, -40, 8, 8), "welcome-window-open-panel");
    EXPECT_FALSE(notice().has_value()) << "the guide says it all on the first start";

    clickOn([&] { return target(welcome.front(), frame, frame.topLeft() + openPanel); },
            "Open Vantor MCP in the welcome window");
    std::optional<std::pair<std::uint32_t, QRect>> panel;
    ASSERT_TRUE(pumpUntil([&] { return (panel = panelWindow()).has_value(); }))
        << "Open Vantor MCP shows the panel";
    EXPECT_TRUE(pumpUntil([&] { return activeWindow() == panel->first; })) << "in front and focused";
    EXPECT_EQ(windowIDs(QStringLiteral("Welcome to Vantor MCP")).size(), 1u) << "the guide stays open";
}

// A small screen: 1920x1080 at 200 % (QT_SCALE_FACTOR=2, 960x540 logical pixels) with a 64-px
// panel at its top. The welcome window was 1034 device pixels high there, and 1076 once the
// prompt was copied, Done cut off below the screen: all of it lies in the free area now.
class SmallScreenX11Test : public ProgramUIX11Test {
protected:
    void SetUp() override {
        ProgramUIX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        small_ = test_support::XSession::startOwn(
            folder_.path().string(), {.screens = "-screen 0 1920x1080x24", .trayEdge = "top", .trayHeight = 64},
            session().artifactsDir);
        ASSERT_TRUE(small_);
    }

    void TearDown() override {
        home_.endPrograms();
        if (small_) small_->endOwn();
        ProgramUIX11Test::TearDown();
    }

    // clientGeometry: a window's place on the screen, as xwininfo prints it.
    std::optional<QRect> clientGeometry(std::uint32_t window) const {
        const auto info = small_->run({"xwininfo", "-id", std::to_string(window)}).output;
        int x = 0, y = 0, width = 0, height = 0;
        const auto field = [&info](const std::string& name, int& value) {
            const auto at = info.find(name);
            return at != std::string::npos && std::sscanf(info.c_str() + at + name.size(), " %d", &value) == 1;
        };
        if (!field("Absolute upper-left X:", x) || !field("Absolute upper-left Y:", y) || !field("Width:", width) ||
            !field("Height:", height)) {
            return std::nullopt;
        }
        return QRect(x, y, width, height);
    }

    // framedGeometry: the window with the window manager's frame around it (_NET_FRAME_EXTENTS).
    std::optional<QRect> framedGeometry(std::uint32_t window) const {
        const auto client = clientGeometry(window);
        if (!client) return std::nullopt;
        const auto extents =
            small_->run({"xprop", "-id", std::to_string(window), "_NET_FRAME_EXTENTS"}).output;
        int left = 0, right = 0, top = 0, bottom = 0;
        const auto equals = extents.find('=');
        if (equals == std::string::npos ||
            std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
            return std::nullopt;
        }
        return client->adjusted(-left, -top, right, bottom);
    }

    // workArea: the first desktop's free area, as the window manager says (_NET_WORKAREA).
    std::optional<QRect> workArea() const {
        const auto text = small_->run({"xprop", "-root", "_NET_WORKAREA"}).output;
        int x = 0, y = 0, width = 0, height = 0;
        const auto equals = text.find('=');
        if (equals == std::string::npos ||
            std::sscanf(text.c_str() + equals + 1, " %d, %d, %d, %d", &x, &y, &width, &height) != 4) {
            return std::nullopt;
        }
        return QRect(x, y, width, height);
    }

    test_support::TemporaryFolder folder_;
    std::optional<test_support::XSession> small_;
};

TEST_F(SmallScreenX11Test, TheWelcomeWindowAtTwiceTheScaleLiesInTheFreeArea) {
    firstRunSettings();
    const QPoint manualSetup = manualSetupRowCentre();
    auto environment = home_.environment(small_->display);
    environment.push_back("QT_SCALE_FACTOR=2");
    ChildProcess program({test_support::kVantorMCP}, environment);
    std::vector<std::uint32_t> welcome;
    ASSERT_TRUE(test_support::eventually(
        [&] { return (welcome = small_->visibleWindowsTitled("Welcome to Vantor MCP")).size() == 1; }))
        << "the first run opens the welcome window";
    const auto id = welcome.front();
    const auto area = workArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->top(), 64) << "below the panel";
    ASSERT_TRUE(small_->answersPing(program.pid()));
    // Where the window manager framed it, once it is in front and focused.
    ASSERT_TRUE(test_support::eventually([&] {
        const auto active = small_->run({"xdotool", "getactivewindow"}).output;
        return active.find(std::to_string(id)) == 0;
    })) << "in front and focused";
    std::optional<QRect> frame;
    ASSERT_TRUE(test_support::eventually([&] { return (frame = framedGeometry(id)).has_value(); }));
    EXPECT_TRUE(area->contains(*frame)) << "framed at " << frame->x() << "," << frame->y() << " " << frame->width()
                                        << "x" << frame->height() << " in the free area " << area->y() << "+"
                                        << area->height();
    small_->saveScreen("welcome-window-200-percent");

    // Copy Prompt (Tab from Done, the focused button, then Space): the waiting line comes.
    small_->runChecked({"xdotool", "key", "Tab", "space"});
    ASSERT_TRUE(small_->answersPing(program.pid()));
    ASSERT_TRUE(test_support::eventually([&] { return (frame = framedGeometry(id)).has_value(); }));
    EXPECT_TRUE(area->contains(*frame)) << "after Copy Prompt, framed at " << frame->x() << "," << frame->y() << " "
                                        << frame->width() << "x" << frame->height();
    small_->saveScreen("welcome-window-200-percent-copied");

    // Done is in sight below the steps (32 pixels high, 28 above the window's bottom edge, at
    // twice the scale): a click on it closes the guide.
    const auto client = clientGeometry(id);
    ASSERT_TRUE(client);
    const QPoint done(client->center().x(), client->bottom() - 2 * (28 + 16));
    small_->runChecked(
        {"xdotool", "mousemove", std::to_string(done.x()), std::to_string(done.y()), "click", "1"});
    EXPECT_TRUE(test_support::eventually([&] { return small_->visibleWindowsTitled("Welcome to Vantor MCP").empty(); }))
        << "the click on Done closed the guide";

    // The tray panel hangs from the icon in the top panel and stays in the free area too.
    std::optional<QRect> icon;
    std::string tree;
    ASSERT_TRUE(test_support::eventually([&] {
        // The icon's window as the tree lists it: 0x1a00005 "Vantor MCP": ("vantor-mcp" "vantor-mcp")
        // 44x44+0+0  +1848+10.
        tree = small_->run({"xwininfo", "-root", "-tree"}).output;
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            constexpr std::string_view kNameAndClass = R"("Vantor MCP": ("vantor-mcp" "vantor-mcp"))";
            const auto at = line.find(kNameAndClass);
            unsigned window = 0;
            int width = 0, height = 0, left = 0, top = 0, ignored = 0;
            if (at == std::string::npos || std::sscanf(line.c_str(), " %x", &window) != 1 ||
                std::sscanf(line.c_str() + at + kNameAndClass.size(), " %dx%d+%d+%d +%d+%d", &width, &height, &ignored,
                            &ignored, &left, &top) != 6) {
                continue;
            }
            if (window != 0 && width <= 96 && height > 1 && top < 64) {
                icon = QRect(left, top, width, height);
                return true;
            }
        }
        return false;
    })) << "the icon is in the tray: " << tree;
    small_->runChecked({"xdotool", "mousemove", std::to_string(icon->center().x()), std::to_string(icon->center().y()),
                          "click", "1"});
    std::vector<std::uint32_t> panel;
    ASSERT_TRUE(test_support::eventually(
        [&] { return (panel = small_->visibleWindowsTitled("Vantor MCP Menu")).size() == 1; }))
        << "a click on the icon opens the panel";
    const auto panelFrame = clientGeometry(panel.front());
    ASSERT_TRUE(panelFrame);
    EXPECT_TRUE(area->contains(*panelFrame)) << "the panel at " << panelFrame->x() << "," << panelFrame->y() << " "
                                             << panelFrame->width() << "x" << panelFrame->height();
    small_->saveScreen("tray-panel-200-percent");

    // Manual Setup opened: the panel grows, and stays in the free area (what wouldn't fit would
    // scroll).
    const QPoint row = panelFrame->topLeft() + 2 * manualSetup;
    small_->runChecked({"xdotool", "mousemove", std::to_string(row.x()), std::to_string(row.y()), "click", "1"});
    std::optional<QRect> grown;
    ASSERT_TRUE(test_support::eventually([&] {
        grown = clientGeometry(panel.front());
        return grown && grown->height() > panelFrame->height();
    })) << "Manual Setup opens";
    ASSERT_TRUE(small_->answersPing(program.pid()));
    grown = clientGeometry(panel.front());
    ASSERT_TRUE(grown);
    EXPECT_TRUE(area->contains(*grown)) << "the panel at " << grown->x() << "," << grown->y() << " " << grown->width()
                                        << "x" << grown->height();
    small_->saveScreen("tray-panel-200-percent-manual-setup");
}

}  // namespace
}  // namespace app::ui::test
