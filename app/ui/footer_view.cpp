/*
 * Builds the tray panel's footer: a column of four rows (setup guide, update check, About and
 * Quit). Each row hides the panel's window before it runs its action. The update row carries the
 * version as dim accessory text, and the Quit row carries its key. attachFooter places a footer
 * and a divider above the content stretch of a MenuView, then re-renders so the panel refits its
 * height.
 */
#include "app/ui/footer_view.hpp"

#include "app/tray/footer.hpp"
#include "app/ui/menu_row.hpp"
#include "app/ui/menu_style.hpp"
#include "app/ui/menu_view.hpp"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

namespace app::ui {

namespace {

QLabel* accessoryText(const QString& text) {
    // The invalid colour is a placeholder: the constructor gives both accessory labels the
    // tertiary colour once they exist.
    auto* label = textLabel(text, uiFont(13), QColor(), false);
    // A click on the accessory text passes through to the row beneath it, so the whole row stays
    // clickable.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

FooterView::FooterView(const std::string& version, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // An empty version gives no accessory, and the update row then shows its title alone; the
    // colour loop below skips the null.
    auto* versionText = version.empty() ? nullptr : accessoryText(qText(version));
    auto* quitKey = accessoryText(qText(footer::kQuitKey));
    setupGuide_ = row(footer::kSetupGuide.data(), actions_.openSetupGuide, nullptr);
    updates_ = row(footer::kCheckForUpdates.data(), actions_.openUpdateCheck, versionText);
    about_ = row(footer::kAbout.data(), actions_.showAbout, nullptr);
    quit_ = row(footer::kQuit.data(), actions_.quit, quitKey);
    for (auto* label : {versionText, quitKey}) {
        if (label) setTextColour(*label, tertiaryColour(palette()));
    }
    for (auto* each : {setupGuide_, updates_, about_, quit_}) layout->addWidget(each);

    // The whole panel answers Ctrl+Q, not only the row under the pointer.
    auto* shortcut = new QShortcut(QKeySequence::Quit, this);
    shortcut->setContext(Qt::WindowShortcut);
    // Ctrl+Q takes the same path as clicking Quit: it hides the window, then runs the quit action.
    connect(shortcut, &QShortcut::activated, quit_, &MenuRow::click);
}

MenuRow* FooterView::row(const char* title, std::function<void()> action, QWidget* accessory) {
    return new MenuRow(std::nullopt, QString::fromUtf8(title),
                       [this, action = std::move(action)] {
                           // The window is hidden before the action runs, and a row whose action
                           // is empty only hides it.
                           window()->hide();
                           if (action) action();
                       },
                       accessory, this);
}

void attachFooter(MenuView& view, FooterView* footer) {
    auto& content = view.contentLayout();
    // The panel's content ends with a stretch: the footer goes before it.
    const int end = content.count() - 1;
    content.insertWidget(end, footer);
    content.insertWidget(end, new MenuDivider(&view));
    // Rendering refits the panel's height to the added rows.
    view.render();
}

}  // namespace app::ui
