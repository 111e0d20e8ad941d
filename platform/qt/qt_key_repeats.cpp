#include "platform/qt/qt_key_repeats.hpp"

#include <QKeyEvent>

namespace platform {

KeyRepeats::KeyID KeyRepeats::keyOf(const QKeyEvent& key) {
    if (key.nativeScanCode() != 0) return key.nativeScanCode();
    // Events made without the window system carry no key code; the key stands in for it.
    return (KeyID(std::uint32_t(key.key())) << 32) | 1u;
}

bool KeyRepeats::repeated(const QKeyEvent& key) {
    if (key.type() == QEvent::KeyRelease) {
        lastRelease_ = Release{keyOf(key), key.timestamp()};
        return key.isAutoRepeat();
    }
    if (key.isAutoRepeat()) return true;
    return lastRelease_ && lastRelease_->key == keyOf(key) && lastRelease_->timestamp == key.timestamp();
}

}  // namespace platform
