#pragma once

#include "platform/x11/detail/paint_coverage.hpp"

#include <chrono>
#include <optional>
#include <vector>

namespace platform::detail {

// FirstImageRule: whether a capture may take the window's first image now, from what the X
// server said of the window. Pure: the capture feeds it facts and events and asks it; it never
// talks to the server itself. Used on the capture's thread only.
//
// A window the capture redirects itself gets a pixmap of its own, which starts as a copy of the
// screen at its place. Where the window was in view (on the screen, under no other window), that
// copy already is the window's own picture: what its programs drew, and the backgrounds the
// server painted on its last real exposure. The rest (under another window, the picker that is
// still closing, off the screen) holds other pixels; the server exposes it itself at the
// redirection, painting the backgrounds there and telling the programs to draw it. A window shown
// again or resized gets a new pixmap too, exposed all over but for what its bit gravity kept.
// So the first image, and the first after a new pixmap, waits until:
// - everything the new pixmap didn't hold of the window's own has been painted since, by the
//   server or a program, within the window's shape: a part that nothing paints is never
//   pictured with another window's pixels;
// - a program has drawn since the capture asked it to redraw (its answer, or drawing of its
//   own): a window whose programs draw nothing at all (hung, stopped) may still show the
//   remnants of a window that closed over it just before, so it gives no image;
// - the drawing paused for kPaintPause, or kLongestPaint has passed since the two above held, for
//   programs that never pause (a printing terminal, an animation).
// Nothing here ever asks for the window to be cleared: what the user sees of it stays as it is,
// and a program slow or stopped half way through its answer is pictured as the screen shows it.
// A window whose pixmap a compositing manager kept (content kept) holds its own drawing from
// the start, so its first image is due at once; it too waits once it has a new pixmap.
//
// The answer: due (take the image now), waiting (nothing yet), or blank: the window hasn't drawn
// within kFirstPaintWait, so there is no usable frame (a later drawing still makes it due).
class FirstImageRule {
public:
    using Clock = std::chrono::steady_clock;
    using Rect = PaintCoverage::Rect;

    // kFirstPaintWait: how long the first image waits for the window's drawing before the answer
    // turns blank.
    static constexpr Clock::duration kFirstPaintWait = std::chrono::seconds(2);
    // kPaintPause: the pause in the drawing after which the window counts as drawn.
    static constexpr Clock::duration kPaintPause = std::chrono::milliseconds(40);
    // kLongestPaint: a window that keeps drawing counts as drawn this long after it was all
    // painted and answered, paused or not.
    static constexpr Clock::duration kLongestPaint = std::chrono::milliseconds(300);

    enum class Verdict { due, waiting, blank };

    // contentKept: a compositing manager kept the window's drawing in a pixmap before the
    // capture began. width × height: the window's size then.
    FirstImageRule(bool contentKept, int width, int height);

    // renewed: the window has a new pixmap of width × height, in which `own` (rectangles in the
    // window's coordinates) holds what the window showed of itself; the rest is to be painted.
    // Drawing reported from now on counts towards it; the capture is to ask for a redraw.
    void renewed(int width, int height, const std::vector<Rect>& own);
    // asked: the capture asked the window to redraw, from its request numbered firstRequest on;
    // drawing reported with that number or a later one comes after the server's own painting of
    // the exposures before it. shape: the window's bounding shape then, empty when it has none
    // (nothing outside it is the window's). The wait starts at now.
    void asked(unsigned int firstRequest, const std::vector<Rect>& shape, Clock::time_point now);
    // drawn: the server reports drawing into the area, with the number of the capture's last
    // request it had handled then.
    void drawn(const Rect& area, unsigned int sequence, Clock::time_point now);
    // hidden: not viewable, or marked hidden. unmapped: it lost its pixmap, so that shown again
    // it is exposed all over (the wait counts the server's painting from now on).
    void hidden(bool unmapped);
    // shown: viewable again.
    void shown();
    // imageTaken: the capture took the image that was due; later ones don't wait.
    void imageTaken();

    int width() const { return width_; }
    int height() const { return height_; }
    // redrawNeeded: the capture has to ask the window to redraw (and call asked).
    bool redrawNeeded() const { return phase_ == Phase::toAsk && !hidden_; }
    // pending: an image is still to come before the ticks take images at their own pace.
    bool pending() const { return phase_ != Phase::taken; }
    // verdict: whether the pending image may be taken at now. Waiting while hidden, and while
    // the window has yet to be asked to redraw.
    Verdict verdict(Clock::time_point now) const;
    // nextCheck: when verdict may change with nothing more from the server; none when only an
    // event can change it.
    std::optional<Clock::time_point> nextCheck(Clock::time_point now) const;

private:
    enum class Phase { kept, toAsk, waiting, taken };
    bool drawnAll(Clock::time_point now) const;

    Phase phase_;
    bool hidden_ = false;
    // unmapped_: hidden by being unmapped; it has been renewed for that.
    bool unmapped_ = false;
    int width_, height_;
    // toPaint_: what of the new pixmap is yet to be painted.
    PaintCoverage toPaint_{0, 0};
    unsigned int firstRequest_ = 0;
    Clock::time_point since_;
    Clock::time_point lastDrawing_;
    // answeredAt_: when a program first drew after the ask; readyAt_: when, answered, all of
    // the new pixmap had been painted.
    std::optional<Clock::time_point> answeredAt_;
    std::optional<Clock::time_point> readyAt_;
};

// keptByGravity: what of a window's old content its bit gravity keeps in place when it is resized
// from the old size to the new one, in its new coordinates; nothing for Forget and Static gravity
// (Static keeps content where the screen had it, which the window's size alone doesn't tell).
std::vector<PaintCoverage::Rect> keptByGravity(int bitGravity, int oldWidth, int oldHeight, int newWidth,
                                               int newHeight);

}  // namespace platform::detail
