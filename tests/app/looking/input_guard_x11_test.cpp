#include "platform/qt/qt_input_guard.hpp"

#include "app/looking/request_panel.hpp"
#include "platform/qt/qt_request_panels.hpp"
#include "tests/app/looking/window_share_x11.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::InputGuard;
using platform::LookAnswer;
using test_support::TestWindow;

const platform::RequestViewContent kClientRequest{"Claude wants to see a window",
                                                  "To find the export settings you asked about.", true};

// kDeliberate: how long after the dialog has the focus the user answers on purpose: the guard
// time and a margin.
constexpr auto kDeliberate = 1000ms;
static_assert(InputGuard::kTime < kDeliberate);

// ClickCount: the presses of a mouse button that reach a window of this process, as the window
// system hands them to it: before any widget or filter may take them.
class ClickCount final : public QObject {
public:
    explicit ClickCount(const QWindow* window) : window_(window) { QApplication::instance()->installEventFilter(this); }
    ~ClickCount() override { QApplication::instance()->removeEventFilter(this); }
    ClickCount(const ClickCount&) = delete;
    ClickCount& operator=(const ClickCount&) = delete;

    int presses() const { return presses_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched == window_) ++presses_;
        return QObject::eventFilter(watched, event);
    }

private:
    const QWindow* window_;
    int presses_ = 0;
};

// WindowManagerStall: the session's window manager stopped, as a busy desktop holds it, until
// resume() or the end of the scope.
class WindowManagerStall {
public:
    explicit WindowManagerStall(const test_support::XSession& session) {
        // "pid start-time", as the session's script records the processes it started.
        std::ifstream file(session.folder + "/openbox.pid");
        std::string started;
        file >> pid_ >> started;
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string field;
        for (int index = 1; index <= 22 && stat >> field; ++index) {
        }
        if (pid_ <= 0 || field != started || ::kill(pid_, SIGSTOP) != 0) {
            ADD_FAILURE() << "the session's window manager can't be stopped (pid " << pid_ << ")";
            pid_ = 0;
        }
    }
    ~WindowManagerStall() { resume(); }
    WindowManagerStall(const WindowManagerStall&) = delete;
    WindowManagerStall& operator=(const WindowManagerStall&) = delete;

    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// The request panel and the picker guarded as the program guards them: by the main thread's
// timers and the program's guard time, with real keys typed through the X server while a test
// window stands in for the terminal the user types in.
class InputGuardX11Test : public WindowShareX11Test {
protected:
    enum class Dialog { panel, picker };
    static constexpr Dialog kDialogs[] = {Dialog::panel, Dialog::picker};

    platform::Scheduler& guardScheduler() override { return *main; }
    platform::InputClock& guardClock() override { return *inputClock; }

    void SetUp() override {
        WindowShareX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        panels.emplace(InputGuard{*main, *inputClock});
        requests.emplace(*panels, *main);
        terminal = std::make_unique<TestWindow>(
            session(), test_support::TestWindowOptions{.title = "Typing Here", .bounds = {200, 150, 400, 300}});
    }

    void TearDown() override {
        if (panelAnswer && !panelAnswer->done) {
            if (auto* panel = widgetOf(Dialog::panel)) panel->close();
            EXPECT_TRUE(pumpUntil([&] { return panelAnswer->done; }));
        }
        if (pick && !pick->done) {
            if (auto* picker = dialog()) picker->reject();
            EXPECT_TRUE(pumpUntil([&] { return pick->done; }));
        }
        terminal.reset();
        requests.reset();
        panels.reset();
        WindowShareX11Test::TearDown();
    }

    static const char* nameOf(Dialog which) { return which == Dialog::panel ? "the request panel" : "the picker"; }
    static QString titleOf(Dialog which) {
        return which == Dialog::panel ? QStringLiteral("Vantor MCP")
                                      : QString::fromUtf8(platform::detail::WindowPickerDialog::kTitle);
    }

