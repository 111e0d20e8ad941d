#include "platform/qt/qt_input_guard.hpp"

#include "platform/fake/virtual_scheduler.hpp"
#include "platform/qt/qt_dialog_keys.hpp"
#include "tests/support/offscreen_application.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuardTime = InputGuard::kTime;

// ServerClock: the window system's clock of the input, as the X server keeps it: the time of the
// test's events, which stamp the time before them, in 32 bits; or none, as a window system that
// stamps no input so. The focus came readLate before the program learnt of it and asked.
class ServerClock final : public InputClock {
public:
    explicit ServerClock(const quint64& time) : time_(time) {}

    void watchFocus(WindowID) override {}

    std::optional<Ask> askFocus(WindowID) override {
        if (!stamps) return std::nullopt;
        focusTimes_.push_back(static_cast<Time>(time_ - readLate));
        return focusTimes_.size() - 1;
    }

    std::optional<Time> focusSince(Ask ask) override {
        if (!answers || ask >= focusTimes_.size()) return std::nullopt;
        return focusTimes_[ask];
    }

    // focusCame: when the focus came last, by this clock.
    Time focusCame() const { return focusTimes_.empty() ? 0 : focusTimes_.back(); }

    bool stamps = true;
    // answers: whether the answers have come yet.
    bool answers = true;
    quint64 readLate = 0;

private:
    const quint64& time_;
    std::vector<Time> focusTimes_;
};

// A window that asks, as the request panel does: OK (the default, focused) and Cancel with the
// dialog keys, its input guarded, laid out off screen, beside another window of the program.
// The events come as the window system delivers them, to the focused widget, with X11's key
// codes and times; a held key repeats as X11 repeats it: a release and a press at one moment.
// The window system's clock is the events' (ServerClock): an event is stamped with the time it
// was made, which may be long before the program reads it.
class InputGuardTest : public ::testing::Test {
protected:
    enum class Step {
        press,       // of the key
        release,     // of the key
        repeat,      // of the held key: a release and a press, both marked as repeats
        twoParts,    // a repeat that Qt didn't mark: a release and a press at one moment
        guardTimeOver,
        partOfIt,    // three quarters of the guard time pass
        click,       // on OK
        showAgain,   // hidden, shown and focused again
        focusAway,   // the program's other window takes the focus
        focusBack,   // the window has it again
        // Made in the guard time, read only after it, the program too busy to read its input
        // meanwhile: stamped 100 ms before the guard time ended, by the time the focus came.
        pressMadeInIt,
        clickMadeInIt,
        // The program learns of the focus 400 ms after it came: hidden, shown and focused again.
        focusReadLate,
        // 300 ms pass by the window system's clock while the program, busy, runs no timer.
        busy,
        // The program runs the timers it held back.
        timersRun,
        // The clock of the next press is the guard time after the focus (or 1 ms before).
        toGuardEnd,
        toJustBeforeGuardEnd,
        // The clock's answer to the ask at the focus hasn't come yet / comes.
        answerLate,
        answerComes,
        // Sent by another program: no time of its own.
        unstampedPress,
        unstampedClick,
    };
    struct Key {
        int key;
        quint32 code;
    };
    static constexpr Key kReturn{Qt::Key_Return, 36}, kSpace{Qt::Key_Space, 65}, kEscape{Qt::Key_Escape, 9};

