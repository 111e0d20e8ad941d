#pragma once

#include "app/tray/menu_bar_icon.hpp"

#include "platform/subscription.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSystemTrayIcon;

namespace app::ui {

// TraySketch: a drawing of a desktop panel's tray with the program's icon highlighted among
// other programs' icons, for the notice to show where to look.
class TraySketch final : public QWidget {
public:
    explicit TraySketch(int height, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {240, height_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
};

// RunningNoticeView: the notice's content, 380 pixels wide: the icon, "Vantor MCP is running",
// where the icon is, the sketch while it is in a tray, the tip while it is hidden, and the
// buttons: while the icon is hidden "Open Vantor MCP", which runs openPanel and leaves the
// notice open, then "Done", the default button (useDialogKeys), which closes the notice, as
// Escape does. Its frame offers only to close it.
class RunningNoticeView final : public QWidget {
public:
    RunningNoticeView(MenuBarIcon::Place place, std::function<void()> openPanel, QWidget* parent = nullptr);

    // setPlace: says where the icon is now, in the same window.
    void setPlace(MenuBarIcon::Place place);
    MenuBarIcon::Place place() const { return place_; }

    QLabel& sentence() const { return *sentence_; }
    // tip: none while the icon is in a tray.
    QLabel* tip() const;
    // sketch: none while the icon is hidden.
    TraySketch* sketch() const;
    // openPanelButton: none while the icon is in a tray.
    QPushButton* openPanelButton() const;
    QPushButton& doneButton() const { return *done_; }

private:
    MenuBarIcon::Place place_ = MenuBarIcon::Place::visible;
    QWidget* sketchSpace_ = nullptr;
    QWidget* tipSpace_ = nullptr;
    QLabel* sentence_ = nullptr;
    QLabel* tip_ = nullptr;
    TraySketch* sketch_ = nullptr;
    QPushButton* openPanel_ = nullptr;
    QPushButton* done_ = nullptr;
};

// RunningNotice: the notice shown when the user starts the program while it runs (and at its
// start where no tray shows the icon). Only one exists at a time: showing another closes the
// one shown, so the text matches where the icon is now; a tray that comes or goes while it is
// open changes what it says. Nothing is recorded; the next start shows it again.
//
// Main thread only.
class RunningNotice {
public:
    // openPanel: what "Open Vantor MCP" does on a notice that says the icon is hidden: shows
    // the tray panel in a window of its own, as no click on the icon can. iconPlace: where the
    // icon is now; watchIconPlace: calls its argument whenever that may have changed until the
    // subscription ends (watchTray); without them an open notice keeps what it said.
    explicit RunningNotice(std::function<void()> openPanel, std::function<MenuBarIcon::Place()> iconPlace = {},
                           const std::function<platform::Subscription(std::function<void()>)>& watchIconPlace = {});
    ~RunningNotice();

    // show: a fresh notice for place, centred, in front and focused.
    void show(MenuBarIcon::Place place);

    // window: the notice shown last, none before the first.
    RunningNoticeView* window() const { return window_.get(); }

private:
    std::function<void()> openPanel_;
    std::function<MenuBarIcon::Place()> iconPlace_;
    std::unique_ptr<RunningNoticeView> window_;
    // Declared last: it ends first.
    platform::Subscription trayChanges_;
};

// placeOfIcon: where the tray icon is now: whether the desktop has a tray, whether the icon is
// shown, and where the tray says it is, against the screens.
MenuBarIcon::Place placeOfIcon(const QSystemTrayIcon& icon);

// watchTray: calls changed, on a later turn of the event loop, whenever the desktop's system
// tray comes or goes, until the subscription ends; placeOfIcon then tells the new place. Only
// the X11 tray says so; elsewhere nothing is called. Needs the QApplication.
platform::Subscription watchTray(std::function<void()> changed);

}  // namespace app::ui