    void open(Dialog which) {
        if (which == Dialog::panel) {
            panelAnswer = run(requests->present(LookAnswer::declined(), kClientRequest));
        } else {
            pick = run(share->pick());
        }
    }

    bool answered(Dialog which) const {
        return which == Dialog::panel ? panelAnswer && panelAnswer->done : pick && pick->done;
    }

    // widgetOf: the dialog's window while this process shows it, or null.
    static QWidget* widgetOf(Dialog which) {
        if (which == Dialog::picker) return dialog();
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->windowTitle() == titleOf(which) && widget->isVisible()) return widget;
        }
        return nullptr;
    }

    static QPushButton* defaultButton(const QWidget& window) {
        for (auto* button : window.findChildren<QPushButton*>()) {
            if (button->isDefault()) return button;
        }
        return nullptr;
    }

    // looksNotYetActive: the button drawn as disabled, as the guard draws it.
    static bool looksNotYetActive(const QPushButton& button) {
        const auto palette = button.palette();
        return palette.color(QPalette::Active, QPalette::ButtonText) ==
               palette.color(QPalette::Disabled, QPalette::ButtonText);
    }

    // hasKeyboard: whether the X server gives the keys to the dialog's window.
    bool hasKeyboard(Dialog which) {
        const auto* widget = widgetOf(which);
        return widget != nullptr && test_support::focusedWindow(x->get()) == xcb_window_t(widget->winId());
    }

    // awaitKeyboard: waits until the X server gives the keys to the dialog; returns when it saw
    // that.
    std::chrono::steady_clock::time_point awaitKeyboard(Dialog which) {
        EXPECT_TRUE(pumpUntil([&] { return hasKeyboard(which); }))
            << nameOf(which) << " should get the focus; the focus is on "
            << test_support::describeWindow(x->get(), test_support::focusedWindow(x->get()).value_or(0));
        return std::chrono::steady_clock::now();
    }

    // awaitGuardStarted: waits until the X server gives the keys to the dialog and this process
    // has learnt it: the guard time starts then.
    void awaitGuardStarted(Dialog which) {
        awaitKeyboard(which);
        ASSERT_TRUE(pumpUntil([&] {
            const auto* widget = widgetOf(which);
            return widget != nullptr && QGuiApplication::focusWindow() == widget->windowHandle();
        })) << "this process should learn that " << nameOf(which) << " has the focus";
    }

    // expectUnanswered: once this process has handled what the X server sent it so far.
    void expectUnanswered(Dialog which, const char* after) {
        settle();
        EXPECT_FALSE(answered(which)) << after << " answered " << nameOf(which);
    }

    // awaitGuardOver: a second after the dialog got the focus, as a user who reads it has it:
    // by then the guard is over, and the buttons show it.
    void awaitGuardOver(Dialog which, std::chrono::steady_clock::time_point focused) {
        pumpUntil([&] { return std::chrono::steady_clock::now() >= focused + kDeliberate; }, kDeliberate);
        const auto* widget = widgetOf(which);
        ASSERT_NE(widget, nullptr);
        const auto* button = defaultButton(*widget);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !looksNotYetActive(*button); }))
            << "the guard of " << nameOf(which) << " should be over a second after it got the focus";
    }

    // answerDeliberately: Return a second after the dialog got the focus answers it.
    void answerDeliberately(Dialog which, std::chrono::steady_clock::time_point focused) {
        ASSERT_FALSE(answered(which));
        ASSERT_NO_FATAL_FAILURE(awaitGuardOver(which, focused));
        auto* widget = widgetOf(which);
        auto* button = defaultButton(*widget);
        ASSERT_TRUE(hasKeyboard(which));
        ASSERT_EQ(QApplication::focusWidget(), which == Dialog::panel ? button : widget->focusWidget())
            << "the focus stays where it was";
        session().runChecked({"xdotool", "key", "Return"});
        ASSERT_TRUE(pumpUntil([&] { return answered(which); })) << "a deliberate Return answers " << nameOf(which);
        if (which == Dialog::panel) {
            EXPECT_EQ(panelAnswer->value, LookAnswer::choose(platform::ShareGrant::once));
        } else {
            ASSERT_TRUE(pick->value);
            EXPECT_EQ(pick->value->outcome, WindowShare::Pick::Outcome::window);
        }
    }

    // openHeldAroundTheFocus: opens the dialog while the window manager is stopped, then holds
    // the program's main loop (this thread) from before the window manager focuses it until
    // kFirstHold after, the user having been in the window active (default: the terminal);
    // returns when the X server gave it the keyboard, as this test saw it (the focus came then
    // or a little earlier).
    static constexpr auto kFirstHold = 400ms;
    std::chrono::steady_clock::time_point openHeldAroundTheFocus(Dialog which, std::string active = {}) {
        // Stopped only once it has handled the windows made so far: stopped while it holds the
        // server, it would stop every other client with it.
        session().runChecked(
            {"xdotool", "windowactivate", "--sync", active.empty() ? terminal->idText() : std::move(active)});
        WindowManagerStall stall(session());
        open(which);
        EXPECT_TRUE(pumpUntil([&] { return widgetOf(which) != nullptr; })) << "shown by the program";
        // The program's requests reach the server before the main loop stops.
        platform::xcbReply(x->get(), xcb_get_input_focus(x->get()), xcb_get_input_focus_reply);
        pump(50ms);
        EXPECT_FALSE(hasKeyboard(which)) << "the stopped window manager can't have focused it";
        stall.resume();
        const auto deadline = std::chrono::steady_clock::now() + test_support::kLongWait;
        while (!hasKeyboard(which) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        const auto focused = std::chrono::steady_clock::now();
        EXPECT_TRUE(hasKeyboard(which)) << nameOf(which) << " should get the focus";
        std::this_thread::sleep_until(focused + kFirstHold);
        return focused;
    }

    std::optional<platform::QtRequestPanels> panels;
    std::optional<RequestPanel> requests;
    std::unique_ptr<TestWindow> terminal;
    std::shared_ptr<test_support::Outcome<LookAnswer>> panelAnswer;
    std::shared_ptr<test_support::Outcome<WindowShare::Pick>> pick;
};

