#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

class QLabel;

namespace app::ui {

// AboutDialog: "About Vantor MCP": the program's icon, name and version, and centred credits:
// the support address, linked to a support e-mail with the diagnostics of the moment; the web
// site; and what the AI can and can't do. Made once and kept; each present() takes a fresh
// snapshot of the diagnostics. When no mail program takes the support e-mail (as the opener
// tells, later), a short message says so and gives the address. Its frame offers only to close it.
//
// Main thread only.
class AboutDialog final : public QDialog {
public:
    struct Dependencies {
        std::string version;
        // The support e-mail link as it would be sent now.
        std::function<std::string()> supportMail;
        // Opens a link in the user's mail program or browser, and tells done, later, whether
        // something took it (openWithDesktop).
        std::function<void(const QUrl&, std::function<void(bool opened)> done)> openURL;
    };

    explicit AboutDialog(Dependencies dependencies, QWidget* parent = nullptr);
    // Ends the openers it still owns without an answer: nothing of the dialog runs once its
    // destruction has begun.
    ~AboutDialog() override;

    // present: builds the credits anew, then shows the dialog in front, focused.
    void present();

    QLabel& credits() const { return *credits_; }
    // noMailProgram: the message that no mail program took the e-mail, once it was shown.
    QMessageBox* noMailProgram() const { return noMail_; }

private:
    void openLink(const QUrl& link);
    void showNoMailProgram();

    Dependencies dependencies_;
    QLabel* credits_ = nullptr;
    QPointer<QMessageBox> noMail_;
    bool placed_ = false;
};

// kOpenerDeadline: how long openWithDesktop waits for the desktop's opener to fail.
inline constexpr std::chrono::milliseconds kOpenerDeadline{10'000};

// openWithDesktop: hands link to the desktop's opener (xdg-open, found on PATH) without waiting
// for it, and calls done once, on the main thread: false when the opener can't be started or
// ends with a failure (no program takes that kind of link: status 3), true when it ends with 0
// or still runs after kOpenerDeadline (it then waits for the program it started, which took the
// link). The opener belongs to owner: done is never called once owner is gone, nor once
// forgetOpeners(owner) ran (owner's destructor calls it: a QObject's children outlive the
// destructor's body). The opener gets /dev/null for its standard streams and no other
// descriptor of the program's, so that what it starts neither dies writing to a pipe nobody
// reads nor holds the program's sockets. Main thread.
void openWithDesktop(const QUrl& link, std::function<void(bool opened)> done, QObject& owner);

// forgetOpeners: the openers that owner holds tell nobody anything any more; each is ended
// (the program it started, if any, runs on). Main thread.
void forgetOpeners(QObject& owner);

}  // namespace app::ui
