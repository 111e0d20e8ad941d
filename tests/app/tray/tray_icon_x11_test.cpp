/*
 * Runs a real TrayIcon in an X session and checks it as the server shows it. iconArea finds the
 * icon's window through xwininfo and xcb, orangePixels counts orange pixels in a screenshot of
 * that area, and pump drives Qt's event loop so the tray can embed and repaint. SetUp makes a
 * single QApplication for the process, on the session's display, before any test builds a
 * TrayIcon. Every check polls with eventually, since the tray host embeds and repaints on its own
 * schedule.
 */
#include "app/tray/tray_icon.hpp"

#include "tests/support/x11/shown_windows.hpp"
#include "tests/support/x11/x_session.hpp"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>

namespace app {
namespace {

using namespace std::chrono_literals;

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

class TrayIconX11Test : public test_support::XTest {
protected:
    void SetUp() override {
        XTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Only one QApplication may exist per process, so the first test makes it and later tests
        // reuse it. DISPLAY and QT_QPA_PLATFORM must be set before construction, as Qt reads them
        // then.
        if (QCoreApplication::instance() == nullptr) {
            ::setenv("DISPLAY", session().display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            // QApplication keeps references to argc and argv, so they are static and outlive
            // SetUp. The name is the one iconArea's pattern looks for in the window tree.
            static int argc = 1;
            static char name[] = "app_tray_icon_x11_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            // The second test expects the tooltip over the icon to read this same name.
            QApplication::setApplicationDisplayName(QStringLiteral("Vantor MCP"));
        }
    }

    // Processes Qt events in slices of at most 10 ms until the time is up, so the tray's embed and
    // repaint messages get handled between checks.
    void pump(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Where the tray shows our icon: the window the tray host took in (Qt maps it only then),
    // on the screen; none before.
    std::optional<Area> iconArea() {
        // The tree lists each window with its class in parentheses; the pattern captures the hex
        // id of every window whose class starts with this program's name.
        const auto tree = session().runChecked({"xwininfo", "-root", "-tree"});
        static const std::regex kLine(R"re((0x[0-9a-f]+) [^\n]*\("app_tray_icon_x11_test" )re");
        xcb_connection_t* connection = xcb_connect(session().display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        std::optional<Area> found;
        for (std::sregex_iterator match(tree.begin(), tree.end(), kLine), end; match != end && !found; ++match) {
            const auto window = static_cast<xcb_window_t>(std::stoul((*match)[1], nullptr, 16));
            const auto shown = test_support::shownWindow(connection, window);
            // A window counts only if it is viewable, parented somewhere other than the root, and
            // at most 48×48, which rules out the program's windows sitting directly on the root.
            if (shown && shown->viewable && shown->parent != root && shown->width <= 48 && shown->height <= 48) {
                found = Area{shown->x, shown->y, shown->width, shown->height};
            }
        }
        // A fresh connection is opened on every poll and closed before returning.
        xcb_disconnect(connection);
        return found;
    }

    // How many of the area's pixels, on the screen, have the sharing icon's orange.
    int orangePixels(const Area& area, const std::string& name) {
        // saveScreen returns the file it wrote, which QImage loads; the file stays behind for a
        // failure message to point at.
        const QImage screen(QString::fromStdString(session().saveScreen(name)));
        int count = 0;
        for (int y = area.y; y < area.y + area.height; ++y) {
            for (int x = area.x; x < area.x + area.width; ++x) {
                const QColor c = screen.pixelColor(x, y);
                // Orange means red above 220, green between 130 and 190, and blue under 60; for
                // example 240, 160, 30 counts.
                if (c.red() > 220 && c.green() > 130 && c.green() < 190 && c.blue() < 60) ++count;
            }
        }
        return count;
    }
};

TEST_F(TrayIconX11Test, ShowsWhetherAWindowIsShared) {
    TrayIcon tray;
    std::optional<Area> area;
    // The icon has no area until the tray host embeds it, so each poll pumps events before
    // looking.
    ASSERT_TRUE(test_support::eventually([&] {
        pump(50ms);
        return (area = iconArea()).has_value();
    })) << "the tray host should embed the icon";

    // The tray repaints the icon in its own time: each look waits for the picture it expects.
    const auto shows = [&](const std::string& what, const std::string& name, const std::function<bool(int)>& expected) {
        int orange = 0;
        const bool shown = test_support::eventually([&] {
            pump(50ms);
            return expected(orange = orangePixels(*area, name));
        });
        EXPECT_TRUE(shown) << what << ": the icon has " << orange << " orange pixels (the screen is in " << name
                           << ".png)";
    };
    shows("nothing shared", "tray_icon", [](int orange) { return orange == 0; });

    tray.setSharing(true);
    // Sharing must paint more than 20 orange pixels; before and after, none at all.
    shows("a window is shared", "tray_icon_sharing", [](int orange) { return orange > 20; });

    tray.setSharing(false);
    shows("sharing ended", "tray_icon_shared_no_more", [](int orange) { return orange == 0; });
}

// Without a tooltip nothing told whose icon it was.
TEST_F(TrayIconX11Test, PointingAtTheIconNamesTheProgram) {
    TrayIcon tray;
    std::optional<Area> area;
    ASSERT_TRUE(test_support::eventually([&] {
        pump(50ms);
        return (area = iconArea()).has_value();
    })) << "the tray host should embed the icon";

    // Puts the pointer on the icon's centre to raise its tooltip.
    session().runChecked({"xdotool", "mousemove", "--screen", "0", std::to_string(area->x + area->width / 2),
                          std::to_string(area->y + area->height / 2)});
    QString tip;
    const bool shown = test_support::eventually(
        [&] {
            pump(50ms);
            // Qt shows a tooltip as a top-level QLabel of class QTipLabel, so the text is read
            // from a visible one.
            for (auto* widget : QApplication::topLevelWidgets()) {
                const auto* label = qobject_cast<QLabel*>(widget);
                if (label != nullptr && widget->inherits("QTipLabel") && widget->isVisible()) tip = label->text();
            }
            return !tip.isEmpty();
        });
    EXPECT_TRUE(shown) << "no tooltip came over the icon";
    EXPECT_EQ(tip.toStdString(), "Vantor MCP");
    // Moves the pointer off the icon, to 1599, 0.
    session().runChecked({"xdotool", "mousemove", "--screen", "0", "1599", "0"});
}

}  // namespace
}  // namespace app