// A deliberate Return a second after the dialog has the focus answers it. Until the guard is
// over, its buttons look not yet active, and the default one has the focus all the same.
TEST_F(InputGuardX11Test, ADeliberateReturnASecondAfterTheFocusAnswers) {
    for (const auto which : kDialogs) {
        SCOPED_TRACE(nameOf(which));
        // The look as this process learns of the focus: on a busy machine, the guard time may be
        // over by the time the test's next check runs.
        std::optional<bool> guardedAtTheFocus;
        const auto watching =
            QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [&](const QWindow* focus) {
                const auto* widget = widgetOf(which);
                const auto* button = widget != nullptr ? defaultButton(*widget) : nullptr;
                if (!guardedAtTheFocus && button != nullptr && focus == widget->windowHandle()) {
                    guardedAtTheFocus = looksNotYetActive(*button);
                }
            });
        open(which);
        const auto focused = awaitKeyboard(which);
        const bool known = pumpUntil([&] { return guardedAtTheFocus.has_value(); });
        QObject::disconnect(watching);
        ASSERT_TRUE(known) << "this process should learn that " << nameOf(which) << " has the focus";
        EXPECT_TRUE(*guardedAtTheFocus) << "guarded at first";
        const auto* button = defaultButton(*widgetOf(which));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
        if (which == Dialog::panel) {
            EXPECT_EQ(QApplication::focusWidget(), button);
        }
        session().saveScreen(which == Dialog::panel ? "input-guard-panel" : "input-guard-picker");
        answerDeliberately(which, focused);
    }
}

