#include "app/ui/tray_panel.hpp"

#include "app/tray/panel_placement.hpp"
#include "app/ui/menu_style.hpp"

#include "platform/qt/qt_dialog_keys.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <optional>

namespace app::ui {

namespace {

// How long open() waits, at most, for Qt to let go of the focus of the panel that just closed.
constexpr std::chrono::milliseconds kFocusWait{500};

// The popup's name for the X server: no window manager shows it, and tests find the panel by it.
// The window that stands in for the popup where no tray is has the program's name as its title.
const QString kPopupTitle = QStringLiteral("Vantor MCP Menu");
const QString kWindowTitle = QStringLiteral("Vantor MCP");

platform::Rect toRect(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

}  // namespace

TrayPanel::TrayPanel(MenuModel& model, QObject* parent)
    : QObject(parent), model_(model), view_(std::make_unique<MenuView>(model)) {
    view_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    view_->setWindowTitle(kPopupTitle);
    // The press that closes the popup isn't passed on: a click on the icon then only closes it.
    view_->setAttribute(Qt::WA_NoMouseReplay);
    view_->installEventFilter(this);
    focusWait_ = new QTimer(this);
    focusWait_->setSingleShot(true);
    connect(focusWait_, &QTimer::timeout, this, &TrayPanel::showNow);
    // Return presses the row that has the focus; Escape closes the panel.
    platform::useDialogKeys(*view_, nullptr, nullptr);
}

TrayPanel::~TrayPanel() {
    view_->removeEventFilter(this);
}

void TrayPanel::attach(QSystemTrayIcon& icon) {
    icon_ = &icon;
    connect(&icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Qt tells of a press that comes soon after the one before, at the same place (the one
        // that closed the panel, say), as a double click, and may tell of it as a click as well.
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
        if (secondClickAtIcon()) {
            openFromIcon();
        } else {
            toggle();
        }
    });
}

bool TrayPanel::secondClickAtIcon() {
    const bool second = lastIconPress_.isValid() &&
                        lastIconPress_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    lastIconPress_.start();
    return second;
}

void TrayPanel::openFromIcon() {
    if ((isOpen() && view_->windowType() == Qt::Popup) || focusWait_->isActive()) return;
    open();
}

void TrayPanel::toggle() {
    // The panel's window, shown where no tray was, gives way to the popup at the icon: a click
    // on an icon that a tray shows since opens the panel there.
    if ((isOpen() && view_->windowType() == Qt::Popup) || focusWait_->isActive()) {
        close();
        return;
    }
    open();
}

void TrayPanel::open() {
    if (view_->windowType() != Qt::Popup) {
        view_->hide();
        view_->setWindowFlags(popupFlags_);
        view_->setWindowTitle(kPopupTitle);
    }
    if (focusWait_->isActive()) return;
    // The X server takes the focus from the closed panel at once, but Qt waits a little for
    // another of the program's windows to get it before it calls the program inactive and
    // closes its popups. Shown before that, the panel would close again at once.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (!view_->isVisible() && focus != nullptr && focus == view_->windowHandle()) {
        focusReleased_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
            disconnect(focusReleased_);
            // After Qt has closed the popups, which it does as it tells of the change.
            focusWait_->start(0);
        });
        focusWait_->start(kFocusWait);
        return;
    }
    showNow();
}

void TrayPanel::showNow() {
    disconnect(focusReleased_);
    model_.refresh();
    view_->render();
    place();
    // The panel itself takes the keys at first, as a menu opened by a click marks no row: Tab or
    // Down then reaches the first row.
    view_->setFocus(Qt::PopupFocusReason);
    view_->show();
    view_->raise();
    view_->activateWindow();
}

void TrayPanel::openInWindow() {
    focusWait_->stop();
    disconnect(focusReleased_);
    if (view_->windowType() == Qt::Popup) {
        view_->hide();
        popupFlags_ = view_->windowFlags();
        view_->setWindowFlags(fixedWindowFlags());
        view_->setWindowTitle(kWindowTitle);
    }
    model_.refresh();
    view_->render();
    if (!view_->isVisible()) centreOnScreen(*view_);
    view_->setFocus(Qt::ActiveWindowFocusReason);
    view_->show();
    view_->raise();
    view_->activateWindow();
}

void TrayPanel::close() {
    focusWait_->stop();
    disconnect(focusReleased_);
    view_->hide();
}

bool TrayPanel::isOpen() const {
    return view_->isVisible();
}

void TrayPanel::place() {
    std::optional<platform::Rect> iconFrame;
    QScreen* screen = nullptr;
    if (icon_ && !icon_->geometry().isEmpty()) {
        const QRect geometry = icon_->geometry();
        iconFrame = toRect(geometry);
        screen = QGuiApplication::screenAt(geometry.center());
    }
    if (screen == nullptr) screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const auto origin =
        trayPanelOrigin(iconFrame, view_->width(), view_->height(), toRect(screen->availableGeometry()));
    view_->move(int(origin.x), int(origin.y));
}

bool TrayPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.get() && view_->windowType() == Qt::Popup && icon_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The popup holds the pointer: a press on the icon comes here and closes it, unless it
        // is the second of a double click on the icon, which leaves the panel open.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (icon_->geometry().contains(at) && secondClickAtIcon()) return true;
    }
    if (watched == view_.get()) {
        // A panel that grows or shrinks while open stays at the icon and on the screen.
        if (event->type() == QEvent::Resize && view_->isVisible() && view_->windowType() == Qt::Popup) place();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app::ui
