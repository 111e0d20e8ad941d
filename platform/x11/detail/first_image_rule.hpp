#pragma once

#include "platform/x11/detail/paint_coverage.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace platform::detail {

// FirstImageRule: whether a capture may take the window's first image now, from what the X
// server said of the window. Pure: the capture feeds it facts and events and asks it; it never
// talks to the server itself. Used on the capture's thread only.
//
// A window the capture redirects itself gets a pixmap of its own, which starts with what the
// screen showed at its place: the picker that just closed, other windows where it was covered,
// a background the server painted. Only what is painted since replaces that. So the first
// image, and the first after the window got a new pixmap (shown again, resized), waits until
// all the window shows has been painted since it was asked to redraw:
// - painting counts only when the server reports it with a later sequence number than the fence
//   (the capture's last request before the ask): nothing the server painted by itself before,
//   such as a background, is taken for the window's answer;
// - it counts within the window's shape only (a shaped window draws nothing outside it);
// - borders of shown subwindows are the server's, and count as painted;
// - parts that no client draws (no one asked to hear of their exposures) are cleared at the ask:
//   the server paints their background, which is what it shows there anyway, and reports it;
//   a part without a background gets nothing, and waits for whatever draws it;
// - many programs (Xt, Motif, AWT) answer an Expose by drawing their text and lines only, and
//   leave the rest to the background the server paints on a real exposure, which a synthetic
//   one doesn't. Once the client has answered with drawing of its own and paused for
//   kClearPause, what it left of the parts it draws is cleared: the server paints their
//   background there as a real exposure would have. A client that draws nothing at all (a hung
//   program) is never cleared: it keeps what the user sees and gives no image;
// - the painting is done after a short pause in it, or a while after it covered everything.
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
    // kClearPause: the pause in a client's answer after which what it left undrawn is cleared.
    // Toolkits answer all the Exposes of a window in one pass; a pause this long is the end of
    // the answer even for a client that a busy machine runs in slices, and it keeps the first
    // image of such a window well within kFirstPaintWait.
    static constexpr Clock::duration kClearPause = std::chrono::milliseconds(150);
    // kMostClears: past this many rectangles left undrawn, none is cleared (the window then
    // waits for its drawing, as without clearing).
    static constexpr std::size_t kMostClears = 4096;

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

    // Clear: an area (in the window's coordinates) the capture has to clear, without
    // exposures, in the window of the part numbered `part` of the layout it asked with. The
    // server paints only what that window shows of it.
    struct Clear {
        std::size_t part = 0;
        Rect area;
        bool operator==(const Clear&) const = default;
    };

    enum class Verdict { due, waiting, blank };

    // contentKept: a compositing manager kept the window's drawing in a pixmap before the
    // capture began. width × height: the window's size then.
    FirstImageRule(bool contentKept, int width, int height);

    // askedToRedraw: the capture asked the window to redraw all of itself after its request
    // numbered fence; the wait starts (again) at now.
    void askedToRedraw(const Layout& layout, unsigned int fence, Clock::time_point now);
    // areasToClear: what the capture has to clear now, given once: the parts that no client
    // draws right after the ask, what a client left undrawn once it paused. Empty when nothing.
    std::vector<Clear> areasToClear(Clock::time_point now);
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
    // leftUndrawnAt: when what the client left undrawn is to be cleared; none when it isn't.
    std::optional<Clock::time_point> leftUndrawnAt() const;
    // leftUndrawn: what the client left undrawn, by the part that shows it; none when that
    // isn't known exactly or is too much.
    std::vector<Clear> leftUndrawn() const;

    Phase phase_;
    bool hidden_ = false;
    int width_, height_;
    unsigned int fence_ = 0;
    Clock::time_point since_;
    PaintCoverage coverage_{0, 0};
    // The parts asked with, and what of the window only their clients draw.
    std::vector<Part> parts_;
    PaintCoverage clientArea_{0, 0};
    // answered_: the client drew some of clientArea_ since the ask. serverCleared_: the parts no
    // client draws have been cleared; leftCleared_: so has what the client left undrawn.
    bool answered_ = false;
    bool serverCleared_ = false;
    bool leftCleared_ = false;
    Clock::time_point lastDrawing_;
    std::optional<Clock::time_point> coveredAt_;
};

}  // namespace platform::detail
