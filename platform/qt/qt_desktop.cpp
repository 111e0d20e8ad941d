/*
 * Turns Qt's screens, cursor position and clipboard into the platform types, converting integer
 * rectangles and points to doubles. Both screens() and pixelSpace() walk inOrder, so they share
 * its primary-first order.
 */
#include "platform/qt/qt_desktop.hpp"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <utility>

namespace platform {

namespace {

Rect rect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// inOrder: the screens, the primary one first.
std::vector<const QScreen*> inOrder() {
    std::vector<const QScreen*> ordered;
    const auto* primary = QGuiApplication::primaryScreen();
    // Without a primary screen nothing is put first, and the remaining screens keep Qt's order.
    if (primary) ordered.push_back(primary);
    for (const auto* screen : QGuiApplication::screens()) {
        if (screen != primary) ordered.push_back(screen);
    }
    return ordered;
}

}  // namespace

std::vector<Screen> QtScreens::screens() {
    std::vector<Screen> result;
    for (const auto* screen : inOrder()) {
        result.push_back({rect(screen->geometry()), rect(screen->availableGeometry()), screen->devicePixelRatio()});
    }
    return result;
}

PixelSpace QtScreens::pixelSpace() const {
    const auto* primary = QGuiApplication::primaryScreen();
    if (!primary) return {};
    const auto siblings = primary->virtualSiblings();
    std::vector<LogicalScreen> screens;
    for (const auto* screen : inOrder()) {
        // Screens outside the primary's virtual desktop are skipped; the rest keep inOrder's
        // order.
        if (!siblings.contains(screen)) continue;
        screens.push_back({screen->name().toStdString(), rect(screen->geometry()), screen->devicePixelRatio()});
    }
    // Without a monitors source, screenPixels is given an empty monitor list.
    return PixelSpace(screenPixels(screens, monitors_ ? monitors_() : std::vector<DeviceMonitor>{}));
}

Point QtScreens::mouseLocation() {
    const auto position = QCursor::pos();
    return {double(position.x()), double(position.y())};
}

void QtClipboard::setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace platform
