#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <string>

class QLabel;

namespace app::ui {

// AboutDialog: "About Vantor MCP": the program's icon, name and version, and centred credits:
// the support address, linked to a support e-mail with the diagnostics of the moment; the web
// site; and what the AI can and can't do. Made once and kept; each present() takes a fresh
// snapshot of the diagnostics. When no mail program takes the support e-mail, a short message
// says so and gives the address.
//
// Main thread only.
class AboutDialog final : public QDialog {
public:
    struct Dependencies {
        std::string version;
        // The support e-mail link as it would be sent now.
        std::function<std::string()> supportMail;
        // Opens a link in the user's mail program or browser; false when nothing could.
        std::function<bool(const QUrl&)> openURL;
    };

    explicit AboutDialog(Dependencies dependencies, QWidget* parent = nullptr);

    // present: builds the credits anew, then shows the dialog in front, focused.
    void present();

    QLabel& credits() const { return *credits_; }
    // noMailProgram: the message that no mail program took the e-mail, once it was shown.
    QMessageBox* noMailProgram() const { return noMail_; }

private:
    void openLink(const QUrl& link);

    Dependencies dependencies_;
    QLabel* credits_ = nullptr;
    QPointer<QMessageBox> noMail_;
    bool placed_ = false;
};

}  // namespace app::ui
