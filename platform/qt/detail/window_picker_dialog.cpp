/*
 * Builds the window picker as one column: note, filter field, list, empty-state label and
 * Share/Cancel buttons. setRows fills the list and stores each row's index in the item's UserRole
 * data. It then reruns applyFilter, which hides rows, fixes the current item, and updates the
 * empty text and the Share button. The finished handler reads the current item back and passes its
 * stored index to onFinished. An accepted result skips QDialog::done, so the dialog stays shown.
 */
#include "platform/qt/detail/window_picker_dialog.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform::detail {

namespace {

constexpr QSize kPictureSize(96, 60);
constexpr QSize kDialogSize(480, 420);

// Scales picture to fit 96x60, keeping its aspect, and centres it on a transparent canvas: a
// 1920x1080 image becomes 96x54, drawn at x=0, y=3. A null picture leaves the canvas blank.
QPixmap smallPicture(const QImage& picture) {
    QPixmap canvas(kPictureSize);
    canvas.fill(Qt::transparent);
    if (picture.isNull()) return canvas;
    const auto scaled = QPixmap::fromImage(picture.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QPainter painter(&canvas);
    painter.drawPixmap((kPictureSize.width() - scaled.width()) / 2, (kPictureSize.height() - scaled.height()) / 2,
                       scaled);
    return canvas;
}

}  // namespace

WindowPickerDialog::WindowPickerDialog(std::function<void(std::optional<std::size_t>)> onFinished) {
    setWindowTitle(QString::fromUtf8(kTitle));
    // A utility window: window managers offer a dialog full screen, whatever its size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    // One fixed size, so that the window manager offers neither resizing nor maximising.
    setFixedSize(kDialogSize);

    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->hide();

    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(tr("Filter by app or title"));
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(this);

    list_ = new QListWidget(this);
    list_->setIconSize(kPictureSize);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    share_ = buttons->addButton(tr("Share"), QDialogButtonBox::AcceptRole);
    share_->setDefault(true);
    // Plain, as Share beside it: some styles give standard buttons an icon.
    buttons->addButton(QDialogButtonBox::Cancel)->setIcon(QIcon());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note_);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    layout->addWidget(empty_);
    layout->addWidget(buttons);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { applyFilter(text); });
    connect(list_, &QListWidget::currentItemChanged, this, [this] { updateShareButton(); });
    connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // finished comes once for every way out: Share, Return, Cancel, Escape and the close button.
    connect(this, &QDialog::finished, this, [this, onFinished = std::move(onFinished)](int result) {
        std::optional<std::size_t> chosen;
        const auto* item = list_->currentItem();
        // A choice is reported only on Accepted, with a current item that the filter still shows;
        // its UserRole value is its position in the rows last given to setRows.
        if (result == QDialog::Accepted && item != nullptr && !item->isHidden()) {
            chosen = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
        }
        onFinished(chosen);
    });

    // Starting with no rows sets the empty label and a disabled Share button before any rows
    // arrive.
    setRows({});
    filter_->setFocus();
}

void WindowPickerDialog::done(int result) {
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    // Whoever asked for the choice hides the dialog once it has used it: until then it covers
    // what it lay over, as the screen showed it.
    setResult(result);
    emit finished(result);
    emit accepted();
}

void WindowPickerDialog::setRows(const std::vector<Row>& rows) {
    // Clearing drops the old items along with their stored indices, so an index always refers to
    // the rows of the latest call.
    list_->clear();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto* item = new QListWidgetItem(QIcon(smallPicture(rows[index].picture)), rows[index].text, list_);
        // A long title is cut short in the row; the tooltip shows it whole.
        item->setToolTip(rows[index].text);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(index)));
    }
    // After the clear there is no current item, so this pass makes the first row the filter keeps
    // current.
    applyFilter(filter_->text());
}

void WindowPickerDialog::setNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

QString WindowPickerDialog::note() const {
    // isVisibleTo asks whether the label would show once the dialog shows, so the answer holds
    // even while the dialog is hidden.
    return note_->isVisibleTo(this) ? note_->text() : QString();
}

QString WindowPickerDialog::emptyText() const {
    return empty_->isVisibleTo(this) ? empty_->text() : QString();
}

std::vector<QString> WindowPickerDialog::shownRows() const {
    std::vector<QString> shown;
    for (int row = 0; row < list_->count(); ++row) {
        if (!list_->item(row)->isHidden()) shown.push_back(list_->item(row)->text());
    }
    return shown;
}

bool WindowPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        // These keys are passed to the list and consumed, so the choice moves while typing focus
        // stays in the field.
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            QApplication::sendEvent(list_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void WindowPickerDialog::applyFilter(const QString& text) {
    // Trimmed text is matched as a case-insensitive substring, and empty text matches every row.
    // For example, "term" keeps "Terminal: bash" and hides "Files: home".
    const auto wanted = text.trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int row = 0; row < list_->count(); ++row) {
        auto* item = list_->item(row);
        item->setHidden(!item->text().contains(wanted, Qt::CaseInsensitive));
        if (!item->isHidden() && firstShown == nullptr) firstShown = item;
    }
    const auto* current = list_->currentItem();
    // A current item that is still shown stays; otherwise the first shown row becomes current, or
    // none when every row is hidden.
    if (current == nullptr || current->isHidden()) list_->setCurrentItem(firstShown);
    // kNoWindows applies only when there are no rows at all; otherwise kNoMatch quotes the trimmed
    // filter.
    empty_->setText(list_->count() == 0 ? tr(kNoWindows) : tr(kNoMatch).arg(wanted));
    empty_->setVisible(firstShown == nullptr);
    updateShareButton();
}

void WindowPickerDialog::updateShareButton() {
    const auto* current = list_->currentItem();
    // Share is enabled under the same condition the finished handler uses to report a choice.
    share_->setEnabled(current != nullptr && !current->isHidden());
}

}  // namespace platform::detail
