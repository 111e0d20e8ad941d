/*
 * Builds the panel's "Connect Your AI" section from the model and redraws it from the model in
 * render(). Clicks on the header, the rows and the picker call the model. Copy actions go through
 * copy(), which turns a platform::Error into a tooltip on the clicked row. An event filter on both
 * the picker and its popup list shapes the keyboard. It sends the arrows to the panel and lets the
 * panel try Return first. It swallows repeats of a held key, and it drops the one press that
 * closes the list and then also reaches the closed picker.
 */
#include "app/ui/connect_section.hpp"

#include "app/ui/menu_row.hpp"
#include "app/ui/menu_style.hpp"

#include "platform/error.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

namespace app::ui {

namespace {

RowIcon copyIcon(const CopyRow& row) {
    return {qText(row.symbol), false, true};
}

// The note after a token reset: a symbol, then the text wrapping over as many lines as it needs.
QWidget* resetNote(QWidget* parent) {
    auto* note = new QWidget(parent);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(note);
    symbol->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle"), QSizeF(12, 12),
                                   secondaryColour(note->palette()), note->devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    // Stretch 1 lets the text take the width the symbol leaves and wrap within it.
    row->addWidget(textLabel(QStringLiteral("New access token created. Paste the setup prompt into your AI apps again."),
                             uiFont(11), secondaryColour(note->palette()), true, note),
                   1);
    return note;
}

}  // namespace

ConnectSection::ConnectSection(MenuModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(4);
    header_ = new CollapsibleSectionHeader(QStringLiteral("Connect Your AI"), [this] { model_.toggleConnectSection(); },
                                           this);
    section->addWidget(header_);

    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    section->addWidget(body_);

    // Wrapping the model call in copy() keeps a failing copy from escaping the click handler.
    promptRow_ = new MenuRow(copyIcon(model_.promptRow()), qText(model_.promptRow().title),
                             [this] { copy([this] { model_.copySetupPrompt(); }, *promptRow_); }, nullptr, body_);
    promptRow_->setToolTip(QStringLiteral("Paste it into your AI agent, and it connects itself."));
    body->addWidget(promptRow_);

    resetNote_ = resetNote(body_);
    body->addWidget(resetNote_);

    manualChevron_ = new Chevron;
    manualRow_ = new MenuRow(std::nullopt, QStringLiteral("Manual Setup"), [this] { model_.toggleManualSetup(); },
                             manualChevron_, body_);
    body->addWidget(manualRow_);

    manualBlock_ = new QWidget(body_);
    auto* manual = new QVBoxLayout(manualBlock_);
    manual->setContentsMargins(0, 6, 0, 2);
    manual->setSpacing(8);
    picker_ = new QComboBox(manualBlock_);
    picker_->setAccessibleName(QStringLiteral("App"));
    // Items are added in allCases order, so a combo index is also an index into allCases; both the
    // activated handler and render rely on this.
    for (const auto client : ClientSetup::allCases()) {
        picker_->addItem(qText(client.title()), qText(client.rawValue()));
    }
    // Both the picker and its popup view are filtered, because presses in the open list go to the
    // view and not to the picker.
    picker_->installEventFilter(this);
    picker_->view()->installEventFilter(this);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const auto clients = ClientSetup::allCases();
        // The bounds check drops an index of -1 or one past the list.
        if (index >= 0 && std::size_t(index) < clients.size()) model_.setClient(clients[std::size_t(index)]);
    });
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(8, 0, 8, 0);
    pickerRow->addWidget(picker_);
    manual->addLayout(pickerRow);
    // Starts empty; render fills in the picked app's hint.
    hint_ = textLabel(QString(), uiFont(11), secondaryColour(palette()), true, manualBlock_);
    hint_->setContentsMargins(8, 0, 8, 0);
    manual->addWidget(hint_);
    settingsRow_ = new MenuRow(copyIcon(model_.settingsRow()), qText(model_.settingsRow().title),
                               [this] { copy([this] { model_.copyClientSettings(); }, *settingsRow_); }, nullptr,
                               manualBlock_);
    manual->addWidget(settingsRow_);
    body->addWidget(manualBlock_);

    // One render at the end brings every part in line with the model's state at construction.
    render();
}

void ConnectSection::copy(const std::function<void()>& copyAction, QWidget& row) {
    try {
        copyAction();
    } catch (const platform::Error& error) {
        // The tooltip sits at the row's bottom-left corner and carries the error's message.
        QToolTip::showText(row.mapToGlobal(row.rect().bottomLeft()),
                           QStringLiteral("Couldn't copy: %1").arg(QString::fromUtf8(error.what())), &row);
    }
}

bool ConnectSection::eventFilter(QObject* watched, QEvent* event) {
    // Releases are passed to repeats_ as well, though the filter ignores its answer for them.
    if (event->type() == QEvent::KeyRelease) repeats_.repeated(*static_cast<QKeyEvent*>(event));
    // ShortcutOverride counts as a key event, because the open list closes on it before the press
    // arrives.
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!keyEvent) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Asked once per event, before the branches, so each press is counted by repeats_ exactly
    // once.
    const bool repeated = repeats_.repeated(*key);
    if (watched == picker_->view()) {
        if (returnKey || key->key() == Qt::Key_Escape) {
            // A held key picks or closes once: its repeats do nothing in the open list.
            if (repeated) return true;
            // The open list closes on the shortcut check that comes before the press, and the
            // press itself then reaches the closed list: it must neither open it again (Return)
            // nor close the panel (Escape).
            closingKey_ = ClosingKey{key->key(), key->timestamp()};
        }
        // The event still goes on, so the list itself picks or closes.
        return QWidget::eventFilter(watched, event);
    }
    // Past this point only presses on the closed picker are handled; its shortcut overrides pass
    // through untouched.
    if (watched != picker_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    // The same key with the same timestamp is the press that just closed the list; it is swallowed
    // once and then forgotten.
    if (closingKey_ && closingKey_->key == key->key() && closingKey_->timestamp == key->timestamp()) {
        closingKey_.reset();
        return true;
    }
    // Only unmodified keys are reshaped; combinations with modifiers keep the combo box's own
    // handling.
    if (key->modifiers() == Qt::NoModifier) {
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                // Returning true keeps the combo box from changing its selection on the arrows.
                QApplication::sendEvent(window(), event);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (repeated) return true;
                // A question in the panel may answer Return with its default button (the token
                // reset's Reset): the panel has the key first, and the list opens only when
                // nothing there takes it.
                event->accept();
                QApplication::sendEvent(window(), event);
                if (!event->isAccepted()) picker_->showPopup();
                return true;
            default:
                break;
        }
    }
    // Other keys, Space among them, get the combo box's own handling.
    return QWidget::eventFilter(watched, event);
}

void ConnectSection::render() {
    const bool expanded = model_.connectSectionExpanded();
    header_->setExpanded(expanded);
    body_->setVisible(expanded);

    promptRow_->setIcon(copyIcon(model_.promptRow()));
    promptRow_->setTitle(qText(model_.promptRow().title));
    resetNote_->setVisible(model_.tokenWasReset());

    manualChevron_->setExpanded(model_.showManualSetup());
    manualBlock_->setVisible(model_.showManualSetup());
    const auto client = model_.client();
    // This assumes client.value() is the client's position in allCases, matching the order the
    // items were added in.
    picker_->setCurrentIndex(int(client.value()));
    hint_->setText(qText(client.hint()));
    settingsRow_->setIcon(copyIcon(model_.settingsRow()));
    settingsRow_->setTitle(qText(model_.settingsRow().title));
}

}  // namespace app::ui