    void SetUp() override {
        test_support::offscreenApplication();
        other = std::make_unique<QWidget>();
        otherButton = new QPushButton("Other", other.get());
        QObject::connect(otherButton, &QPushButton::clicked, [this] { ++otherClicks; });
        other->show();
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        cancel = new QPushButton("Cancel", window.get());
        ok = new QPushButton("OK", window.get());
        layout->addWidget(cancel);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++oks; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancels; });
        useDialogKeys(*window, ok, cancel);
        guardInput(*window, {main, clock});
        window->show();
        ASSERT_NO_FATAL_FAILURE(focus(*window, ok));
    }

    // focus: the window system gives the keyboard focus to target's window, and the window its
    // focus to widget. The offscreen platform keeps the focus on a window while it is hidden:
    // the program is told of the focus again.
    static void focus(QWidget& target, QWidget* widget) {
        target.activateWindow();
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == target.windowHandle(); }));
        QApplication::setActiveWindow(&target);
        widget->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == widget; }));
    }

    // tick: the clock moves on by ms; a time of 0 would be an event another program sent.
    void tick(quint64 ms = 1) {
        time += ms;
        if (static_cast<InputClock::Time>(time) == 0) ++time;
    }

    // stamp: the window system's time on an event made at t, in its 32 bits.
    static quint64 stamp(quint64 t) { return static_cast<InputClock::Time>(t); }

    void run(Step step, Key key) {
        switch (step) {
            case Step::press:
                tick();
                send(QEvent::KeyPress, key, false, stamp(time));
                break;
            case Step::release:
                tick();
                send(QEvent::KeyRelease, key, false, stamp(time));
                break;
            case Step::repeat:
                tick();
                send(QEvent::KeyRelease, key, true, stamp(time));
                send(QEvent::KeyPress, key, true, stamp(time));
                break;
            case Step::twoParts:
                tick();
                send(QEvent::KeyRelease, key, false, stamp(time));
                send(QEvent::KeyPress, key, false, stamp(time));
                break;
            case Step::guardTimeOver:
                tick(kGuardTime.count());
                main.advance(kGuardTime);
                break;
            case Step::partOfIt:
                tick(kGuardTime.count() * 3 / 4);
                main.advance(kGuardTime * 3 / 4);
                break;
            case Step::click:
                tick();
                clickOn(ok, stamp(time));
                break;
            case Step::pressMadeInIt:
                send(QEvent::KeyPress, key, false, madeInIt());
                break;
            case Step::clickMadeInIt:
                clickOn(ok, madeInIt());
                break;
            case Step::focusReadLate:
                clock.readLate = 400;
                run(Step::showAgain, key);
                clock.readLate = 0;
                break;
            case Step::busy:
                tick(300);
                break;
            case Step::timersRun:
                main.advance(2 * kGuardTime);
                break;
            case Step::toGuardEnd:
            case Step::toJustBeforeGuardEnd:
                time += static_cast<InputClock::Time>(clock.focusCame() + kGuardTime.count() - 1 -
                                                      static_cast<InputClock::Time>(time));
                if (step == Step::toJustBeforeGuardEnd) --time;
                break;
            case Step::answerLate:
                clock.answers = false;
                break;
            case Step::answerComes:
                clock.answers = true;
                break;
            case Step::unstampedPress:
                send(QEvent::KeyPress, key, false, 0);
                break;
            case Step::unstampedClick:
                clickOn(ok, 0);
                break;
            case Step::showAgain:
                window->hide();
                window->show();
                focus(*window, ok);
                break;
            case Step::focusAway:
                focus(*other, otherButton);
                break;
            case Step::focusBack:
                focus(*window, ok);
                break;
        }
        QApplication::processEvents();
    }

    quint64 madeInIt() const { return stamp(clock.focusCame() + kGuardTime.count() - 100); }

    // clickOn: a click on button, pressed at the time made and released a moment later.
    static void clickOn(QPushButton* button, quint64 made) {
        const QPointF at = QRectF(button->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(made);
        QApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        release.setTimestamp(made == 0 ? 0 : stamp(made + 1));
        QApplication::sendEvent(button, &release);
    }

    // looksNotYetActive: drawn as disabled in the window's every state.
    static bool looksNotYetActive(const QPushButton* button) {
        const auto palette = button->palette();
        const auto disabled = palette.color(QPalette::Disabled, QPalette::ButtonText);
        return palette.color(QPalette::Active, QPalette::ButtonText) == disabled &&
               palette.color(QPalette::Inactive, QPalette::ButtonText) == disabled;
    }

    void send(QEvent::Type type, Key key, bool autoRepeat, quint64 timestamp) {
        const QString text = key.key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent event(type, key.key, Qt::NoModifier, key.code, 0, 0, text, autoRepeat);
        event.setTimestamp(timestamp);
        QWidget* receiver = QApplication::focusWidget();
        QApplication::sendEvent(receiver != nullptr ? receiver : window.get(), &event);
    }

    static bool waitFor(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 3000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // kEpochs: where the window system's clock stands as a case starts: early, and just before
    // its 32 bits pass half their range and wrap, which the guard time then straddles.
    static constexpr quint64 kEpochs[] = {1000, (quint64{1} << 31) - 500, (quint64{1} << 32) - 500};

    quint64 time = 1000;
    ServerClock clock{time};
    VirtualScheduler main;
    std::unique_ptr<QWidget> other;
    QPushButton* otherButton = nullptr;
    std::unique_ptr<QWidget> window;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    int oks = 0, cancels = 0, otherClicks = 0;
};

// A key or a click meant for another window never answers: not in the guard time, which starts
// when the window has the focus and again with each press or click in it and each time the
// focus comes back, and not by the repeats of a key held since before the window showed, even
// once the guard time is over. Escape may decline at once; once the guard time is over, a new
// press or click answers.
TEST_F(InputGuardTest, OnlyAKeyOrClickMeantForTheWindowAnswersIt) {
    using enum Step;
    const struct {
        const char* name;
        Key key;
        std::vector<Step> steps;
        int wantOKs;
        int wantCancels;
    } kCases[] = {
        {"Return pressed in the guard time", kReturn, {press, release, guardTimeOver}, 0, 0},
        {"Return pressed after the guard time", kReturn, {guardTimeOver, press, release}, 1, 0},
        {"Return held since before, released after the guard time", kReturn,
         {repeat, repeat, guardTimeOver, repeat, repeat, release}, 0, 0},
        {"Return held since before, first heard after the guard time", kReturn,
         {guardTimeOver, repeat, repeat, release}, 0, 0},
        {"Return held since before, its repeats read in two parts", kReturn,
         {guardTimeOver, twoParts, twoParts, release}, 0, 0},
        {"Return pressed in the guard time and held past it", kReturn,
         {press, guardTimeOver, repeat, repeat, release}, 0, 0},
        {"Return pressed in the guard time, then again after it", kReturn,
         {press, release, guardTimeOver, press, release}, 1, 0},
        {"Return held after the guard time presses once", kReturn,
         {guardTimeOver, press, repeat, repeat, twoParts, release}, 1, 0},
        {"Space pressed in the guard time, released after it", kSpace, {press, guardTimeOver, release}, 0, 0},
        {"Space pressed after the guard time", kSpace, {guardTimeOver, press, release}, 1, 0},
        {"Escape pressed in the guard time declines", kEscape, {press, release}, 0, 1},
        {"Escape held since before declines nothing", kEscape, {repeat, guardTimeOver, repeat, release}, 0, 0},
        {"a click in the guard time", kReturn, {click, guardTimeOver}, 0, 0},
        {"a click after the guard time", kReturn, {guardTimeOver, click}, 1, 0},
        {"Return in the guard time of a second show", kReturn, {guardTimeOver, showAgain, press, release}, 0, 0},
        {"Return after the guard time of a second show", kReturn,
         {guardTimeOver, showAgain, guardTimeOver, press, release}, 1, 0},
        {"Return in the guard time of a show soon after another", kReturn, {partOfIt, showAgain, partOfIt, press}, 0,
         0},
        {"Return late in a guard time started again by Return", kReturn,
         {partOfIt, press, release, partOfIt, press, release, guardTimeOver, press, release}, 1, 0},
        {"a click late in a guard time started again by a click", kReturn,
         {partOfIt, click, partOfIt, click, guardTimeOver, click}, 1, 0},
        {"Return as the focus comes back", kReturn, {guardTimeOver, focusAway, focusBack, press, release}, 0, 0},
        {"Return after the guard time of the focus come back", kReturn,
         {guardTimeOver, focusAway, focusBack, guardTimeOver, press, release}, 1, 0},
        {"Return late in a guard time started again by the focus", kReturn,
         {partOfIt, focusAway, focusBack, partOfIt, press, release}, 0, 0},
        {"the guard time waits for the focus", kReturn, {focusAway, guardTimeOver, focusBack, partOfIt, click}, 0, 0},
        {"a click while the focus is elsewhere", kReturn, {guardTimeOver, focusAway, click}, 0, 0},
        {"a click while the focus went elsewhere in the guard time", kReturn, {partOfIt, focusAway, partOfIt, click},
         0, 0},
    };
    for (const bool stamped : {true, false}) {
        SCOPED_TRACE(stamped ? "input stamped by the window system's clock" : "input not stamped so");
        clock.stamps = stamped;
        for (const auto epoch : kEpochs) {
            SCOPED_TRACE(testing::Message() << "the clock at " << epoch);
            for (const auto& c : kCases) {
                SCOPED_TRACE(c.name);
                time = epoch;
                oks = cancels = 0;
                run(showAgain, c.key);
                for (const auto step : c.steps) run(step, c.key);
                EXPECT_EQ(oks, c.wantOKs);
                EXPECT_EQ(cancels, c.wantCancels);
            }
        }
    }
}

// A program too busy to read its input reads the keys and clicks of the guard time only after
// its timer has ended it: where the window system stamps them, they are known by when they were
// made, held back, and start the guard time again, as they would have had they been read in
// time; so do those with no time of their own, which another program sent. Where it stamps none,
// the guard judges them by when it reads them, as it must.
TEST_F(InputGuardTest, AKeyOrClickMadeInTheGuardTimeNeverAnswersHoweverLateItIsRead) {
    using enum Step;
    const struct {
        const char* name;
        Key key;
        bool stamped;
        std::vector<Step> steps;
        int wantOKs;
        int wantCancels;
        bool looksGuarded;
    } kCases[] = {
        {"Return made in the guard time", kReturn, true, {guardTimeOver, pressMadeInIt, release}, 0, 0, true},
        {"Return made in the guard time, then Return at once", kReturn, true,
         {guardTimeOver, pressMadeInIt, release, press, release}, 0, 0, true},
        {"Return made in the guard time, then Return late in the guard time it started", kReturn, true,
         {guardTimeOver, pressMadeInIt, release, partOfIt, press, release}, 0, 0, true},
        {"Return made in the guard time, then Return after the guard time it started", kReturn, true,
         {guardTimeOver, pressMadeInIt, release, guardTimeOver, press, release}, 1, 0, false},
        {"Space made in the guard time", kSpace, true, {guardTimeOver, pressMadeInIt, release}, 0, 0, true},
        {"Escape made in the guard time declines", kEscape, true, {guardTimeOver, pressMadeInIt, release}, 0, 1,
         false},
        {"a click made in the guard time", kReturn, true, {guardTimeOver, clickMadeInIt}, 0, 0, true},
        {"a click made in the guard time, then a click at once", kReturn, true,
         {guardTimeOver, clickMadeInIt, click}, 0, 0, true},
        {"a click made in the guard time, then a click after the guard time it started", kReturn, true,
         {guardTimeOver, clickMadeInIt, guardTimeOver, click}, 1, 0, false},
        {"Return with no time", kReturn, true, {guardTimeOver, unstampedPress, release}, 0, 0, true},
        {"a click with no time", kReturn, true, {guardTimeOver, unstampedClick}, 0, 0, true},
        {"Return after the guard time", kReturn, true, {guardTimeOver, press, release}, 1, 0, false},
        {"input not stamped: Return read after the guard time", kReturn, false,
         {guardTimeOver, pressMadeInIt, release}, 1, 0, false},
        {"input not stamped: a click read after the guard time", kReturn, false, {guardTimeOver, unstampedClick}, 1,
         0, false},
    };
    for (const auto epoch : kEpochs) {
        SCOPED_TRACE(testing::Message() << "the clock at " << epoch);
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            clock.stamps = c.stamped;
            time = epoch;
            oks = cancels = 0;
            run(showAgain, c.key);
            for (const auto step : c.steps) run(step, c.key);
            EXPECT_EQ(oks, c.wantOKs);
            EXPECT_EQ(cancels, c.wantCancels);
            EXPECT_EQ(looksNotYetActive(ok), c.looksGuarded) << "how the buttons look";
        }
    }
}

