#include "app/program/tray_program.hpp"

#include "app/host/bearer_token_validator.hpp"
#include "app/program/desktop_guidance.hpp"
#include "app/program/display_session.hpp"
#include "app/common/host_status.hpp"
#include "app/host/host_limits.hpp"
#include "app/host/mcp_host.hpp"
#include "app/tray/menu_model.hpp"
#include "app/host/serve_request.hpp"
#include "app/tools/tool_dispatcher.hpp"
#include "app/tray/tray_icon.hpp"
#include "app/looking/try_it.hpp"

#include "platform/error.hpp"
#include "platform/ini_settings.hpp"
#include "platform/instance_lock.hpp"
#include "platform/linux_process_info.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/observed.hpp"
#include "platform/openssl_random.hpp"
#include "platform/problem_note.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "platform/qt/qt_scheduler.hpp"
#include "platform/reopen_socket.hpp"
#include "platform/x11/x11_connection.hpp"

#include "app/ui/panel_additions.hpp"
#include "app/ui/reopen_watcher.hpp"
#include "app/ui/running_notice.hpp"
#include "app/ui/short_time.hpp"
#include "app/ui/tray_panel.hpp"
#include "app/ui/welcome_window.hpp"

#include <QApplication>
#include <QScopeGuard>
#include <QSystemTrayIcon>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace app {

namespace {

namespace asio = boost::asio;

constexpr int kHostThreads = 2;

// The reason the program can't show itself on this desktop, or none when it can.
std::optional<std::string> displayProblem(const DisplaySession& session) {
    if (auto missing = missingDisplay(session)) return missing;
    try {
        platform::X11Connection connection("");
        return std::nullopt;
    } catch (const platform::Error&) {
        return "can't open the display " + session.display + ". Start Vantor MCP from your desktop session.";
    }
}

void reportHostFailure(std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        std::cerr << "vantor-mcp: the host stopped: " << failure.what() << '\n';
    }
}

}  // namespace

int runTrayProgram(int argc, char** argv, ProgramSeams seams) {
    std::optional<platform::InstanceLock> lock;
    std::optional<platform::IniSettings> settings;
    std::filesystem::path lockFile;
    try {
        lockFile = platform::defaultInstanceLockFile();
        lock = platform::InstanceLock::tryAcquire(lockFile);
        if (!lock) {
            seams.reopening.reopen();
            return 0;
        }
        settings.emplace(platform::defaultSettingsFile());
    } catch (const platform::Error& error) {
        std::cerr << "vantor-mcp: " << error.what() << '\n';
        return 1;
    }
    // Later starts of the program reach this instance here. Without it the program runs all the
    // same; a later start then just ends.
    std::optional<platform::ReopenListener> reopens;
    try {
        reopens.emplace(platform::ReopenListener::bind(platform::reopenSocketFile(lockFile)));
    } catch (const platform::Error& error) {
        std::cerr << "vantor-mcp: " << error.what() << '\n';
    }
    const auto session = DisplaySession::fromEnvironment();
    if (const auto problem = displayProblem(session)) {
        std::cerr << "vantor-mcp: " << *problem << '\n';
        return 1;
    }

    ProgramArguments arguments(argc, argv, qtPlatformArguments(session));
    QApplication application(arguments.count(), arguments.values());
    QApplication::setApplicationName(QStringLiteral("vantor-mcp"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantor MCP"));
    // The program lives in the tray: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::QtScheduler main;
    platform::OpenSSLRandom random;
    const platform::LinuxProcessInfo process;
    HostStatus status;
    // Where no tray shows the panel's connection state, standard error is all that tells why
    // the program doesn't listen (a port taken or not valid, settings it can't read).
    const auto sayProblems = status.problem().subscribe([](const std::optional<std::string>& problem) {
        if (problem) std::cerr << "vantor-mcp: " << *problem << std::endl;
    });
    // A bridge that started the program and finds nothing listening tells the agent why, from
    // the note kept beside the lock. A note left by an instance that ended goes now.
    const auto problemNote = platform::problemNoteFile(lockFile);
    platform::writeProblemNote(problemNote, std::nullopt);
    const auto noteProblems = status.problem().subscribe([&problemNote](const std::optional<std::string>& problem) {
        platform::writeProblemNote(problemNote, problem);
    });
    const auto removeNote = qScopeGuard([&problemNote] { platform::writeProblemNote(problemNote, std::nullopt); });
    DesktopGuidance guidance(main, status, process.ownPID());
    guidance.setPickerNote(pickerNote(session));
    const ServingContext serving{main, status, *settings, guidance.tools(), process.appVersion()};

    asio::thread_pool hostThreads(kHostThreads);
    auto serve = [&serving](mcp::HTTPRequest request, std::string token, std::stop_token peerGone) {
        return serveRequest(std::move(request), std::move(token), serving, std::move(peerGone));
    };
    const auto checkHead = [](const mcp::HTTPRequest& head, const std::string& token) {
        return accessRefusal(head, token);
    };
    // A client that opens a connection for each request may open thousands at once.
    HostLimits limits;
    limits.maxConnections = connectionCapFor(platform::raiseOpenFileLimit());
    const auto host =
        MCPHost::make(hostThreads.get_executor(), {main, status, *settings, random, serve, checkHead}, limits);

    TrayIcon tray;
    const auto followSharing = guidance.share().sharing().subscribe(
        [&tray](const std::optional<WindowShare::Sharing>& shared) { tray.setSharing(shared.has_value()); });

    // The tray panel, and the welcome window of the first run and of the panel's setup guide.
    platform::QtClipboard clipboard;
    const TryIt tryIt = [&guidance] { return guidance.looking().tryIt(); };
    MenuModel menu({main, status, guidance.share().sharing(), [&guidance] { guidance.share().stop(); }, *settings,
                    clipboard, process, random, tryIt, ui::shortLocalTime});
    ui::TrayPanel panel(menu);
    panel.attach(tray.item());
    const auto iconPlace = [&tray] { return ui::placeOfIcon(tray.item()); };
    ui::WelcomeWindow welcome(
        {status, *settings, clipboard, process, tryIt, iconPlace, ui::watchTray, [&panel] { panel.openInWindow(); }});
    const auto startHost = [&] { asio::co_spawn(hostThreads, host->start(), reportHostFailure); };

    // The panel's token reset and footer, and the notice a second start of the program shows.
    ui::PanelAdditions additions({menu, panel.view(), status, *settings, random, process, welcome, startHost,
                                  [] { QApplication::quit(); }, tray.item(), [&panel] { panel.openInWindow(); },
                                  ui::watchTray});
    std::optional<ui::ReopenWatcher> reopenWatcher;
    // Whoever started the program again may have freed the port that the host waits for.
    auto onReopen = [&additions, &host](platform::Reopens started) {
        host->retryListeningNow();
        if (started.byUser > 0) additions.showRunningNotice();
    };
    if (reopens) reopenWatcher.emplace(std::move(*reopens), std::move(onReopen));

    // Without a tray nothing else of the program would be seen once the welcome window was.
    startApplication(main, *settings, startHost, welcome, [&additions] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) additions.showRunningNotice();
    });

    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&hostThreads] {
        hostThreads.stop();
        hostThreads.join();
    });
    return QApplication::exec();
}

}  // namespace app
