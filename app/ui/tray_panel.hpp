#pragma once

#include "app/tray/menu_model.hpp"
#include "app/ui/menu_view.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;
class QTimer;

namespace app::ui {

// TrayPanel: the panel that drops from the tray icon: a frameless popup holding the MenuView,
// placed at the icon (above it when the tray is at the bottom of the screen) and kept inside
// the screen's free area. Clicking the icon opens it and, while it is open, closes it; a double
// click on the icon opens it (and leaves it open); a click anywhere else, or Escape, closes it. Without a mouse it works as a menu: Tab and the
// arrow keys move through its rows, Return or Space activates the one that has the focus.
//
// Main thread only. Keeps a reference to the model, which must outlive it.
class TrayPanel final : public QObject {
public:
    explicit TrayPanel(MenuModel& model, QObject* parent = nullptr);
    ~TrayPanel() override;

    // attach: clicks on icon open and close the panel, which hangs from the icon from now on; a
    // second click within the double-click time opens it whatever the first did.
    // The icon may be destroyed first.
    void attach(QSystemTrayIcon& icon);

    // toggle: what a click on the icon does: opens the panel, or closes it when it is open (or
    // about to be) at the icon. The panel open in a window of its own opens at the icon.
    void toggle();
    // open: reads the stored state afresh, places the panel and shows it, focused. Right after
    // the panel closed, Qt still counts it as the program's focused window for a moment, and
    // when it lets go it closes every popup: the panel is then shown once that has happened
    // (half a second at most), so that a click that soon isn't undone.
    void open();
    // openInWindow: the way to the panel where no tray shows the icon: reads the stored state
    // afresh and shows the panel as an ordinary window with a title bar, in the middle of the
    // screen (where it is, when it is open so already), in front and focused, until the user
    // closes it. Its rows work as in the popup. The next open() makes it the popup again.
    // Titled "Vantor MCP"; its frame offers only to close it.
    void openInWindow();
    void close();
    bool isOpen() const;

    MenuView& view() const { return *view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void showNow();
    // secondClickAtIcon: records a press on the icon; whether it follows the one before within
    // the double-click time.
    bool secondClickAtIcon();
    void openFromIcon();

    MenuModel& model_;
    std::unique_ptr<MenuView> view_;
    QPointer<QSystemTrayIcon> icon_;
    // An open() waiting for Qt to let go of the closed panel's focus, and its limit.
    QMetaObject::Connection focusReleased_;
    QTimer* focusWait_ = nullptr;
    // The popup's window flags, while openInWindow has made the panel an ordinary window.
    Qt::WindowFlags popupFlags_;
    QElapsedTimer lastIconPress_;
};

}  // namespace app::ui
