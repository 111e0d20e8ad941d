/*
 * Shows the notice for a second start of the program: the app icon, a title, a sentence saying
 * where the tray icon is, an optional tray sketch and tip, and Open and Done buttons.
 * RunningNoticeText decides for each icon place which parts appear, and setPlace toggles them and
 * refits the height. RunningNotice keeps one window, replaced on each show, and when given a tray
 * watcher it updates an open window's place. placeOfIcon gathers the tray's state and the screens'
 * geometry for MenuBarIcon::place. watchTray turns the X11 tray signal into deferred calls.
 */
#include "app/ui/running_notice.hpp"

#include "app/tray/running_notice_model.hpp"
#include "app/ui/menu_style.hpp"

#include "platform/qt/qt_dialog_keys.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace app::ui {

namespace {

// The notice's fixed width: with margins of 28 on each side the content is 324 wide.
constexpr int kWidth = 380;
constexpr int kSketchHeight = 26;
constexpr int kPlaceholders = 5;
// Done's width when it stands alone.
constexpr int kDoneWidth = 200;
// Beside "Open Vantor MCP", Done takes half the row.
constexpr int kPairedButtonWidth = 157;

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

// The sketch is fixed in height and stretches across the notice's width.
TraySketch::TraySketch(int height, QWidget* parent) : QWidget(parent), height_(height) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

void TraySketch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(rect());
    QPainterPath clip;
    // The rounded clip keeps every shape inside the bar's corners, and the bar itself is filled at
    // the faintest text strength.
    clip.addRoundedRect(bar, 7, 7);
    painter.setClipPath(clip);
    painter.fillPath(clip, quaternaryColour(palette()));

    // The tray sits at the panel's end: the program's icon first, then the others'.
    const qreal spacing = 9;
    const QSizeF mark(15, 13);
    const qreal markBox = mark.width() + 6;
    // The row is 15 + 6 = 21 for the icon box plus 5 × (12 + 9) = 105, so 126 wide, ending 10
    // pixels from the bar's right edge.
    const qreal rowWidth = markBox + kPlaceholders * (12 + spacing);
    // On the 324-wide bar the row starts at 324 - 10 - 126 = 188.
    qreal x = bar.right() - 10 - rowWidth;
    const qreal middle = bar.center().y();

    // The icon's box is 21 by 19 and centred on the bar's middle.
    const QRectF box(x, middle - (mark.height() + 6) / 2, markBox, mark.height() + 6);
    QColor fill = accentColour(palette());
    fill.setAlphaF(0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 5, 5);
    const auto icon = symbolPixmap(QStringLiteral("MenuBarIcon"), mark, primaryColour(palette()), devicePixelRatioF());
    const QSizeF size = icon.deviceIndependentSize();
    // The tinted symbol keeps its aspect ratio, so its size can be smaller than mark; it is
    // centred by its own size.
    painter.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), icon);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accentColour(palette()), 1.5));
    // The inset of half the 1.5 pen width keeps the outline inside the box.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);

    // The placeholders begin one spacing after the icon's box, and each is a 12-pixel rounded
    // square centred on the middle.
    x = box.right() + spacing;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tertiaryColour(palette()));
    for (int i = 0; i < kPlaceholders; ++i, x += 12 + spacing) painter.drawRoundedRect(QRectF(x, middle - 6, 12, 12), 3, 3);
}