// A program busy as the focus comes learns of it late, and runs its timer late: the guard time
// counts from when the focus came by the window system's clock all the same. A key or click
// made the guard time after it or later counts, whenever the program reads it and whether its
// timer has run or not; one made earlier is held back, read however late, and starts the guard
// time again from when it was made. Until the clock's answer comes, the guard judges by reading.
TEST_F(InputGuardTest, AKeyOrClickMadeTheGuardTimeAfterTheFocusCountsHoweverLateTheProgramIs) {
    using enum Step;
    const struct {
        const char* name;
        std::vector<Step> steps;
        int wantOKs;
        bool looksGuarded;
    } kCases[] = {
        {"Return 1.1 s after the focus, before the timer ran", {focusReadLate, busy, busy, press, release}, 1, false},
        {"a click 1.1 s after the focus, before the timer ran", {focusReadLate, busy, busy, click}, 1, false},
        {"Return 1.1 s after the focus, after the timer ran", {focusReadLate, busy, busy, timersRun, press, release}, 1,
         false},
        {"Return 0.7 s after the focus, its guard time over by the timer later", {focusReadLate, busy, press, timersRun},
         0, false},
        {"Return 0.7 s after the focus, the timer run before it", {focusReadLate, busy, timersRun, press, release}, 0,
         true},
        {"Return made as the guard time ends", {focusReadLate, toGuardEnd, press, release}, 1, false},
        {"Return made 1 ms before the guard time ends", {focusReadLate, toJustBeforeGuardEnd, press, release}, 0, true},
        {"Return made as the guard time ends, read after the timer ran",
         {focusReadLate, toGuardEnd, timersRun, press, release}, 1, false},
        {"Return 1 ms early, read after the timer ran",
         {focusReadLate, toJustBeforeGuardEnd, timersRun, press, release}, 0, true},
        {"Return 0.7 s after the focus, then Return 0.3 s later", {focusReadLate, busy, press, release, busy, press}, 0,
         true},
        {"Return 0.7 s after the focus, then Return 0.9 s later",
         {focusReadLate, busy, press, release, busy, busy, busy, press, release}, 1, false},
        {"a click 0.7 s after the focus, then a click 0.9 s later", {focusReadLate, busy, click, busy, busy, busy, click},
         1, false},
        {"the answer not come: Return read before the timer ran", {answerLate, focusReadLate, busy, busy, press}, 0,
         true},
        {"the answer not come: Return read after the timer ran",
         {answerLate, focusReadLate, busy, busy, timersRun, press, release}, 1, false},
        {"Return 0.7 s after the focus, held back before the answer came",
         {answerLate, focusReadLate, busy, press, release, answerComes, busy, press}, 0, true},
        {"Return 0.7 s after the focus, held back before the answer came, then Return 0.9 s later",
         {answerLate, focusReadLate, busy, press, release, answerComes, busy, busy, busy, press, release}, 1, false},
    };
    for (const auto epoch : kEpochs) {
        SCOPED_TRACE(testing::Message() << "the clock at " << epoch);
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            time = epoch;
            oks = cancels = 0;
            clock.answers = true;
            for (const auto step : c.steps) run(step, kReturn);
            EXPECT_EQ(oks, c.wantOKs);
            EXPECT_EQ(looksNotYetActive(ok), c.looksGuarded) << "how the buttons look";
        }
    }
}

