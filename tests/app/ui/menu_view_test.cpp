#include "app/ui/menu_view.hpp"

#include "app/common/host_status.hpp"
#include "app/looking/window_share.hpp"
#include "app/ui/connect_section.hpp"
#include "app/ui/footer_view.hpp"
#include "app/ui/menu_row.hpp"
#include "tests/support/offscreen_application.hpp"

#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fixed_process_info.hpp"
#include "platform/fake/fixed_random.hpp"
#include "platform/fake/memory_settings.hpp"
#include "platform/fake/virtual_scheduler.hpp"
#include "platform/observed.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace app::ui::test {
namespace {

// The panel as the program fills it (the footer at its end), with every section open, on a
// screen too short for it: Qt's offscreen screen of 800 × 800 at three times the scale, 267
// logical pixels high.
class MenuViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Read once, when the application is made.
        setenv("QT_SCALE_FACTOR", "3", 1);
        test_support::offscreenApplication();
    }

    void layOut() {
        view.render();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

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
};

// What doesn't fit the screen's free area scrolls: the panel stays within it, however much the
// open sections need.
TEST_F(MenuViewTest, OnAScreenTooShortForItsContentThePanelStaysOnItAndScrolls) {
    const auto* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    ASSERT_EQ(area.height(), 267) << "Qt runs at the scale the test is about";

    attachFooter(view, new FooterView("1.0", {}));
    sharing.set(WindowShare::Sharing{.window = {.id = 1, .pid = 2, .app = "Editor", .title = "Notes"},
                                     .until = main.now() + std::chrono::seconds(300),
                                     .grant = platform::ShareGrant::fiveMinutes,
                                     .client = "Claude"});
    if (!model.showManualSetup()) model.toggleManualSetup();
    layOut();

    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    const int needed = scroll->widget()->sizeHint().height();
    ASSERT_GT(needed, area.height()) << "the content is taller than the screen, as the test means it to be";
    EXPECT_GT(view.height(), 0);
    EXPECT_LE(view.height(), area.height()) << "the panel fits the screen's free area";
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "the rest scrolls";
    EXPECT_TRUE(view.connectSection().manualSetupRow().isVisibleTo(&view));
}

}  // namespace
}  // namespace app::ui::test
