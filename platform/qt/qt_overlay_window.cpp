#include "platform/qt/qt_overlay_window.hpp"

#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cmath>

namespace platform {

void prepareOverlay(QWidget& widget, OverlayLook look, const char* title, bool clickThrough) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                            Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (clickThrough) flags |= Qt::WindowTransparentForInput;
    widget.setWindowFlags(flags);
    widget.setAttribute(Qt::WA_ShowWithoutActivating);
    widget.setAttribute(Qt::WA_TranslucentBackground, look == OverlayLook::translucent);
    widget.setWindowTitle(QString::fromUtf8(title));
}

template <class Base>
void QtOverlayWindow<Base>::setFrame(Rect frame) {
    // Frames are whole pixels on screen; round, so that a window centred on a spot stays within
    // half a pixel of it.
    widget_->setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                         static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
}

template <class Base>
void QtOverlayWindow<Base>::orderFront() {
    widget_->setWindowOpacity(1.0);
    widget_->show();
    widget_->raise();
    auto* window = widget_->windowHandle();
    if (window == nullptr || window == followedWindow_) return;
    followedWindow_ = window;
    // Qt hands a mask to the window system in the device pixels of the screen the window is on,
    // and keeps it so when the window moves to a screen at another ratio: a label moved from a
    // screen at 1 to one at 2 would show only its top-left quarter. Handed over again there, it
    // covers the window's new device size.
    QObject::connect(window, &QWindow::screenChanged, widget_, [widget = widget_] {
        if (!widget) return;
        const QRegion mask = widget->mask();
        if (mask.isEmpty()) return;
        widget->clearMask();
        widget->setMask(mask);
    });
}

template <class Base>
void QtOverlayWindow<Base>::fadeOut(Scheduler::Clock::duration duration) {
    if (look_ == OverlayLook::masked) {
        widget_->hide();
        return;
    }
    auto* fade = new QPropertyAnimation(widget_, "windowOpacity", widget_);
    fade->setDuration(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

template class QtOverlayWindow<OverlayWindow>;
template class QtOverlayWindow<LabelPanel>;
template class QtOverlayWindow<StatusPanelWindow>;

}  // namespace platform