// A busy window manager maps and focuses the dialog long after the program showed it: the guard
// time starts with the focus, so one Return typed just as the dialog gets the focus (meant for
// the terminal the user was in) doesn't answer it.
TEST_F(InputGuardX11Test, AReturnAtTheFocusOfADialogAWindowManagerHeldBackDoesNotAnswer) {
    for (const auto which : kDialogs) {
        SCOPED_TRACE(nameOf(which));
        session().runChecked({"xdotool", "windowactivate", "--sync", terminal->idText()});
        WindowManagerStall stall(session());
        open(which);
        ASSERT_TRUE(pumpUntil([&] { return widgetOf(which) != nullptr; })) << "shown by the program";
        // Longer than the guard time: the stall is what a busy desktop does.
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(InputGuard::kTime) + 200ms);
        EXPECT_FALSE(hasKeyboard(which)) << "the stopped window manager can't have focused it";
        stall.resume();
        const auto focused = awaitKeyboard(which);
        session().runChecked({"xdotool", "key", "Return"});
        expectUnanswered(which, "Return at its focus");
        answerDeliberately(which, focused);
    }
}

// The user goes back to the terminal and the focus comes back to the dialog (the terminal
// closed, say) long after its guard time: the guard starts again, and Return typed at once
// doesn't answer.
TEST_F(InputGuardX11Test, AReturnAsTheFocusComesBackDoesNotAnswer) {
    for (const auto which : kDialogs) {
        SCOPED_TRACE(nameOf(which));
        open(which);
        ASSERT_NO_FATAL_FAILURE(awaitGuardOver(which, awaitKeyboard(which)));

        session().runChecked({"xdotool", "windowactivate", "--sync", terminal->idText()});
        ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() != widgetOf(which)->windowHandle(); }))
            << "the program should learn that the focus went";
        session().runChecked({"xdotool", "windowactivate", std::to_string(widgetOf(which)->winId())});
        const auto focused = awaitKeyboard(which);
        session().runChecked({"xdotool", "key", "Return"});
        expectUnanswered(which, "Return as the focus came back");
        answerDeliberately(which, focused);
    }
}

// A user types in a terminal, Return every 0.4 s, while the dialog appears and takes the focus:
// each Return that reaches the dialog starts its guard time again, so none answers it.
TEST_F(InputGuardX11Test, ReturnEveryFewTenthsOfASecondMeantForATerminalNeverAnswers) {
    constexpr int kReturns = 10;
    constexpr int kEvery = 400;  // ms
    for (const auto which : kDialogs) {
        SCOPED_TRACE(nameOf(which));
        session().runChecked({"xdotool", "windowactivate", "--sync", terminal->idText()});
        test_support::KeyCount returns(Qt::Key_Return, titleOf(which));
        const test_support::KeyUp releasedAtTheEnd{session(), "Return"};
        // The test window changes its colour with each key it gets.
        const auto terminalColour = [&] {
            const auto shown = test_support::shownWindow(x->get(), xcb_window_t(terminal->id()));
            if (!shown) return 0u;
            const auto picture = grab({double(shown->x + 10), double(shown->y + 10), 1, 1});
            return picture.pixels ? test_support::rgb(picture, 0, 0) : 0u;
        };
        const auto before = terminalColour();
        // One xdotool for them all: it keeps the beat better than one started for each key.
        std::vector<std::string> argv{"xdotool", "key", "--delay", std::to_string(kEvery)};
        argv.insert(argv.end(), kReturns, "Return");
        test_support::ChildProcess typing(argv, session().environment());
        ASSERT_TRUE(pumpUntil([&] { return terminalColour() != before; })) << "the terminal gets the first Return";
        open(which);
        const auto typingTime = std::chrono::milliseconds(kReturns * kEvery);
        ASSERT_TRUE(pumpUntil([&] { return typing.wait(0ms).has_value(); }, typingTime + test_support::kLongWait))
            << "the typing should end";
        expectUnanswered(which, "Return typed for the terminal");
        EXPECT_GE(returns.presses(), 3) << "Returns should have reached " << nameOf(which);
        // A pause as long as the guard time would let a Return answer, rightly.
        quint64 longest = 0;
        const auto& times = returns.timestamps();
        for (auto at = times.begin(); at != times.end() && std::next(at) != times.end(); ++at) {
            longest = std::max(longest, *std::next(at) - *at);
        }
        EXPECT_LT(longest, quint64(InputGuard::kTime.count()))
            << "the typing kept no beat of " << kEvery << " ms; the longest pause was " << longest << " ms";
        answerDeliberately(which, std::chrono::steady_clock::now());
    }
}