// Letters typed in the guard time into the window's text field show there, and choose nothing:
// the Return after them doesn't answer in the guard time they start again; once it is over,
// Return answers with the field as the user typed it.
TEST_F(InputGuardTest, LettersTypedInTheGuardTimeShowInTheFieldAndChooseNothing) {
    auto* field = new QLineEdit(window.get());
    window->layout()->addWidget(field);
    ASSERT_NO_FATAL_FAILURE(focus(*window, field));
    const auto type = [&](QChar letter, quint64 made) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter.toLatin1() - 'a'), Qt::NoModifier, 38, 0, 0,
                        QString(letter));
        press.setTimestamp(made);
        QApplication::sendEvent(field, &press);
    };
    for (const bool stamped : {true, false}) {
        SCOPED_TRACE(stamped ? "input stamped by the window system's clock" : "input not stamped so");
        clock.stamps = stamped;
        oks = 0;
        field->clear();
        window->hide();
        window->show();
        ASSERT_NO_FATAL_FAILURE(focus(*window, field));
        for (const QChar letter : QStringLiteral("gimp")) {
            tick(30);
            type(letter, stamp(time));
        }
        EXPECT_EQ(field->text(), QStringLiteral("gimp"));
        run(Step::press, kReturn);
        run(Step::release, kReturn);
        EXPECT_EQ(oks, 0) << "Return just after the letters";
        run(Step::guardTimeOver, kReturn);
        run(Step::press, kReturn);
        run(Step::release, kReturn);
        EXPECT_EQ(oks, 1) << "Return once the guard time is over";
        EXPECT_EQ(field->text(), QStringLiteral("gimp"));
    }
}

