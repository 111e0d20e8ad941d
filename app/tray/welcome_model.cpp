/*
 * Turns host state, settings, clipboard and tray placement into what the first-run guide shows,
 * with no widgets involved. Every source of change (a new last client, the tray appearing or
 * vanishing, a copied prompt) goes through changed(), which raises a revision counter. Subscribers
 * hear only that something changed and read the getters afresh. copied_ is the model's only state
 * of its own besides the counter.
 */
#include "app/tray/welcome_model.hpp"

#include "app/host/setting_keys.hpp"
#include "app/tray/running_notice_model.hpp"
#include "app/tray/setup_prompt.hpp"

#include "platform/error.hpp"

#include <utility>

namespace app {

WelcomeModel::WelcomeModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    // Any change to the last client, whatever its value, counts as a change to show.
    hostClient_ = dependencies_.host.lastClient().subscribe([this](const auto&) { changed(); });
    if (dependencies_.watchIconPlace) iconPlace_ = dependencies_.watchIconPlace([this] { changed(); });
}

platform::Subscription WelcomeModel::subscribe(std::function<void()> onChange) {
    return revision_.subscribe([onChange = std::move(onChange)](std::uint64_t) { onChange(); });
}

void WelcomeModel::changed() {
    // The revision's value is ignored by subscribe's wrapper, so only the notification matters;
    // each call raises it by one, for example from 3 to 4.
    revision_.setAlways(revision_.get() + 1);
}

bool WelcomeModel::connected() const {
    return dependencies_.host.lastClient().get().has_value();
}

std::string_view WelcomeModel::copyButtonTitle() const {
    return copied_ ? "Copied" : "Copy Prompt";
}

WelcomeModel::StatusLine WelcomeModel::statusLine() const {
    if (connected()) return StatusLine::connected;
    if (copied_) return StatusLine::waiting;
    return StatusLine::none;
}

std::string WelcomeModel::statusText() const {
    switch (statusLine()) {
        case StatusLine::connected:
            return "Connected: " + *dependencies_.host.lastClient().get();
        case StatusLine::waiting:
            return std::string(kWaiting);
        case StatusLine::none:
            break;
    }
    return {};
}

WelcomeModel::TrayNote WelcomeModel::trayNote() const {
    // Without an iconPlace function the icon counts as visible, giving the plain tray note with no
    // tip and no button.
    const auto place = dependencies_.iconPlace ? dependencies_.iconPlace() : MenuBarIcon::Place::visible;
    if (place == MenuBarIcon::Place::visible) return {kTrayNote, std::nullopt, std::nullopt};
    return {RunningNoticeText::sentence(place), RunningNoticeText::tip(place), RunningNoticeText::panelButton(place)};
}

void WelcomeModel::openPanel() {
    if (dependencies_.openPanel) dependencies_.openPanel();
}

void WelcomeModel::copySetupPrompt() {
    // setupPrompt runs before copied_ is set, so if it throws, the button keeps "Copy Prompt" and
    // no change is announced.
    dependencies_.clipboard.setText(setupPrompt(dependencies_.process, dependencies_.settings));
    copied_ = true;
    changed();
}

void WelcomeModel::tryIt() {
    startTryIt(dependencies_.tryIt, [](bool) {});
}

void WelcomeModel::markSeen() {
    // Only platform::Error is swallowed here, so closing the guide doesn't fail on a store that
    // can't be written; other exceptions still propagate.
    try {
        dependencies_.settings.setBool(setting::kHasSeenWelcome, true);
    } catch (const platform::Error&) {
    }
}

}  // namespace app
