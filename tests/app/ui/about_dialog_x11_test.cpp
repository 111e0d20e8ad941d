#include "app/ui/about_dialog.hpp"

#include "tests/app/ui/ui_x11_fixture.hpp"
#include "tests/support/temporary_folder.hpp"

#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace app::ui::test {
namespace {

using namespace std::chrono_literals;

using AboutDialogX11Test = UIX11Test;

// Links drawn like the text around them read as text: they take the theme's link colour.
TEST_F(AboutDialogX11Test, LinksTakeTheLinkColour) {
    AboutDialog about({"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); },
                       [](const QUrl&, std::function<void(bool)> done) { done(true); }});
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
    AboutDialog about({"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); },
                       [](const QUrl&, std::function<void(bool)> done) { done(true); }});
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
        AboutDialog about({"1.4.2", [&] { return c.link.toStdString(); },
                           [&](const QUrl& url, std::function<void(bool)> done) {
                               opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
                               done(c.opened);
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

// On an ordinary desktop xdg-open starts, finds no mail program and exits 3: the link's failure
// is known from the opener's end, as it comes, and the message says where to write. One that
// opens the link (exit 0), or still runs past the deadline (the mail program it started is
// open), says nothing.
TEST_F(AboutDialogX11Test, TheDesktopOpenerThatFindsNoMailProgramShowsTheAddress) {
    test_support::TemporaryFolder bin;
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()) + ":" + path);
    const struct {
        const char* name;
        const char* opener;
        bool says;
    } kCases[] = {
        {"no method available (exit 3)", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
         true},
        {"opened (exit 0)", "#!/bin/sh\nexit 0\n", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto script = bin.path() / "xdg-open";
        {
            std::ofstream file(script);
            file << c.opener;
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const QString link = QStringLiteral("mailto:support@vantormcp.app?subject=Vantor%20MCP");
        AboutDialog about({"1.4.2", [&] { return link.toStdString(); },
                           [&](const QUrl& url, std::function<void(bool)> done) {
                               openWithDesktop(url, std::move(done), about);
                           }});
        about.present();
        ASSERT_TRUE(pumpUntil([&] { return about.isVisible(); }));
        Q_EMIT about.credits().linkActivated(link);
        EXPECT_TRUE(about.isVisible()) << "the dialog doesn't wait for the opener";
        if (!c.says) {
            // Once the opener has ended and been heard, no message came.
            ASSERT_TRUE(pumpUntil([&] { return about.findChildren<QProcess*>().empty(); }));
            settle();
            EXPECT_EQ(about.noMailProgram(), nullptr);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return about.noMailProgram() != nullptr && about.noMailProgram()->isVisible(); }));
        EXPECT_EQ(about.noMailProgram()->text().toStdString(),
                  "No mail program is set up on this computer to write the message. Write to support@vantormcp.app.");
    }
}

// The opener may run as long as the mail program it started (xdg-open waits for it): the
// dialog destroyed meanwhile, at quit, used to hear the opener's end from inside its own
// destructor and show its message on a dialog half gone.
TEST_F(AboutDialogX11Test, ADialogDestroyedWhileItsOpenerRunsHearsNothing) {
    test_support::TemporaryFolder bin;
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()) + ":" + path);
    const auto script = bin.path() / "xdg-open";
    const auto started = bin.path() / "started";
    {
        std::ofstream file(script);
        file << "#!/bin/sh\necho started >\"" << started.string() << "\"\nexec sleep 30\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    int told = 0;
    AboutDialog* about = nullptr;
    about = new AboutDialog({"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); },
                                   [&](const QUrl& url, std::function<void(bool)> done) {
                                       openWithDesktop(
                                           url,
                                           [&told, done = std::move(done)](bool opened) {
                                               ++told;
                                               done(opened);
                                           },
                                           *about);
                                   }});
    about->present();
    ASSERT_TRUE(pumpUntil([&] { return about->isVisible(); }));
    Q_EMIT about->credits().linkActivated(QStringLiteral("mailto:support@vantormcp.app"));
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(started); })) << "the opener should run";
    delete about;
    settle();
    EXPECT_EQ(told, 0) << "done was called once the dialog's destruction had begun";
}

// What the opener starts (a browser, a mail program) outlives it and the program: it used to
// inherit the program's descriptors, its port among them, and a standard error that was a pipe
// the opener's QProcess read, so that its first error line after the opener ended killed it.
TEST_F(AboutDialogX11Test, TheOpenerGetsNullStandardStreamsAndNothingElse) {
    test_support::TemporaryFolder bin;
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()) + ":" + path);
    const auto folder = bin.path().string();
    {
        std::ofstream file(bin.path() / "xdg-open");
        // The background part stands for the program xdg-open started: it writes to standard
        // error once the opener has ended and the dialog has heard so.
        file << "#!/bin/sh\n"
                "ls -l /proc/self/fd >'" << folder << "/fds'\n"
                "out=$(readlink /proc/$$/fd/1)\n"
                "echo \"$out\" >'" << folder << "/stdout'\n"
                "(\n"
                "  i=0; while [ ! -e '" << folder << "/go' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                "  echo 'a line on standard error' >&2\n"
                "  echo wrote >'" << folder << "/wrote'\n"
                ") &\n"
                "exit 0\n";
    }
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    // A descriptor of the program's made without close-on-exec, as a library may make one.
    const int held = ::open((bin.path() / "held").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    const auto closeHeld = qScopeGuard([&] { ::close(held); });

    AboutDialog about({"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); },
                       [&](const QUrl& url, std::function<void(bool)> done) {
                           openWithDesktop(url, std::move(done), about);
                       }});
    about.present();
    ASSERT_TRUE(pumpUntil([&] { return about.isVisible(); }));
    Q_EMIT about.credits().linkActivated(QStringLiteral("https://vantormcp.app/"));
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(bin.path() / "fds") && about.findChildren<QProcess*>().empty(); }))
        << "the opener should run and end";
    std::ofstream(bin.path() / "go") << "go\n";
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(bin.path() / "wrote"); }))
        << "what the opener started should live on after writing to standard error";

    // ls lists its own descriptors: its folder's handle is its own, standard output the file.
    std::ifstream listing(bin.path() / "fds");
    std::map<int, std::string> open;
    for (std::string line; std::getline(listing, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const auto name = line.rfind(' ', arrow - 1);
        const std::string target = line.substr(arrow + 4);
        if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;
        open[std::stoi(line.substr(name + 1, arrow - name - 1))] = target;
    }
    EXPECT_EQ(open, (std::map<int, std::string>{{0, "/dev/null"}, {1, folder + "/fds"}, {2, "/dev/null"}}));
    std::ifstream standardOutput(bin.path() / "stdout");
    std::string output;
    std::getline(standardOutput, output);
    EXPECT_EQ(output, "/dev/null");
}

// A desktop with no opener at all: the same message.
TEST_F(AboutDialogX11Test, NoDesktopOpenerShowsTheAddress) {
    test_support::TemporaryFolder empty;
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
    AboutDialog about({"1.4.2", [] { return std::string("mailto:support@vantormcp.app"); },
                       [&](const QUrl& url, std::function<void(bool)> done) {
                           openWithDesktop(url, std::move(done), about);
                       }});
    about.present();
    ASSERT_TRUE(pumpUntil([&] { return about.isVisible(); }));
    Q_EMIT about.credits().linkActivated(QStringLiteral("mailto:support@vantormcp.app"));
    EXPECT_TRUE(pumpUntil([&] { return about.noMailProgram() != nullptr && about.noMailProgram()->isVisible(); }));
}

}  // namespace
}  // namespace app::ui::test
