#include "platform/qt/qt_input_guard.hpp"

#include "platform/qt/qt_key_repeats.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace platform {

namespace {

// notYetActive: palette drawn as its disabled colours in every state of the window.
QPalette notYetActive(QPalette palette) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = static_cast<QPalette::ColorRole>(role);
        if (colourRole == QPalette::NoRole) continue;
        const QBrush disabled = palette.brush(QPalette::Disabled, colourRole);
        palette.setBrush(QPalette::Active, colourRole, disabled);
        palette.setBrush(QPalette::Inactive, colourRole, disabled);
    }
    return palette;
}

// Guard: the guard of one window. While the window is shown it watches the whole program's
// input (an application's filter sees an event before the widget it goes to, and before the
// widget's own filters), and lets through only what is meant for this window.
class Guard final : public QObject {
public:
    Guard(QWidget& window, const InputGuard& guard)
        : QObject(&window), window_(&window), main_(guard.main), clock_(guard.clock) {
        window.installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) { focusMoved(focus); });
        if (window.isVisible()) start();
    }

    ~Guard() override { stop(); }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_.data()) {
            if (event->type() == QEvent::Show) start();
            if (event->type() == QEvent::Hide) stop();
        }
        if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_.data()) return false;
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Taken, so that no shortcut acts on the key; the press that follows is dropped.
                if (!keeps(*static_cast<QKeyEvent*>(event))) return false;
                event->accept();
                return true;
            case QEvent::KeyPress:
                return dropPress(*static_cast<QKeyEvent*>(event));
            case QEvent::KeyRelease:
                return dropRelease(*static_cast<QKeyEvent*>(event));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                const auto& click = *static_cast<QInputEvent*>(event);
                if (!tooSoon(click)) {
                    counted();
                    return false;
                }
                guardAgainAfter(click);
                return true;
            }
            case QEvent::MouseButtonRelease:
                return guarding_;
            default:
                return false;
        }
    }

