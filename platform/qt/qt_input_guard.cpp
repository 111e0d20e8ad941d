#include "platform/qt/qt_input_guard.hpp"

#include "platform/qt/qt_key_repeats.hpp"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <set>

namespace platform {

namespace {

// Guard: the guard of one window. While the window is shown it watches the whole program's
// input (an application's filter sees an event before the widget it goes to, and before the
// widget's own filters), and lets through only what is meant for this window.
class Guard final : public QObject {
public:
    Guard(QWidget& window, const InputGuard& guard) : QObject(&window), window_(&window), main_(guard.main),
                                                       time_(guard.time) {
        window.installEventFilter(this);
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
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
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
        return guarding_;
    }

    bool dropPress(const QKeyEvent& key) {
        const auto id = KeyRepeats::keyOf(key);
        if (keeps(key)) {
            // Held since before, or pressed too soon: none of its repeats counts either.
            stale_.insert(id);
            return true;
        }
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

    void start() {
        stop();
        down_.clear();
        stale_.clear();
        repeats_ = {};
        guarding_ = true;
        QApplication::instance()->installEventFilter(this);
        timer_ = main_.after(time_, [this] { guarding_ = false; });
    }

    void stop() {
        if (timer_) timer_->cancel();
        timer_.reset();
        guarding_ = false;
        if (auto* application = QApplication::instance()) application->removeEventFilter(this);
    }

    QPointer<QWidget> window_;
    Scheduler& main_;
    Scheduler::Clock::duration time_;
    std::shared_ptr<TimerHandle> timer_;
    bool guarding_ = false;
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