// A desktop so busy that the program reads its input late: its main loop held for 1.5 s while
// Return is typed every 0.4 s from the moment the dialog has the focus. As the loop runs again,
// the guard time is long over by the program's timer, which runs before the Returns are read:
// they were made in the guard time all the same, and none answers. A deliberate Return once
// the guard is over does (on the request panel: it shares, and the program opens the picker).
TEST_F(InputGuardX11Test, ReturnsMadeInTheGuardTimeNeverAnswerHoweverLateTheProgramReadsThem) {
    constexpr int kReturns = 4;
    constexpr int kEvery = 400;  // ms
    constexpr auto kBusy = 1500ms;
    static_assert(kEvery < InputGuard::kTime.count() && InputGuard::kTime < kBusy);
    for (const auto which : kDialogs) {
        SCOPED_TRACE(nameOf(which));
        open(which);
        ASSERT_NO_FATAL_FAILURE(awaitGuardStarted(which));
        test_support::KeyCount returns(Qt::Key_Return, titleOf(which));
        const test_support::KeyUp releasedAtTheEnd{session(), "Return"};
        // This thread is the program's main thread: while it types, nothing else runs on it.
        const auto held = std::chrono::steady_clock::now();
        std::vector<std::string> argv{"xdotool", "key", "--delay", std::to_string(kEvery)};
        argv.insert(argv.end(), kReturns, "Return");
        session().runChecked(argv);
        std::this_thread::sleep_until(held + kBusy);
        expectUnanswered(which, "Return typed while the program was busy");
        EXPECT_EQ(returns.presses(), kReturns) << "the Returns should have reached " << nameOf(which);
        answerDeliberately(which, std::chrono::steady_clock::now());
    }
}

// A click made on the dialog's default button the moment it has the focus, as a user clicks
// where another program's button was, never answers it, even read by a program so busy that its
// guard time is over by its timer before it reads the click. A click once the guard is over does.
TEST_F(InputGuardX11Test, AClickInTheGuardTimeNeverAnswersHoweverLateItIsReadAndOneAfterItDoes) {
    constexpr auto kBusy = 1500ms;
    static_assert(InputGuard::kTime < kBusy);
    for (const auto which : kDialogs) {
        SCOPED_TRACE(nameOf(which));
        open(which);
        ASSERT_NO_FATAL_FAILURE(awaitGuardStarted(which));
        const auto* widget = widgetOf(which);
        auto* button = defaultButton(*widget);
        ASSERT_NE(button, nullptr);
        ClickCount clicks(widget->windowHandle());
        // This thread is the program's main thread: while it clicks, nothing else runs on it.
        const auto held = std::chrono::steady_clock::now();
        const auto at = button->mapToGlobal(button->rect().center());
        xcb_warp_pointer(x->get(), XCB_WINDOW_NONE, x->root(), 0, 0, 0, 0, static_cast<std::int16_t>(at.x()),
                         static_cast<std::int16_t>(at.y()));
        platform::xcbReply(x->get(), xcb_get_input_focus(x->get()), xcb_get_input_focus_reply);
        session().runChecked({"xdotool", "click", "1"});
        std::this_thread::sleep_until(held + kBusy);
        expectUnanswered(which, "a click made in the guard time");
        ASSERT_EQ(clicks.presses(), 1) << "the click should have reached " << nameOf(which);

        ASSERT_NO_FATAL_FAILURE(awaitGuardOver(which, std::chrono::steady_clock::now()));
        clickAt(*button);
        ASSERT_TRUE(pumpUntil([&] { return answered(which); })) << "a click after the guard time answers";
        if (which == Dialog::panel) {
            EXPECT_EQ(panelAnswer->value, LookAnswer::choose(platform::ShareGrant::once));
        } else {
            ASSERT_TRUE(pick->value);
            EXPECT_EQ(pick->value->outcome, WindowShare::Pick::Outcome::window);
        }
    }
}