// Guarded, the buttons look not yet active, so that a click that does nothing shows why; yet
// they stay enabled and the default one keeps the focus, so that Return goes to it afterwards.
TEST_F(InputGuardTest, TheButtonsLookNotYetActiveWhileGuardedAndKeepTheFocus) {
    const auto expectLook = [&](bool guarded, const char* when) {
        SCOPED_TRACE(when);
        for (const auto* button : {ok, cancel}) {
            EXPECT_EQ(looksNotYetActive(button), guarded) << button->text().toStdString();
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        }
    };
    run(Step::showAgain, kReturn);
    expectLook(true, "shown");
    EXPECT_EQ(QApplication::focusWidget(), ok);
    run(Step::guardTimeOver, kReturn);
    expectLook(false, "after the guard time");
    EXPECT_EQ(QApplication::focusWidget(), ok);
    run(Step::focusAway, kReturn);
    expectLook(true, "the focus elsewhere");
    EXPECT_FALSE(looksNotYetActive(otherButton)) << "another window's button";
    run(Step::focusBack, kReturn);
    expectLook(true, "the focus back");
    run(Step::guardTimeOver, kReturn);
    expectLook(false, "after the guard time of the focus come back");
    run(Step::showAgain, kReturn);
    window->hide();
    expectLook(false, "hidden in its guard time");
}

