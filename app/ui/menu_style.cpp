/*
 * Provides the shared look of the panel's widgets. Fonts start from the application font at a
 * pixel size. Text colours are the palette's WindowText at falling opacities, and the accent is
 * its Highlight. Symbols are SVGs in the program's Qt resources, tinted or rendered at the
 * screen's pixel ratio. Most helpers read the widget's current palette, so colours follow whatever
 * theme is in use when they are called. The remaining helpers style a default button, fit a
 * widget's height to its layout, and size and place windows on the primary screen.
 */
#include "app/ui/menu_style.hpp"

#include "platform/qt/qt_symbol.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace app::ui {

namespace {

QColor withAlpha(QColor colour, double alpha) {
    // The alpha replaces the colour's own rather than scaling it, so a translucent WindowText
    // still ends at exactly this strength.
    colour.setAlphaF(float(alpha));
    return colour;
}

QString symbolPath(const QString& name) {
    // The name goes into the path unchanged, so "Glyph" resolves to Glyph.svg in the resource
    // folder of symbols.
    return QStringLiteral(":/vantor/symbols/%1.svg").arg(name);
}

}  // namespace

QFont uiFont(int pixelSize, QFont::Weight weight) {
    // The family and other settings come from the application font; only the pixel size and the
    // weight are overridden.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor primaryColour(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryColour(const QPalette& palette) {
    // The strengths fall from 0.55 to 0.3 to 0.12, so with black text the secondary colour is
    // black at 55% opacity.
    return withAlpha(primaryColour(palette), 0.55);
}

QColor tertiaryColour(const QPalette& palette) {
    return withAlpha(primaryColour(palette), 0.3);
}

QColor quaternaryColour(const QPalette& palette) {
    return withAlpha(primaryColour(palette), 0.12);
}

QColor accentColour(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

void paintDisc(QPainter& painter, const QRectF& rect, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(rect);
    painter.restore();
}

QPixmap symbolPixmap(const QString& name, QSizeF size, const QColor& colour, qreal pixelRatio) {
    // The artwork is drawn in black as a template: its shape, in whatever colour the row asks.
    return platform::tintedSymbol(symbolPath(name), size, colour, pixelRatio);
}

QPixmap appIconPixmap(int side, qreal pixelRatio) {
    QSvgRenderer renderer(symbolPath(QStringLiteral("AppIcon")));
    if (renderer.isValid()) {
        // The value is rounded up so the image covers the whole side at fractional ratios: a side
        // of 18 at ratio 1.25 gives 22.5, so 23 pixels.
        const int pixels = int(std::ceil(side * pixelRatio));
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a target rectangle the artwork is scaled to fill the whole square image.
        renderer.render(&painter);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        // With the ratio set, the pixmap lays out at side device-independent pixels while keeping
        // its full pixel detail.
        pixmap.setDevicePixelRatio(pixelRatio);
        return pixmap;
    }
    // The window icon is the fallback when the bundled SVG fails to load.
    return QApplication::windowIcon().pixmap(QSize(side, side), pixelRatio);
}

void makeProminent(QPushButton& button, int width) {
    const QColor accent = accentColour(button.palette());
    button.setDefault(true);
    button.setFixedSize(width, 32);
    button.setFont(uiFont(13, QFont::DemiBold));
    // %1 is the accent, %2 is the accent at 110% brightness for hover and %3 is the accent
    // darkened by 1.15 for pressed; the style sheet overrides palette drawing, so the colours are
    // fixed at call time.
    button.setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: #ffffff; border: none; "
                                        "border-radius: 7px; padding: 0 16px; }"
                                        "QPushButton:hover { background-color: %2; }"
                                        // The keyboard's focus shows as a light inner edge.
                                        "QPushButton:focus { border: 2px solid rgba(255, 255, 255, 170); }"
                                        "QPushButton:pressed { background-color: %3; }")
                             .arg(accent.name(), accent.lighter(110).name(), accent.darker(115).name()));
}

void fitHeightToContent(QWidget& widget) {
    auto* layout = widget.layout();
    // A widget without a layout keeps its height.
    if (layout == nullptr) return;
    // Activating first makes the size hints reflect rows just shown, hidden or retexted.
    layout->activate();
    // The measurement uses the widget's current width, so that width must already be set; wrapping
    // labels make the layout height-for-width.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(widget.width())
                                                   : layout->totalSizeHint().height();
    // The height is set only when it changes, so an unchanged measurement does not disturb the
    // layout again.
    if (height != widget.height()) widget.setFixedHeight(height);
}

void setTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    // A label inside a button draws with the button's text role.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, colour);
    widget.setPalette(palette);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, bool wraps, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps characters such as < from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    setTextColour(*label, colour);
    return label;
}

Qt::WindowFlags fixedWindowFlags() {
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

int workAreaHeight(const QWidget& window) {
    // The frame's title bar and borders, as the window manager drew them when the window was
    // shown; before that, kFrameAllowance.
    constexpr int kLeast = 200;
    // The frame is measured only on a visible window: total frame height minus client height, such
    // as 30 for a 30-pixel title bar.
    const int frame = window.isVisible() ? window.frameGeometry().height() - window.height() : 0;
    const auto* screen = QGuiApplication::primaryScreen();
    // With no screen the height is unlimited.
    if (screen == nullptr) return QWIDGETSIZE_MAX;
    // Even a measured frame is raised to the allowance: with 1040 available and a 30-pixel frame
    // the result is 1040 - 40 = 1000, and never below 200.
    return std::max(kLeast, screen->availableGeometry().height() - std::max(frame, kFrameAllowance));
}

void centreOnScreen(QWidget& window) {
    const auto* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // Integer halving of the free space: with an area at x 0 that is 1920 wide and a window 380
    // wide, the window goes to x 770.
    window.move(area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2);
}

}  // namespace app::ui
