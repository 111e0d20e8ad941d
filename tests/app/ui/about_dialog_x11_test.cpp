#include "app/ui/about_dialog.hpp"

#include "tests/app/ui/ui_x11_fixture.hpp"

#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app::ui::test {
namespace {

using namespace std::chrono_literals;

using AboutDialogX11Test = UIX11Test;

// Links drawn like the text around them read as text: they take the theme's link colour.
TEST_F(AboutDialogX11Test, LinksTakeTheLinkColour) {
    AboutDialog about(
        {"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); }, [](const QUrl&) { return true; }});
    about.present();
    ASSERT_TRUE(pumpUntil([&] { return about.isVisible(); }));
    settle();
    const QString credits = about.credits().text();
    const QString linkColour = "color:" + about.palette().color(QPalette::Link).name(QColor::HexArgb);
    EXPECT_EQ(credits.count("<a "), 2) << credits.toStdString();
    EXPECT_EQ(credits.count(linkColour), 2) << "the two links, and not the note: " << credits.toStdString();
    EXPECT_EQ(test_support::clippedLabels(about), std::vector<std::string>{});
    saveScreen(about.frameGeometry().adjusted(-4, -4, 4, 4), "about-dialog-links");
}

// About has one size, whatever its credits: its window offers close alone.
TEST_F(AboutDialogX11Test, OffersOnlyClose) {
    AboutDialog about({"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); }, [](const QUrl&) {
                           return true;
                       }});
    about.present();
    ASSERT_TRUE(pumpUntil([&] { return about.isVisible(); }));
    settle();
    session().expectOnlyClose(static_cast<std::uint32_t>(about.winId()), "About");
    EXPECT_EQ(test_support::clippedLabels(about), std::vector<std::string>{});
}

// The support link used to do nothing at all on a computer without a mail program.
TEST_F(AboutDialogX11Test, ASupportLinkThatNoMailProgramTakesSaysWhereToWrite) {
    const struct {
        const char* name;
        QString link;
        bool opened;
        bool says;
    } kCases[] = {
        {"a mail program takes it", "mailto:support@vantormcp.app?subject=Vantor%20MCP", true, false},
        {"no mail program", "mailto:support@vantormcp.app?subject=Vantor%20MCP", false, true},
        {"no browser takes the web site", "https://vantormcp.app/", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> opened;
        AboutDialog about({"1.4.2", [&] { return c.link.toStdString(); }, [&](const QUrl& url) {
                               opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
                               return c.opened;
                           }});
        about.present();
        ASSERT_TRUE(pumpUntil([&] { return about.isVisible(); }));
        Q_EMIT about.credits().linkActivated(c.link);
        EXPECT_EQ(opened, std::vector<std::string>{c.link.toStdString()});
        if (!c.says) {
            settle();
            EXPECT_EQ(about.noMailProgram(), nullptr);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return about.noMailProgram() != nullptr && about.noMailProgram()->isVisible(); }));
        EXPECT_EQ(about.noMailProgram()->text().toStdString(),
                  "No mail program is set up on this computer to write the message. Write to support@vantormcp.app.");
        EXPECT_TRUE(about.noMailProgram()->button(QMessageBox::Ok)->icon().isNull());
        settle();
        saveScreen(about.noMailProgram()->frameGeometry().adjusted(-4, -4, 4, 4), "about-no-mail-program");
        about.noMailProgram()->close();
    }
}

}  // namespace
}  // namespace app::ui::test