// A program busy around the focus: its main loop held from before the dialog has the focus
// until 0.4 s after it, so that it learns of the focus late, and again from 0.9 s to 1.6 s, so
// that its timer runs late. Return made 1.1 s after the focus, past the guard time, answers the
// request panel all the same.
TEST_F(InputGuardX11Test, AReturnMadeAfterTheGuardTimeAnswersAProgramBusyAroundTheFocus) {
    const auto focused = openHeldAroundTheFocus(Dialog::panel);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= focused + 900ms; }, 900ms);
    // Held again: this thread types while nothing else runs on it.
    std::this_thread::sleep_until(focused + 1100ms);
    session().runChecked({"xdotool", "key", "Return"});
    std::this_thread::sleep_until(focused + 1600ms);
    ASSERT_TRUE(pumpUntil([&] { return answered(Dialog::panel); }))
        << "Return made after the guard time should answer the request panel";
    EXPECT_EQ(panelAnswer->value, LookAnswer::choose(platform::ShareGrant::once));
}

// The same busy program shows the picker, whose first row is a program's dialog, above its main
// window. The user types the main window's name 1 s after the focus, while the program is held,
// and Return at 1.7 s, then Return again a second later if nothing happened: what is shared, if
// anything, is the window the filter as typed names, never the first row.
TEST_F(InputGuardX11Test, ThePickerOfABusyProgramSharesOnlyTheWindowTheTypedFilterNames) {
    test_support::TestWindow mainWindow(
        session(), test_support::TestWindowOptions{.title = "Quarterly Report - Editor", .bounds = {150, 120, 420, 300}});
    test_support::TestWindow printDialog(
        session(),
        test_support::TestWindowOptions{.title = "Print Options", .bounds = {250, 200, 260, 180}, .type = "dialog"});
    const auto focused = openHeldAroundTheFocus(Dialog::picker, printDialog.idText());
    pumpUntil([&] { return std::chrono::steady_clock::now() >= focused + 900ms; }, 900ms);
    ASSERT_NE(dialog(), nullptr);
    const auto rows = dialog()->shownRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front().contains(QStringLiteral("Print Options")))
        << "the program's dialog should be the first row: " << rows.front().toStdString();
    std::this_thread::sleep_until(focused + 1000ms);
    session().runChecked({"xdotool", "type", "--delay", "30", "quarterly"});
    std::this_thread::sleep_until(focused + 1600ms);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= focused + 1700ms; }, 1700ms);
    session().runChecked({"xdotool", "key", "Return"});
    pump(1000ms);
    if (!answered(Dialog::picker)) session().runChecked({"xdotool", "key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return answered(Dialog::picker); })) << "the user's Returns should end the picker";
    ASSERT_TRUE(pick->value);
    if (pick->value->outcome == WindowShare::Pick::Outcome::window) {
        ASSERT_TRUE(pick->value->picked);
        ASSERT_FALSE(pick->value->picked->includedWindows.empty());
        EXPECT_EQ(pick->value->picked->includedWindows.front().id, mainWindow.id())
            << "shared " << pick->value->picked->includedWindows.front().title << ", not the window typed";
    }
}

}  // namespace
}  // namespace app::test
