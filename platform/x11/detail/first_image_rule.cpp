#include "platform/x11/detail/first_image_rule.hpp"

#include <algorithm>

namespace platform::detail {

namespace {

using Rect = FirstImageRule::Rect;

// toPaint: what of the window is to be painted since the ask: by its clients when ofClients,
// else by its clients and the server alike. Parts are laid over one another as the server
// paints them, so a pixel belongs to the last part that holds it.
PaintCoverage toPaint(const FirstImageRule::Layout& layout, bool ofClients) {
    PaintCoverage area(layout.width, layout.height);
    for (const auto& part : layout.parts) {
        // An unmapped subwindow shows nothing, not even its border: its parent shows there.
        if (!part.viewable) continue;
        for (const auto& rect : part.inside) {
            if (part.drawsItself || !ofClients) {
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
    coverage_ = toPaint(layout, false);
    clientArea_ = toPaint(layout, true);
    parts_ = layout.parts;
    answered_ = false;
    serverCleared_ = false;
    leftCleared_ = false;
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
    if (!answered_) {
        answered_ = std::any_of(clientArea_.unpainted().begin(), clientArea_.unpainted().end(),
                                [&](const Rect& mine) { return overlaps(mine, area); });
    }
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

std::vector<FirstImageRule::Clear> FirstImageRule::areasToClear(Clock::time_point now) {
    std::vector<Clear> clears;
    if (hidden_ || phase_ != Phase::waiting) return clears;
    if (!serverCleared_) {
        serverCleared_ = true;
        // The server paints only what each part shows of its own (within its shape, outside its
        // subwindows): the box around its inside will do, one request a part.
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const auto& part = parts_[i];
            if (!part.viewable || part.drawsItself || part.inside.empty()) continue;
            clears.push_back({i, boundingBox(part.inside)});
        }
    }
    if (const auto at = leftUndrawnAt(); at && now >= *at) {
        leftCleared_ = true;
        const auto left = leftUndrawn();
        clears.insert(clears.end(), left.begin(), left.end());
    }
    return clears;
}

std::vector<FirstImageRule::Clear> FirstImageRule::leftUndrawn() const {
    std::vector<Clear> clears;
    // Each pixel left is cleared in the one part that shows it: the last that holds it.
    auto left = coverage_;
    for (std::size_t i = parts_.size(); i-- > 0 && !left.complete();) {
        const auto& part = parts_[i];
        if (!part.viewable) continue;
        for (const auto& rect : part.inside) {
            for (const auto& piece : left.unpainted()) {
                if (part.drawsItself && overlaps(piece, rect)) clears.push_back({i, intersection(piece, rect)});
            }
            if (clears.size() > kMostClears) return {};
        }
        for (const auto& rect : part.inside) left.painted(rect);
        // Past this, which part shows a pixel is no longer known exactly.
        if (left.merged()) return {};
    }
    return clears;
}

std::optional<FirstImageRule::Clock::time_point> FirstImageRule::leftUndrawnAt() const {
    // Only when what the client left and what it draws are known exactly: clearing a merged
    // area could wipe what it drew, and a merged area of its own could take the server's
    // painting for its answer.
    if (!answered_ || leftCleared_ || coverage_.complete() || coverage_.merged() || clientArea_.merged()) {
        return std::nullopt;
    }
    return lastDrawing_ + kClearPause;
}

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
    const auto earliest = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    if (coveredAt_) earliest(std::min(lastDrawing_ + kPaintPause, *coveredAt_ + kLongestPaint));
    if (const auto at = leftUndrawnAt()) earliest(std::max(*at, now));
    if (!serverCleared_) earliest(now);
    return next;
}

}  // namespace platform::detail
