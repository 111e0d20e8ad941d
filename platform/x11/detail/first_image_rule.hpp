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
// A window the capture redirects itself gets a pixmap of its own, which starts with what the
// screen showed at its place: the picker that just closed, other windows where it was covered,
// a background the server painted. Only the window's own drawing replaces that. So the first
// image, and the first after the window got a new pixmap (shown again, resized), waits until
// the client has drawn all it shows since it was asked to redraw:
// - drawing counts only when the server reports it with a later sequence number than the fence
//   (the capture's last request before the ask): nothing the server painted by itself before,
//   such as a background, is taken for the window's answer;
// - it counts within the window's shape only (a shaped window draws nothing outside it);
// - parts of subwindows that no client draws (no one asked to hear of their exposures) hold
//   what the server paints there, their background, as do the borders of shown subwindows:
//   those count as drawn, whatever their number;
// - the drawing is done after a short pause in it, or a while after it covered everything.
// A window whose pixmap a compositing manager kept (content kept) holds its own drawing from
// the start, so its first image is due at once; it too waits once it is shown again or resized.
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
    // kLongestPaint: a window that keeps drawing (an animation) counts as drawn this long after
    // all of it was first drawn, paused or not.
    static constexpr Clock::duration kLongestPaint = std::chrono::milliseconds(300);

    // Part: one window of the tree: the window itself, then its subwindows in the order the
    // server paints them (a parent before its children, a lower sibling before a higher one).
    // Rectangles are in the window's coordinates, inside its border.
    struct Part {
        std::vector<Rect> inside;  // what it shows of its own, clipped to its parent
        std::vector<Rect> border;  // its border: what its bounding shape holds beyond inside
        bool viewable = true;      // mapped, and so are all its ancestors
        bool drawsItself = true;   // a client asked to hear of its exposures
    };
    // Layout: the window as it was when asked to redraw.
    struct Layout {
        int width = 0, height = 0;
        std::vector<Rect> shape;  // its bounding shape; empty when it has none
        std::vector<Part> parts;
    };

    enum class Verdict { due, waiting, blank };

    // contentKept: a compositing manager kept the window's drawing in a pixmap before the
    // capture began. width × height: the window's size then.
    FirstImageRule(bool contentKept, int width, int height);

    // askedToRedraw: the capture asked the window to redraw all of itself after its request
    // numbered fence; the wait starts (again) at now.
    void askedToRedraw(const Layout& layout, unsigned int fence, Clock::time_point now);
    // drawn: the server reports drawing into the area, with the number of the capture's last
    // request it had handled then.
    void drawn(const Rect& area, unsigned int sequence, Clock::time_point now);
    // resized: the window's size now; a new size means a new pixmap.
    void resized(int width, int height);
    // hidden: unmapped or marked hidden; shown: viewable again. A window hidden and shown
    // again has a new pixmap.
    void hidden();
    void shown();
    // imageTaken: the capture took the image that was due; later ones don't wait.
    void imageTaken();

    // redrawNeeded: the capture has to ask the window to redraw (and call askedToRedraw).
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
    int width_, height_;
    unsigned int fence_ = 0;
    Clock::time_point since_;
    PaintCoverage coverage_{0, 0};
    Clock::time_point lastDrawing_;
    std::optional<Clock::time_point> coveredAt_;
};

}  // namespace platform::detail
