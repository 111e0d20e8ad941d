#include "app/ui/about_dialog.hpp"

#include "app/tray/footer.hpp"
#include "app/tray/support_mail.hpp"
#include "app/ui/menu_style.hpp"

#include "platform/close_on_exec.hpp"

#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace app::ui {

namespace {

constexpr int kWidth = 300;

// The name that tells the desktop's openers among an owner's children.
constexpr auto kOpenerName = "desktopOpener";

// One centred paragraph of the credits, linked when href isn't empty. A link takes the theme's
// link colour, so that it reads as one.
QString paragraph(const QString& text, const QString& href, const QPalette& palette, bool last) {
    const QString style =
        QStringLiteral("color:%1; text-decoration:none;").arg(secondaryColour(palette).name(QColor::HexArgb));
    const QString linkStyle =
        QStringLiteral("color:%1; text-decoration:none;").arg(palette.color(QPalette::Link).name(QColor::HexArgb));
    const QString body = href.isEmpty() ? text.toHtmlEscaped()
                                        : QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                                              .arg(href.toHtmlEscaped(), linkStyle, text.toHtmlEscaped());
    return QStringLiteral("<p align=\"center\" style=\"margin:0 0 %1px 0; %2\">%3</p>")
        .arg(last ? 0 : 6)
        .arg(style, body);
}

}  // namespace

AboutDialog::AboutDialog(Dependencies dependencies, QWidget* parent)
    : QDialog(parent), dependencies_(std::move(dependencies)) {
    setWindowTitle(qText(footer::kAbout));
    setWindowFlags(fixedWindowFlags());
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);

    auto* icon = new QLabel(this);
    icon->setPixmap(appIconPixmap(64, devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = textLabel(QStringLiteral("Vantor MCP"), uiFont(14, QFont::Bold), primaryColour(palette()), false, this);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    if (!dependencies_.version.empty()) {
        auto* version = textLabel(QStringLiteral("Version %1").arg(qText(dependencies_.version)), uiFont(11),
                                  secondaryColour(palette()), false, this);
        layout->addWidget(version, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(8);

    credits_ = new QLabel(this);
    credits_->setTextFormat(Qt::RichText);
    credits_->setWordWrap(true);
    credits_->setFont(uiFont(11));
    credits_->setAlignment(Qt::AlignHCenter);
    credits_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(credits_, &QLabel::linkActivated, this,
            [this](const QString& link) { openLink(QUrl(link, QUrl::StrictMode)); });
    layout->addWidget(credits_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addSpacing(8);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

AboutDialog::~AboutDialog() {
    forgetOpeners(*this);
}

void AboutDialog::openLink(const QUrl& link) {
    if (!dependencies_.openURL) return;
    // The desktop's opener answers later: the dialog stays usable meanwhile.
    dependencies_.openURL(link, [this, link](bool opened) {
        if (!opened && link.scheme() == QStringLiteral("mailto")) showNoMailProgram();
    });
}

void AboutDialog::showNoMailProgram() {
    if (!noMail_) {
        noMail_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Vantor MCP"), qText(noMailProgramText()),
                                  QMessageBox::Ok, this);
        noMail_->setWindowModality(Qt::WindowModal);
        noMail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Plain, as the program's other buttons: some styles give standard buttons an icon.
        noMail_->button(QMessageBox::Ok)->setIcon(QIcon());
    }
    noMail_->show();
    noMail_->raise();
    noMail_->activateWindow();
}

void AboutDialog::present() {
    const QPalette colours = palette();
    credits_->setText(paragraph(qText(kSupportAddress), qText(dependencies_.supportMail()), colours, false) +
                      paragraph(qText(kWebsiteName), qText(kWebsite), colours, false) +
                      paragraph(qText(footer::kPrivacyNote), QString(), colours, true));
    // One fixed size, so that the window manager offers neither resizing nor maximising.
    fitHeightToContent(*this);
    if (!placed_) {
        placed_ = true;
        centreOnScreen(*this);
    }
    show();
    raise();
    activateWindow();
}

void openWithDesktop(const QUrl& link, std::function<void(bool opened)> done, QObject& owner) {
    auto* opener = new QProcess(&owner);
    opener->setObjectName(QLatin1String(kOpenerName));
    auto* deadline = new QTimer(opener);
    deadline->setSingleShot(true);
    // Whichever comes first answers: the opener's end, its failure to start, or the deadline.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto tell = [answer](bool opened) {
        if (auto once = std::exchange(*answer, nullptr)) once(opened);
    };
    QObject::connect(opener, &QProcess::finished, opener, [opener, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        // Any other error ends in finished.
        if (error != QProcess::FailedToStart) return;
        tell(false);
        opener->deleteLater();
    });
    QObject::connect(deadline, &QTimer::timeout, opener, [tell] { tell(true); });
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({link.toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Every descriptor above the standard streams is closed on exec, whatever the program or a
    // library in it opened without that flag. Qt's own pipe that reports a failed exec is
    // close-on-exec already, so it still works.
    opener->setChildProcessModifier(platform::closeOnExecAllButStandardStreams);
    deadline->start(kOpenerDeadline);
    opener->start();
}

void forgetOpeners(QObject& owner) {
    const auto openers = owner.findChildren<QProcess*>(QLatin1String(kOpenerName), Qt::FindDirectChildrenOnly);
    for (auto* opener : openers) {
        // Its finished, sent as it is destroyed, and its deadline would reach the owner's done.
        QObject::disconnect(opener, nullptr, nullptr, nullptr);
        for (auto* deadline : opener->findChildren<QTimer*>()) QObject::disconnect(deadline, nullptr, nullptr, nullptr);
        if (opener->state() != QProcess::NotRunning) {
            opener->kill();
            opener->waitForFinished(1000);
        }
        delete opener;
    }
}

}  // namespace app::ui
