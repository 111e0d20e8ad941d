/*
 * Starts the host at once and queues, on the main loop, the choice between the welcome window and
 * pastWelcome.
 */
#include "app/program/startup.hpp"

#include "app/host/setting_keys.hpp"

#include "platform/error.hpp"

#include <utility>

namespace app {

namespace {

bool hasSeenWelcome(platform::Settings& settings) {
    try {
        return settings.getBool(setting::kHasSeenWelcome).value_or(false);
    } catch (const platform::Error&) {
        return false;
    }
}

}  // namespace

void startApplication(platform::Scheduler& main, platform::Settings& settings,
                      const std::function<void()>& startHost, WelcomeShowing& welcome,
                      std::function<void()> pastWelcome) {
    startHost();
    main.post([&settings, &welcome, pastWelcome = std::move(pastWelcome)] {
        if (!hasSeenWelcome(settings)) {
            welcome.show();
        } else if (pastWelcome) {
            pastWelcome();
        }
    });
}

}  // namespace app
