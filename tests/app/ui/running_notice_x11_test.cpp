#include "app/ui/running_notice.hpp"

#include "app/tray/running_notice_model.hpp"
#include "app/ui/menu_style.hpp"
#include "tests/app/ui/ui_x11_fixture.hpp"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace app::ui::test {
namespace {

using namespace std::chrono_literals;

using RunningNoticeLookX11Test = UIX11Test;

// The notice's main step is to close it: a wide, prominent default button, which shares the row
// with "Open Vantor MCP" while the icon is hidden; no text cut, no button beyond the window.
TEST_F(RunningNoticeLookX11Test, DoneIsAWideDefaultButtonAndNoTextIsCut) {
    RunningNotice notice{[] {}};
    constexpr struct {
        const char* name;
        MenuBarIcon::Place place;
        int doneWidth;
    } kCases[] = {
        {"in a tray", MenuBarIcon::Place::visible, 200},
        {"hidden", MenuBarIcon::Place::noRoom, 157},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        notice.show(row.place);
        ASSERT_TRUE(pumpUntil([&] { return notice.window() != nullptr && notice.window()->isVisible(); }));
        settle();
        const auto* shown = notice.window();
        EXPECT_TRUE(shown->doneButton().isDefault());
        EXPECT_EQ(shown->doneButton().width(), row.doneWidth);
        EXPECT_EQ(test_support::clippedLabels(*shown), std::vector<std::string>{});
        session().expectOnlyClose(static_cast<std::uint32_t>(shown->winId()), "the running notice");
        for (const auto* button : shown->findChildren<QPushButton*>()) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_TRUE(shown->rect().contains(button->geometry()));
            EXPECT_LE(button->sizeHint().width(), button->width()) << "its text is whole";
        }
    }
    saveScreen(notice.window()->frameGeometry().adjusted(-4, -4, 4, 4), "running-notice-done");
}

// Escape closes the notice, as it closes the panel and the picker; Return presses Done, which
// has the focus when the notice opens.
TEST_F(RunningNoticeLookX11Test, EscapeClosesTheNoticeAndDoneHasTheFocus) {
    RunningNotice notice{[] {}};
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        notice.show(MenuBarIcon::Place::noRoom);
        ASSERT_TRUE(pumpUntil([&] { return notice.window() != nullptr && notice.window()->isActiveWindow(); }));
        EXPECT_TRUE(notice.window()->doneButton().hasFocus());
        pressKey(key);
        EXPECT_TRUE(pumpUntil([&] { return !notice.window()->isVisible(); }));
    }
}

class RunningNoticeTrayX11Test : public UIX11Test {
protected:
    void TearDown() override {
        // The tests after this one count on the session's tray.
        if (trayStopped) session().startTray();
        UIX11Test::TearDown();
    }
    bool trayStopped = false;
};

// An open notice used to keep saying the icon was hidden after a tray had come up: it says
// where the icon is now, in the same window, as the tray comes and goes.
TEST_F(RunningNoticeTrayX11Test, AnOpenNoticeFollowsTheTray) {
    QSystemTrayIcon icon(QIcon(symbolPixmap(QStringLiteral("MenuBarIcon"), QSizeF(22, 22), Qt::black, 1)));
    icon.show();
    ASSERT_NO_FATAL_FAILURE(waitUntilInTray(icon));
    RunningNotice notice{[] {}, [&icon] { return placeOfIcon(icon); }, watchTray};
    trayStopped = true;
    session().stopTray();
    ASSERT_TRUE(pumpUntil([&] { return placeOfIcon(icon) == MenuBarIcon::Place::noRoom; }));
    notice.show(MenuBarIcon::Place::noRoom);
    ASSERT_TRUE(pumpUntil([&] { return notice.window()->isVisible(); }));
    auto* shown = notice.window();
    ASSERT_NE(shown->openPanelButton(), nullptr);

    session().startTray();
    trayStopped = false;
    ASSERT_TRUE(pumpUntil([&] { return shown->place() == MenuBarIcon::Place::visible; })) << "the tray came";
    EXPECT_EQ(notice.window(), shown) << "the same notice";
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->sentence().text().toStdString(), RunningNoticeText::kVisible);
    EXPECT_EQ(shown->openPanelButton(), nullptr);
    EXPECT_NE(shown->sketch(), nullptr);
    EXPECT_TRUE(shown->sketch()->isVisible());
    const auto buttons = shown->findChildren<QPushButton*>();
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](const QPushButton* b) { return b->isVisible(); }), 1)
        << "Done alone, no \"Open Vantor MCP\" left";
    EXPECT_TRUE(shown->doneButton().isDefault());
    settle();
    EXPECT_EQ(test_support::clippedLabels(*shown), std::vector<std::string>{});

    trayStopped = true;
    session().stopTray();
    ASSERT_TRUE(pumpUntil([&] { return shown->place() == MenuBarIcon::Place::noRoom; })) << "the tray went";
    ASSERT_NE(shown->openPanelButton(), nullptr);
    EXPECT_TRUE(shown->openPanelButton()->isVisible());
    EXPECT_EQ(shown->sentence().text().toStdString(), RunningNoticeText::kNoRoom);
}

}  // namespace
}  // namespace app::ui::test