// The guard watches the whole program's input while its window shows; what goes to the
// program's other windows passes untouched.
TEST_F(InputGuardTest, TheProgramsOtherWindowsTakeTheirInputMeanwhile) {
    run(Step::showAgain, kReturn);
    clickOn(otherButton, ++time);
    EXPECT_EQ(otherClicks, 1) << "a click on another window while the guarded one has the focus";
    run(Step::focusAway, kSpace);
    run(Step::press, kSpace);
    run(Step::release, kSpace);
    EXPECT_EQ(otherClicks, 2) << "Space in another window in the guarded one's guard time";
    EXPECT_EQ(oks, 0);
}

// A window hidden or gone in its guard time takes its timer along: one left running would end
// the guard of the window shown again early, or write into the guard that went with the window.
TEST_F(InputGuardTest, AWindowHiddenOrGoneInItsGuardTimeLeavesNoTimer) {
    run(Step::showAgain, kReturn);
    EXPECT_EQ(main.pendingTimers(), 1u);
    window->hide();
    EXPECT_EQ(main.pendingTimers(), 0u) << "hidden";
    main.advance(2 * kGuardTime);

    run(Step::showAgain, kReturn);
    ok = cancel = nullptr;
    window.reset();
    EXPECT_EQ(main.pendingTimers(), 0u) << "gone";
    // A timer left behind would run now, on the guard that went with its window.
    main.advance(2 * kGuardTime);
}

}  // namespace
}  // namespace platform