RunningNoticeView::RunningNoticeView(MenuBarIcon::Place place, std::function<void()> openPanel, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("Vantor MCP"));
    setWindowFlags(fixedWindowFlags());
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(0);

    auto* icon = new QLabel(this);
    // The icon is 56 device-independent pixels, rendered for this screen's ratio.
    icon->setPixmap(appIconPixmap(56, devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(centred(textLabel(qText(RunningNoticeText::kTitle), uiFont(17, QFont::DemiBold),
                                        primaryColour(palette()), false, this)));
    layout->addSpacing(4);
    // The sentence wraps and starts empty; setPlace fills it.
    sentence_ = centred(textLabel(QString(), uiFont(13), secondaryColour(palette()), true, this));
    layout->addWidget(sentence_);
    // The sketch and the tip each come with the space above them.
    sketchSpace_ = new QWidget(this);
    // Each spacer hides and shows with the part below it, so a hidden part leaves no gap.
    sketchSpace_->setFixedHeight(18);
    layout->addWidget(sketchSpace_);
    sketch_ = new TraySketch(kSketchHeight, this);
    layout->addWidget(sketch_);
    tipSpace_ = new QWidget(this);
    tipSpace_->setFixedHeight(14);
    layout->addWidget(tipSpace_);
    tip_ = centred(textLabel(qText(RunningNoticeText::kTip), uiFont(12), secondaryColour(palette()), true, this));
    layout->addWidget(tip_);
    layout->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    openPanel_ = new QPushButton(qText(RunningNoticeText::kOpenPanel), this);
    // Without auto-default, focusing Open does not take Return away from Done.
    openPanel_->setAutoDefault(false);
    openPanel_->setFixedSize(kPairedButtonWidth, 32);
    openPanel_->setFont(uiFont(13));
    buttons->addWidget(openPanel_);
    // An empty openPanel makes the button do nothing.
    connect(openPanel_, &QPushButton::clicked, this, [openPanel = std::move(openPanel)] {
        if (openPanel) openPanel();
    });
    done_ = new QPushButton(qText(RunningNoticeText::kDone), this);
    makeProminent(*done_, kDoneWidth);
    buttons->addWidget(done_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(done_, &QPushButton::clicked, this, &QWidget::close);
    // "Done" has the focus at first, so that Return presses it; Escape closes the notice.
    done_->setFocus();
    platform::useDialogKeys(*this, done_, nullptr);
    // setPlace comes last because it touches every part built above and fits the height.
    setPlace(place);
}

void RunningNoticeView::setPlace(MenuBarIcon::Place place) {
    place_ = place;
    sentence_->setText(qText(RunningNoticeText::sentence(place)));
    const bool sketch = RunningNoticeText::showsSketch(place);
    sketchSpace_->setVisible(sketch);
    sketch_->setVisible(sketch);
    const bool tip = RunningNoticeText::tip(place).has_value();
    tipSpace_->setVisible(tip);
    tip_->setVisible(tip);
    const bool openPanel = RunningNoticeText::panelButton(place).has_value();
    // A button that goes while it has the focus hands it to Done, the default.
    if (!openPanel && openPanel_->hasFocus()) done_->setFocus();
    openPanel_->setVisible(openPanel);
    // Two buttons of 157 with spacing 10 fill the 324-wide content exactly.
    done_->setFixedWidth(openPanel ? kPairedButtonWidth : kDoneWidth);
    // Showing or hiding parts changes the height the wrapped text and spacers need.
    fitHeightToContent(*this);
}

TraySketch* RunningNoticeView::sketch() const {
    // Each accessor gives null when the current place does not show that part, so a hidden widget
    // is never handed out.
    return RunningNoticeText::showsSketch(place_) ? sketch_ : nullptr;
}

QLabel* RunningNoticeView::tip() const {
    return RunningNoticeText::tip(place_) ? tip_ : nullptr;
}

QPushButton* RunningNoticeView::openPanelButton() const {
    return RunningNoticeText::panelButton(place_) ? openPanel_ : nullptr;
}

RunningNotice::RunningNotice(std::function<void()> openPanel, std::function<MenuBarIcon::Place()> iconPlace,
                             const std::function<platform::Subscription(std::function<void()>)>& watchIconPlace)
    : openPanel_(std::move(openPanel)), iconPlace_(std::move(iconPlace)) {
    // The watcher is subscribed only when both it and a way to find the icon's place are given;
    // otherwise the notice keeps the place it was shown with.
    if (watchIconPlace && iconPlace_) {
        trayChanges_ = watchIconPlace([this] {
            // An open notice says where the icon is now, where it stands.
            if (window_ && window_->isVisible()) window_->setPlace(iconPlace_());
        });
    }
}

RunningNotice::~RunningNotice() = default;

void RunningNotice::show(MenuBarIcon::Place place) {
    // An open notice closes before the new one replaces it, and the reset deletes the old window.
    if (window_) window_->close();
    // A fresh window each time fits its height in its constructor, so it can be centred at once.
    window_ = std::make_unique<RunningNoticeView>(place, openPanel_);
    centreOnScreen(*window_);
    window_->show();
    // Raising and activating bring the notice in front of the user's windows and give it the
    // keyboard.
    window_->raise();
    window_->activateWindow();
}

MenuBarIcon::Place placeOfIcon(const QSystemTrayIcon& icon) {
    MenuBarIcon::TrayState tray;
    tray.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    tray.iconShown = icon.isVisible();
    const QRect frame = icon.geometry();
    // The icon's frame is passed only when Qt reports a non-empty geometry.
    if (!frame.isEmpty()) tray.frame = platform::Rect{double(frame.x()), double(frame.y()), double(frame.width()),
                                                      double(frame.height())};
    std::vector<platform::Rect> screens;
    for (const auto* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        // The screens' full geometry is used, not their free area.
        screens.push_back({double(area.x()), double(area.y()), double(area.width()), double(area.height())});
    }
    return MenuBarIcon::place(tray, screens);
}

platform::Subscription watchTray(std::function<void()> changed) {
    // Qt's X11 tray tracker tells of a new or vanished tray only through this signal of the
    // platform's native interface, and it exists once a tray was looked for.
    QSystemTrayIcon::isSystemTrayAvailable();
    // QPlatformNativeInterface, whose header is Qt's private one, is a QObject and nothing else.
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    const char* signal = "systemTrayWindowChanged(QScreen*)";
    // A platform without this signal, or without a native interface, gets an empty subscription.
    if (native == nullptr || native->metaObject()->indexOfSignal(signal) < 0) return {};
    // The signal is connected by name; a timer's slot relays it to changed, after Qt's own tray
    // icons have moved to the new tray (or left the old one).
    auto* relay = new QTimer;
    // A single-shot timer at zero defers the call to the next event loop pass, and start restarts
    // it, so a burst of signals gives one call.
    relay->setSingleShot(true);
    relay->setInterval(0);
    QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), relay, SLOT(start()));
    // The relay is the context, so changed stops running once the relay is deleted.
    QObject::connect(relay, &QTimer::timeout, relay, std::move(changed));
    // The relay has no parent; ending the subscription deletes it, which also drops its
    // connections.
    return platform::Subscription([relay] { delete relay; });
}

}  // namespace app::ui