private:
    using KeyID = KeyRepeats::KeyID;

    // keeps: whether the key's press must not reach the window. Changes nothing: a shortcut
    // check and the press it comes before are judged alike.
    bool keeps(const QKeyEvent& key) {
        const auto id = KeyRepeats::keyOf(key);
        if (stale_.contains(id)) return true;
        if (repeats_.repeated(key)) return !down_.contains(id);
        // Escape only declines; it may do so at once.
        if (key.key() == Qt::Key_Escape) return false;
        return tooSoon(key);
    }

    // tooSoon: whether the key press or click came in the guard time. Where the window
    // system's clock tells when the window got the focus, by when it was made, read however
    // late; else by when it is read.
    bool tooSoon(const QInputEvent& input) {
        if (!focused_) return true;
        if (const auto since = guardedSince()) {
            // The window system stamps what the user does; a time of 0 is an event another
            // program sent.
            const auto made = madeAt(input);
            return made == 0 || !madeSince(made, static_cast<InputClock::Time>(*since + InputGuard::kTime.count()));
        }
        return guarding_;
    }

    static InputClock::Time madeAt(const QInputEvent& input) {
        return static_cast<InputClock::Time>(input.timestamp());
    }

    // guardedSince: when the guard time started by the window system's clock (the focus came,
    // or the latest press or click in the guard time was made), once the clock has answered.
    std::optional<InputClock::Time> guardedSince() {
        if (!since_ && ask_) {
            if (const auto focus = clock_.focusSince(*ask_)) since_ = heldSince_ ? later(*focus, *heldSince_) : *focus;
        }
        return since_;
    }

    // typesIntoField: a key that only types into the window's text field: typing there chooses
    // nothing, and what the user typed stays in sight whenever it came.
    static bool typesIntoField(const QKeyEvent& key) {
        const auto* field = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
        if (field == nullptr || field->isReadOnly()) return false;
        if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const auto text = key.text();
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    }

    bool dropPress(const QKeyEvent& key) {
        const auto id = KeyRepeats::keyOf(key);
        if (keeps(key)) {
            const bool fresh = !stale_.contains(id) && !key.isAutoRepeat();
            const bool early = tooSoon(key);
            // Whoever types here isn't reading the window yet.
            if (early) guardAgainAfter(key);
            // A letter typed in the guard time shows in the field, where it chooses nothing:
            // dropped, the user's Return would choose by a text they didn't type.
            if (early && fresh && typesIntoField(key)) return false;
            // Held since before, or pressed too soon: none of its repeats counts either.
            stale_.insert(id);
            return true;
        }
        if (!tooSoon(key)) counted();
        if (!repeats_.repeated(key)) down_.insert(id);
        return false;
    }

    bool dropRelease(const QKeyEvent& key) {
        const auto id = KeyRepeats::keyOf(key);
        repeats_.repeated(key);
        if (stale_.contains(id)) {
            if (!key.isAutoRepeat()) stale_.erase(id);
            return true;
        }
        if (!down_.contains(id)) {
            // The release of a press this window never had.
            if (key.isAutoRepeat()) stale_.insert(id);
            return true;
        }
        if (!key.isAutoRepeat()) down_.erase(id);
        return false;
    }

    // start: the window shows; it is guarded until it has had the focus for the guard time.
    void start() {
        stop();
        shown_ = true;
        stale_.clear();
        repeats_ = {};
        QApplication::instance()->installEventFilter(this);
        clock_.watchFocus(windowID());
        const QWindow* focus = QGuiApplication::focusWindow();
        focused_ = focus != nullptr && focus == window_->windowHandle();
        guardAgain();
    }

    void stop() {
        if (timer_) timer_->cancel();
        timer_.reset();
        shown_ = false;
        focused_ = false;
        guarding_ = false;
        ask_.reset();
        since_.reset();
        heldSince_.reset();
        down_.clear();
        showGuarded(false);
        if (auto* application = QApplication::instance()) application->removeEventFilter(this);
    }

    WindowID windowID() const { return static_cast<WindowID>(window_->winId()); }

    // focusMoved: the keyboard focus went to focus, which may be this window. A window manager
    // may focus the window long after it shows, and the user may come back to it from typing
    // elsewhere: either way the guard time starts when the focus comes.
    void focusMoved(const QWindow* focus) {
        if (!shown_) return;
        const bool focused = focus != nullptr && focus == window_->windowHandle();
        if (focused == focused_) return;
        focused_ = focused;
        guardAgain();
    }

    // guardAgain: guarded until the window has had the focus for the guard time: from when it
    // came by the window system's clock, asked now without waiting, else from now.
    void guardAgain() {
        // Keys pressed before belong to where the focus was; their repeats count no more.
        down_.clear();
        ask_.reset();
        since_.reset();
        heldSince_.reset();
        if (focused_) ask_ = clock_.askFocus(windowID());
        guardAgainFromNow();
    }

    // guardAgainAfter: a press or click came in the guard time: guarded until the window has
    // had the focus for the guard time with no press or click from when it was made, by the
    // window system's clock, and from now as the program reads it.
    void guardAgainAfter(const QInputEvent& input) {
        if (const auto made = madeAt(input); made != 0) {
            if (since_) {
                since_ = later(*since_, made);
            } else {
                heldSince_ = heldSince_ ? later(*heldSince_, made) : made;
            }
        }
        guardAgainFromNow();
    }

    // guardAgainFromNow: guarded until the window has had the focus for the guard time with no
    // press or click from now; the keys that reached it keep counting.
    void guardAgainFromNow() {
        guarding_ = true;
        showGuarded(true);
        startAgain();
    }

    // counted: a press or click counted, judged by when it was made: the guard time is over,
    // though the program's timer may not have run yet.
    void counted() {
        if (!guarding_) return;
        if (timer_) timer_->cancel();
        timer_.reset();
        guardTimeOver();
    }

    // startAgain: the guard time starts again, if the window has the focus; else with the focus.
    void startAgain() {
        if (timer_) timer_->cancel();
        timer_.reset();
        if (!focused_) return;
        timer_ = main_.after(InputGuard::kTime, [this] { guardTimeOver(); });
    }

    // guardTimeOver: the window has had the focus for the guard time as the program reads its
    // input. Where the window system's clock tells when the focus came, the input is judged by
    // that all the same: what was made in the guard time doesn't count, read however late.
    void guardTimeOver() {
        guarding_ = false;
        showGuarded(false);
    }

    // showGuarded: the buttons look not yet active while guarded. Drawn so rather than disabled:
    // a disabled button would hand the focus on, and Return would go elsewhere afterwards.
    void showGuarded(bool guarded) {
        if (guarded == looksGuarded_) return;
        looksGuarded_ = guarded;
        if (guarded) {
            for (auto* button : window_->findChildren<QAbstractButton*>()) {
                std::optional<QPalette> own;
                if (button->testAttribute(Qt::WA_SetPalette)) own = button->palette();
                looks_.push_back({button, own});
                button->setPalette(notYetActive(button->palette()));
            }
            return;
        }
        for (auto& [button, own] : std::exchange(looks_, {})) {
            // A default palette gives the button back the one its window passes on.
            if (button) button->setPalette(own.value_or(QPalette()));
        }
    }

    struct Look {
        QPointer<QAbstractButton> button;
        // own: the palette set on the button itself, if any.
        std::optional<QPalette> own;
    };

    QPointer<QWidget> window_;
    Scheduler& main_;
    InputClock& clock_;
    std::shared_ptr<TimerHandle> timer_;
    bool shown_ = false;
    bool focused_ = false;
    bool guarding_ = false;
    // ask_: the clock's question as the program learnt that the window has the focus; none
    // without the focus, and where the clock can't be asked.
    std::optional<InputClock::Ask> ask_;
    // since_: once the clock has answered, when the guard time started by its time: the focus
    // came, or the latest press or click in the guard time was made. The input that counts was
    // made the guard time after it or later.
    std::optional<InputClock::Time> since_;
    // heldSince_: the latest press or click held back before the clock answered.
    std::optional<InputClock::Time> heldSince_;
    bool looksGuarded_ = false;
    std::vector<Look> looks_;
    // down_: keys whose press this window had and whose release it hasn't had yet.
    std::set<KeyID> down_;
    // stale_: keys held since before the show or pressed in the guard time, until released.
    std::set<KeyID> stale_;
    KeyRepeats repeats_;
};

}  // namespace

void guardInput(QWidget& window, const InputGuard& guard) {
    new Guard(window, guard);
}

}  // namespace platform
