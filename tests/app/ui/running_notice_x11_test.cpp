#include "app/ui/running_notice.hpp"

#include "tests/app/ui/ui_x11_fixture.hpp"

#include <QPushButton>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace app::ui::test
