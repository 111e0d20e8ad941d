#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace platform {

// KeyRepeats: tells the repeats of a held key from new presses, for a filter that sees a
// widget's key events in their order, releases included. X11 repeats a held key as a release
// and a press at the same moment; Qt marks both as repeats only when it reads them together,
// and a pair read apart looks like a release and a new press. KeyRepeats knows that press by
// its moment: the very one of the key's last release.
//
// Main thread only.
class KeyRepeats {
public:
    // KeyID: a key of the keyboard, the same in its press, repeats and release.
    using KeyID = std::uint64_t;
    static KeyID keyOf(const QKeyEvent& key);

    // repeated: whether key, a press (or the shortcut check before it), is a repeat. A release
    // is noted for the press that may follow it, and is a repeat when Qt marks it so.
    bool repeated(const QKeyEvent& key);

private:
    struct Release {
        KeyID key = 0;
        quint64 timestamp = 0;
    };
    std::optional<Release> lastRelease_;
};

}  // namespace platform
