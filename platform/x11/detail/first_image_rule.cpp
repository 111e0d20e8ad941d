/*
 * Decides when a capture may take a window's first image after each new pixmap, and says which
 * rectangles a bit gravity keeps on a resize. The phase runs kept or toAsk, then waiting once
 * asked, then taken once imageTaken is called; renewed, and an unmapping through hidden, send it
 * back to toAsk. In toAsk and waiting, drawn subtracts each reported area from toPaint_, and in
 * waiting it also records when the program first answered (answeredAt_) and when the pixmap was
 * fully painted (readyAt_). verdict and nextCheck only read these times against the three
 * durations.
 */
#include "platform/x11/detail/first_image_rule.hpp"

#include <algorithm>

namespace platform::detail {

// Kept content starts in kept, so verdict is due at once unless hidden; otherwise the whole width
// × height is still to paint and the capture must ask first.
FirstImageRule::FirstImageRule(bool contentKept, int width, int height)
    : phase_(contentKept ? Phase::kept : Phase::toAsk), width_(width), height_(height), toPaint_(width, height) {}

void FirstImageRule::renewed(int width, int height, const std::vector<Rect>& own) {
    phase_ = Phase::toAsk;
    width_ = width;
    height_ = height;
    toPaint_ = PaintCoverage(width, height);
    // What the pixmap already holds of the window counts as painted, so only the rest has to be
    // drawn.
    for (const auto& rect : own) toPaint_.painted(rect);
    answeredAt_.reset();
    readyAt_.reset();
}

void FirstImageRule::asked(unsigned int firstRequest, const std::vector<Rect>& shape, Clock::time_point now) {
    phase_ = Phase::waiting;
    firstRequest_ = firstRequest;
    since_ = now;
    lastDrawing_ = now;
    answeredAt_.reset();
    readyAt_.reset();
    // An empty shape means no bounding shape, so the whole window stays to be painted; otherwise
    // anything outside it counts as painted.
    if (!shape.empty()) toPaint_.keepWithin(shape);
}

void FirstImageRule::drawn(const Rect& area, unsigned int sequence, Clock::time_point now) {
    // Drawing between a renewal and the ask still counts towards coverage, because the server
    // paints exposures then; in kept or taken it is ignored.
    if (phase_ != Phase::toAsk && phase_ != Phase::waiting) return;
    toPaint_.painted(area);
    if (phase_ != Phase::waiting) return;
    lastDrawing_ = now;
    // Sequence numbers are 32 bits and wrap; the difference tells which came later.
    if (!answeredAt_ && static_cast<int>(sequence - firstRequest_) >= 0) answeredAt_ = now;
    // readyAt_ is set once, at the first drawing where the program has answered and nothing is
    // left to paint.
    if (!readyAt_ && answeredAt_ && toPaint_.complete()) readyAt_ = now;
}

void FirstImageRule::hidden(bool unmapped) {
    // Marked hidden first and unmapped later, it loses its pixmap all the same.
    if (unmapped && !unmapped_) renewed(width_, height_, {});
    // unmapped_ stays set until shown, so a second unmapped report while hidden doesn't renew
    // again and discard painting counted since.
    hidden_ = true;
    unmapped_ = unmapped_ || unmapped;
}

void FirstImageRule::shown() {
    hidden_ = false;
    unmapped_ = false;
}

void FirstImageRule::imageTaken() { phase_ = Phase::taken; }

bool FirstImageRule::drawnAll(Clock::time_point now) const {
    if (!readyAt_) return false;
    // With readyAt_ at t=0 and drawing every 20 ms, the gap never reaches 40 ms, so this turns
    // true at t=300 ms through kLongestPaint.
    return now - lastDrawing_ >= kPaintPause || now - *readyAt_ >= kLongestPaint;
}

FirstImageRule::Verdict FirstImageRule::verdict(Clock::time_point now) const {
    // Hidden comes first, so even a kept window waits until it is shown.
    if (hidden_) return Verdict::waiting;
    switch (phase_) {
    case Phase::kept:
    case Phase::taken:
        return Verdict::due;
    case Phase::toAsk:
        return Verdict::waiting;
    case Phase::waiting:
        break;
    }
    if (drawnAll(now)) return Verdict::due;
    // Blank once 2 s have passed since the ask without drawnAll; a later drawing can still set
    // readyAt_ and turn the answer to due.
    return now - since_ >= kFirstPaintWait ? Verdict::blank : Verdict::waiting;
}

std::optional<FirstImageRule::Clock::time_point> FirstImageRule::nextCheck(Clock::time_point now) const {
    if (hidden_ || phase_ != Phase::waiting) return std::nullopt;
    std::optional<Clock::time_point> next;
    // Until the wait is over; after it, only drawing changes anything.
    if (const auto end = since_ + kFirstPaintWait; now < end) next = end;
    if (readyAt_) {
        // The earlier of the two moments at which drawnAll can turn true.
        const auto drawn = std::min(lastDrawing_ + kPaintPause, *readyAt_ + kLongestPaint);
        next = next ? std::min(*next, drawn) : drawn;
    }
    return next;
}

std::vector<PaintCoverage::Rect> keptByGravity(int bitGravity, int oldWidth, int oldHeight, int newWidth,
                                               int newHeight) {
    // The X protocol's bit gravities: 0 Forget, 1 to 9 from NorthWest to SouthEast row by row,
    // 10 Static.
    if (bitGravity < 1 || bitGravity > 9) return {};
    const int column = (bitGravity - 1) % 3;  // west, centre, east
    const int row = (bitGravity - 1) / 3;     // north, centre, south
    // For SouthEast (9), column and row are 2; from 100×50 to 120×40, x = 2×20/2 = 20, y =
    // 2×(−10)/2 = −10, and the intersection below gives {20, 0, 100, 40}.
    const int x = column * (newWidth - oldWidth) / 2;
    const int y = row * (newHeight - oldHeight) / 2;
    const auto kept = intersection({x, y, oldWidth, oldHeight}, {0, 0, newWidth, newHeight});
    if (kept.width <= 0 || kept.height <= 0) return {};
    return {kept};
}

}  // namespace platform::detail
