/*
 * Wires the parts the program adds onto an already built tray panel. The constructor builds the
 * token-reset logic and its block under the connect section. It also builds the footer, whose
 * actions show the welcome window, run the update check, present About or quit. The About dialog
 * gets a support-mail composer that gathers the version, build, system, machine and language at
 * each call. The running notice and its tray-watching share the tray icon's place through
 * placeOfIcon.
 */
#include "app/ui/panel_additions.hpp"

#include "app/tray/support_mail.hpp"
#include "app/ui/connect_section.hpp"
#include "app/ui/footer_view.hpp"
#include "app/ui/menu_view.hpp"
#include "app/ui/token_reset_block.hpp"

#include <QLocale>

#include <utility>

namespace app::ui {

SupportFacts currentSupportFacts(const platform::ProcessInfo& process) {
    SupportFacts facts;
    facts.version = process.appVersion();
    facts.build = process.appBuild();
    // A missing system file gives an empty text to parse, not a failure.
    facts.system = systemNameAndVersion(readSystemFile(kOSReleaseFile).value_or(""));
    facts.machineModel = machineModel(readSystemFile(kProductNameFile).value_or(""));
    const auto languages = QLocale::system().uiLanguages();
    // The first UI language is the user's preferred one; with none, language keeps its default.
    if (!languages.isEmpty()) facts.language = languages.front().toStdString();
    return facts;
}

// dependencies_ is declared first, so it is moved in before reset_, updates_ and notice_ read from
// it in their initialisers.
PanelAdditions::PanelAdditions(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      reset_({dependencies_.model, dependencies_.settings, dependencies_.random, dependencies_.restartHost}),
      updates_(dependencies_.process.appVersion()),
      notice_(dependencies_.openPanel, [this] { return placeOfIcon(dependencies_.icon); },
              dependencies_.watchTray) {
    about_ = std::make_unique<AboutDialog>(AboutDialog::Dependencies{
        dependencies_.process.appVersion(),
        [this] {
            // The facts are read at each composition, so a mail reflects the system as it is when
            // it is written.
            return composeSupportMail(currentSupportFacts(dependencies_.process), dependencies_.host,
                                      dependencies_.settings);
        },
        [this](const QUrl& url, std::function<void(bool)> done) { openWithDesktop(url, std::move(done), *about_); }});
    // The reset block is created after reset_ exists, since it is handed that object.
    resetBlock_ = new TokenResetBlock(dependencies_.model, reset_);
    attachTokenReset(dependencies_.view.connectSection(), resetBlock_);
    // The four actions follow the footer's order: setup guide, update check, About, Quit.
    footer_ = new FooterView(dependencies_.process.appVersion(),
                             {[this] { dependencies_.welcome.show(); }, [this] { updates_.checkForUpdates(); },
                              [this] { about_->present(); }, dependencies_.quit});
    attachFooter(dependencies_.view, footer_);
}

PanelAdditions::~PanelAdditions() = default;

void PanelAdditions::showRunningNotice() {
    // The icon's place is worked out at the moment of the second start.
    notice_.show(placeOfIcon(dependencies_.icon));
}

}  // namespace app::ui
