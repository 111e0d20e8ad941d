#include "platform/qt/qt_dialog_keys.hpp"

#include "tests/support/offscreen_application.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {
namespace {

// A window of three buttons with the dialog keys, laid out off screen: no display needed. The
// keys are sent as the window system delivers them, to the focused widget, and a held key as
// X11 repeats it: a release and a press, both marked as auto-repeated, until the real release.
class DialogKeysTest : public ::testing::Test {
protected:
    enum class Focus { okButton, otherButton, noButton };

    void open(bool withCancel, Focus focus) {
        test_support::offscreenApplication();
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        for (const char* label : {"Other", "Cancel", "OK"}) {
            auto* button = new QPushButton(label, window.get());
            layout->addWidget(button);
            buttons[label] = button;
            QObject::connect(button, &QPushButton::clicked, [this, label] { ++clicks[label]; });
        }
        useDialogKeys(*window, buttons["OK"], withCancel ? buttons["Cancel"] : nullptr);
        window->show();
        QApplication::setActiveWindow(window.get());
        QWidget* focused = focus == Focus::okButton      ? buttons["OK"]
                           : focus == Focus::otherButton ? buttons["Other"]
                                                         : window.get();
        focused->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == focused; }));
    }

    // send: delivers one key event where the window system would, to the focused widget.
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QWidget* receiver = QApplication::focusWidget();
        QApplication::sendEvent(receiver != nullptr ? receiver : window.get(), &event);
    }

    // hold: key pressed, repeated `repeats` times, released. Without the first press, the key
    // was already held when the window came: only its repeats and its release arrive.
    void hold(int key, Qt::KeyboardModifiers modifiers, bool firstPress, int repeats) {
        if (firstPress) send(QEvent::KeyPress, key, modifiers, false);
        for (int repeat = 0; repeat < repeats && window->isVisible(); ++repeat) {
            send(QEvent::KeyRelease, key, modifiers, true);
            send(QEvent::KeyPress, key, modifiers, true);
        }
        if (window->isVisible()) send(QEvent::KeyRelease, key, modifiers, false);
        QApplication::processEvents();
    }

    // waitFor: turns the event loop until condition holds, for at most three seconds.
    static bool waitFor(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 3000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    std::unique_ptr<QWidget> window;
    std::map<std::string, QPushButton*> buttons;
    std::map<std::string, int> clicks;
};

// A key held down repeats many times a second; a dialog's button must answer it once, as the
// press of a key it is, and never again on each repeat.
TEST_F(DialogKeysTest, AHeldKeyPressesItsButtonOnce) {
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool withCancel;
        Focus focus;
        bool firstPress;
        std::map<std::string, int> wantClicks;
        bool wantClosed;
    } kCases[] = {
        {"Return presses the focused button", Qt::Key_Return, Qt::NoModifier, true, Focus::otherButton, true,
         {{"Other", 1}}, false},
        {"Return presses the default button while no button has the focus", Qt::Key_Return, Qt::NoModifier, true,
         Focus::noButton, true, {{"OK", 1}}, false},
        {"Enter on the keypad is Return", Qt::Key_Enter, Qt::KeypadModifier, true, Focus::otherButton, true,
         {{"Other", 1}}, false},
        {"Space presses the focused button", Qt::Key_Space, Qt::NoModifier, true, Focus::otherButton, true,
         {{"Other", 1}}, false},
        {"Escape presses Cancel", Qt::Key_Escape, Qt::NoModifier, true, Focus::okButton, true, {{"Cancel", 1}},
         false},
        {"Escape closes a window without a cancel button", Qt::Key_Escape, Qt::NoModifier, false, Focus::okButton,
         true, {}, true},
        {"Return held since before the window came presses nothing", Qt::Key_Return, Qt::NoModifier, true,
         Focus::okButton, false, {}, false},
        {"Escape held since before the window came presses nothing", Qt::Key_Escape, Qt::NoModifier, true,
         Focus::okButton, false, {}, false},
        {"Escape held since before the window came closes nothing", Qt::Key_Escape, Qt::NoModifier, false,
         Focus::okButton, false, {}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        open(c.withCancel, c.focus);
        hold(c.key, c.modifiers, c.firstPress, 5);
        std::map<std::string, int> pressed;
        for (const auto& [label, count] : clicks) {
            if (count != 0) pressed[label] = count;
        }
        EXPECT_EQ(pressed, c.wantClicks);
        EXPECT_EQ(!window->isVisible(), c.wantClosed);
    }
}

}  // namespace
}  // namespace platform
