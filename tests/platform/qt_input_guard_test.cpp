#include "platform/qt/qt_input_guard.hpp"

#include "platform/fake/virtual_scheduler.hpp"
#include "platform/qt/qt_dialog_keys.hpp"
#include "tests/support/offscreen_application.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuardTime = 500ms;

// A window that asks, as the request panel does: OK (the default, focused) and Cancel with the
// dialog keys, its input guarded, laid out off screen. The events come as the window system
// delivers them, to the focused widget, with X11's key codes and times; a held key repeats as
// X11 repeats it: a release and a press at one moment.
class InputGuardTest : public ::testing::Test {
protected:
    enum class Step {
        press,       // of the key
        release,     // of the key
        repeat,      // of the held key: a release and a press, both marked as repeats
        twoParts,    // a repeat that Qt didn't mark: a release and a press at one moment
        guardTimeOver,
        click,       // on OK
        showAgain,
    };
    struct Key {
        int key;
        quint32 code;
    };
    static constexpr Key kReturn{Qt::Key_Return, 36}, kSpace{Qt::Key_Space, 65}, kEscape{Qt::Key_Escape, 9};

    void SetUp() override {
        test_support::offscreenApplication();
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        cancel = new QPushButton("Cancel", window.get());
        ok = new QPushButton("OK", window.get());
        layout->addWidget(cancel);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++oks; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancels; });
        useDialogKeys(*window, ok, cancel);
        guardInput(*window, {main, kGuardTime});
        window->show();
        QApplication::setActiveWindow(window.get());
        ok->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == ok; }));
    }

    void run(Step step, Key key) {
        switch (step) {
            case Step::press:
                send(QEvent::KeyPress, key, false, ++time);
                break;
            case Step::release:
                send(QEvent::KeyRelease, key, false, ++time);
                break;
            case Step::repeat:
                ++time;
                send(QEvent::KeyRelease, key, true, time);
                send(QEvent::KeyPress, key, true, time);
                break;
            case Step::twoParts:
                ++time;
                send(QEvent::KeyRelease, key, false, time);
                send(QEvent::KeyPress, key, false, time);
                break;
            case Step::guardTimeOver:
                main.advance(kGuardTime);
                break;
            case Step::click: {
                const QPointF at = QRectF(ok->rect()).center();
                QMouseEvent press(QEvent::MouseButtonPress, at, ok->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(ok, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, ok->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(ok, &release);
                break;
            }
            case Step::showAgain:
                window->hide();
                window->show();
                QApplication::setActiveWindow(window.get());
                ok->setFocus();
                break;
        }
        QApplication::processEvents();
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

    VirtualScheduler main;
    std::unique_ptr<QWidget> window;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    int oks = 0, cancels = 0;
    quint64 time = 1000;
};

// A key or a click meant for another window never answers: not in the guard time, and not by
// the repeats of a key held since before the window showed, even once the guard time is over.
// Escape may decline at once; once the guard time is over, a new press or click answers.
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
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        oks = cancels = 0;
        run(showAgain, c.key);
        for (const auto step : c.steps) run(step, c.key);
        EXPECT_EQ(oks, c.wantOKs);
        EXPECT_EQ(cancels, c.wantCancels);
    }
}

}  // namespace
}  // namespace platform
