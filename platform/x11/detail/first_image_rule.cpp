#include "platform/x11/detail/first_image_rule.hpp"

#include <algorithm>

namespace platform::detail {

namespace {

// toDraw: what of the window only the client's drawing makes its own. Parts are laid over one
// another as the server paints them, so a pixel belongs to the last part that holds it.
PaintCoverage toDraw(const FirstImageRule::Layout& layout) {
    PaintCoverage area(layout.width, layout.height);
    for (const auto& part : layout.parts) {
        // An unmapped subwindow shows nothing, not even its border: its parent shows there.
        if (!part.viewable) continue;
        for (const auto& rect : part.inside) {
            if (part.drawsItself) {
                area.again(rect);
            } else {
                area.painted(rect);
            }
        }
        for (const auto& rect : part.border) area.painted(rect);
    }
    area.keepWithin({{0, 0, layout.width, layout.height}});
    if (!layout.shape.empty()) area.keepWithin(layout.shape);
    return area;
}

}  // namespace

FirstImageRule::FirstImageRule(bool contentKept, int width, int height)
    : phase_(contentKept ? Phase::kept : Phase::toAsk), width_(width), height_(height) {}

void FirstImageRule::askedToRedraw(const Layout& layout, unsigned int fence, Clock::time_point now) {
    phase_ = Phase::waiting;
    width_ = layout.width;
    height_ = layout.height;
    fence_ = fence;
    since_ = now;
    coverage_ = toDraw(layout);
    lastDrawing_ = now;
    coveredAt_.reset();
    if (coverage_.complete()) coveredAt_ = now;
}

void FirstImageRule::drawn(const Rect& area, unsigned int sequence, Clock::time_point now) {
    if (phase_ != Phase::waiting) return;
    // Reported with the fence's number or an older one: painted before the ask reached the
    // window (the server's greeting of a new DAMAGE object is the whole window), so not its answer.
    // Sequence numbers are 32 bits and wrap; the difference tells which came later.
    if (static_cast<int>(sequence - fence_) <= 0) return;
    coverage_.painted(area);
    lastDrawing_ = now;
    if (coverage_.complete() && !coveredAt_) coveredAt_ = now;
}

void FirstImageRule::resized(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    // Only what the window's gravity kept of the old pixmap is its own; a wait in progress
    // counted drawing of the old size.
    phase_ = Phase::toAsk;
}

void FirstImageRule::hidden() {
    hidden_ = true;
    // Shown again it gets a new pixmap, started from the screen.
    phase_ = Phase::toAsk;
}

void FirstImageRule::shown() { hidden_ = false; }

void FirstImageRule::imageTaken() { phase_ = Phase::taken; }

bool FirstImageRule::drawnAll(Clock::time_point now) const {
    if (!coveredAt_) return false;
    return now - lastDrawing_ >= kPaintPause || now - *coveredAt_ >= kLongestPaint;
}

FirstImageRule::Verdict FirstImageRule::verdict(Clock::time_point now) const {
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
    return now - since_ >= kFirstPaintWait ? Verdict::blank : Verdict::waiting;
}

std::optional<FirstImageRule::Clock::time_point> FirstImageRule::nextCheck(Clock::time_point now) const {
    if (hidden_ || phase_ != Phase::waiting) return std::nullopt;
    std::optional<Clock::time_point> next;
    // Until the wait is over; after it, only drawing changes anything.
    if (const auto end = since_ + kFirstPaintWait; now < end) next = end;
    if (coveredAt_) {
        const auto done = std::min(lastDrawing_ + kPaintPause, *coveredAt_ + kLongestPaint);
        next = next ? std::min(*next, done) : done;
    }
    return next;
}

}  // namespace platform::detail
