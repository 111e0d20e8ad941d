#include "platform/qt/qt_window_picker.hpp"

#include "platform/error.hpp"
#include "platform/qt/detail/window_picker_dialog.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

QString rowText(const PickedWindow& window) {
    const auto app = QString::fromStdString(window.appName.empty() ? window.processName : window.appName);
    const auto title = QString::fromStdString(window.title);
    if (app.isEmpty()) return title;
    if (title.isEmpty()) return app;
    return app + QStringLiteral(": ") + title;
}

// A copy of the frame's pixels: the image must not outlive the frame's buffer otherwise.
QImage imageOf(const std::optional<FrameImage>& frame) {
    if (!frame || !frame->pixels) return {};
    return QImage(frame->pixels->data(), frame->width, frame->height, frame->bytesPerRow, QImage::Format_ARGB32)
        .copy();
}

// placeCentred: in the middle of the primary screen, where the look request panel before it
// was: the picker then also covers what the panel left on a window whose program hasn't redrawn
// there yet, until the capture of that window has started.
void placeCentred(QWidget& dialog) {
    const auto* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const auto visible = screen->availableGeometry();
    const auto size = dialog.frameGeometry().size();
    dialog.move(visible.x() + std::max(0, (visible.width() - size.width()) / 2),
                visible.y() + std::max(0, (visible.height() - size.height()) / 2));
}

double scaleAt(const Rect& bounds) {
    const QPoint centre(static_cast<int>(bounds.x + bounds.width / 2), static_cast<int>(bounds.y + bounds.height / 2));
    const auto* screen = QGuiApplication::screenAt(centre);
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

}  // namespace

QtWindowPicker::QtWindowPicker(WindowCatalogue& catalogue, const InputGuard& guard)
    : catalogue_(catalogue), guard_(guard) {}

QtWindowPicker::~QtWindowPicker() { close(); }

void QtWindowPicker::addObserver(std::weak_ptr<PickerObserver> observer) { observers_.push_back(std::move(observer)); }

void QtWindowPicker::configure(const PickerConfiguration& configuration) { configuration_ = configuration; }

void QtWindowPicker::setActive(bool active) {
    active_ = active;
    if (!active) close();
}

void QtWindowPicker::present() {
    if (!active_) {
        tellFailed("The window picker isn't active.");
        return;
    }
    // A dialog kept after its choice answers nothing more: a new one takes its place.
    if (chosen_) close();
    if (!dialog_) {
        const auto generation = ++generation_;
        auto dialog = std::make_unique<detail::WindowPickerDialog>(
            [this, generation](std::optional<std::size_t> row) { finished(generation, row); });
        std::vector<WindowCatalogue::Entry> entries;
        try {
            // The dialog's own native window names this program's application class, which
            // the list leaves out together with the program's other windows.
            entries = catalogue_.list(configuration_.excludedPIDs, static_cast<WindowID>(dialog->winId()));
        } catch (const Error& error) {
            tellFailed(error.what());
            return;
        }
        std::vector<detail::WindowPickerDialog::Row> rows;
        rows.reserve(entries.size());
        for (const auto& entry : entries) {
            rows.push_back({rowText(entry.window), imageOf(catalogue_.picture(entry.window.id))});
        }
        dialog->setRows(rows);
        dialog->setNote(QString::fromStdString(note_));
        guardInput(*dialog, guard_);
        placeCentred(*dialog);
        entries_ = std::move(entries);
        dialog_ = std::move(dialog);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void QtWindowPicker::finished(std::uint64_t generation, std::optional<std::size_t> row) {
    if (generation != generation_ || !dialog_) return;
    std::optional<PickedContent> content;
    if (row && *row < entries_.size()) {
        const auto& entry = entries_[*row];
        content = PickedContent{{entry.window}, entry.bounds, scaleAt(entry.bounds)};
    }
    if (content) {
        // A chosen dialog stays on screen, answering nothing more, until the picker is made
        // inactive: the capture of the window under it starts while it still covers it.
        ++generation_;
        entries_.clear();
        chosen_ = true;
    } else {
        close();
    }
    for (const auto& observer : liveObservers()) {
        if (content) {
            observer->pickerChose(*content);
        } else {
            observer->pickerCancelled();
        }
    }
}

void QtWindowPicker::close() {
    ++generation_;
    chosen_ = false;
    entries_.clear();
    if (!dialog_) return;
    dialog_->hide();
    // It may be closing from within one of its own handlers.
    dialog_.release()->deleteLater();
}

std::vector<std::shared_ptr<PickerObserver>> QtWindowPicker::liveObservers() const {
    std::vector<std::shared_ptr<PickerObserver>> live;
    for (const auto& weak : observers_) {
        if (auto observer = weak.lock()) live.push_back(std::move(observer));
    }
    return live;
}

void QtWindowPicker::tellFailed(const std::string& reason) const {
    for (const auto& observer : liveObservers()) observer->pickerFailed(reason);
}

}  // namespace platform
