/*
 * Integer rectangle helpers, and PaintCoverage, which keeps a window's unpainted area as disjoint
 * rectangles. Each painted rectangle is cut out of every piece by subtract, which splits a piece
 * into at most four bands; again, keepWithin and the area constructor reuse that same cut. Every
 * change ends in mergeIfTooMany, which swaps the pieces for their bounding box once there are too
 * many and marks the coverage merged for good.
 */
#include "platform/x11/detail/paint_coverage.hpp"

#include <algorithm>

namespace platform::detail {

namespace {

using Rect = PaintCoverage::Rect;

// A width or height of zero or below holds no pixels, which is what intersection gives for
// rectangles that don't meet.
bool empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// subtract: the parts of piece outside cut, as up to four disjoint rectangles: the full-width
// bands above and below it, then what lies left and right of it between them.
void subtract(const Rect& piece, const Rect& cut, std::vector<Rect>& out) {
    // With piece {0,0,10,10} and cut {2,3,4,4}: above {0,0,10,3}, below {0,7,10,3}, left
    // {0,3,2,4}, right {6,3,4,4}, 84 pixels in all, which is 100 − 16.
    const auto overlap = intersection(piece, cut);
    if (empty(overlap)) {
        out.push_back(piece);
        return;
    }
    const Rect parts[] = {
        {piece.x, piece.y, piece.width, overlap.y - piece.y},
        {piece.x, overlap.y + overlap.height, piece.width, piece.y + piece.height - (overlap.y + overlap.height)},
        {piece.x, overlap.y, overlap.x - piece.x, overlap.height},
        {overlap.x + overlap.width, overlap.y, piece.x + piece.width - (overlap.x + overlap.width), overlap.height},
    };
    for (const auto& part : parts) {
        if (!empty(part)) out.push_back(part);
    }
}

}  // namespace

Rect intersection(const Rect& a, const Rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    // Apart rectangles give a negative size: {0,0,5,5} and {10,0,5,5} give left 10, right 5, width
    // −5.
    return {left, top, right - left, bottom - top};
}

bool overlaps(const Rect& a, const Rect& b) { return !empty(intersection(a, b)); }

Rect boundingBox(const std::vector<Rect>& pieces) {
    // Starts from the first piece, which is why pieces must not be empty.
    int left = pieces.front().x, top = pieces.front().y;
    int right = left + pieces.front().width, bottom = top + pieces.front().height;
    for (const auto& p : pieces) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x + p.width);
        bottom = std::max(bottom, p.y + p.height);
    }
    return {left, top, right - left, bottom - top};
}

PaintCoverage::PaintCoverage(int width, int height) {
    // A size of zero or below leaves nothing to paint, so complete holds at once.
    if (!empty({0, 0, width, height})) unpainted_.push_back({0, 0, width, height});
}

PaintCoverage::PaintCoverage(const std::vector<Rect>& area) {
    // Each rectangle adds what the earlier ones don't hold yet.
    for (const auto& rect : area) {
        if (empty(rect)) continue;
        // The new rectangle alone, with every piece kept so far cut out of it, is what it adds;
        // this keeps the pieces disjoint when the given rectangles overlap.
        PaintCoverage added(0, 0);
        added.unpainted_.push_back(rect);
        for (const auto& piece : unpainted_) added.painted(piece);
        merged_ = merged_ || added.merged_;
        unpainted_.insert(unpainted_.end(), added.unpainted_.begin(), added.unpainted_.end());
        mergeIfTooMany();
    }
}

void PaintCoverage::painted(const Rect& rect) {
    // Nothing changes for an empty rectangle or an area already complete.
    if (empty(rect) || unpainted_.empty()) return;
    std::vector<Rect> left;
    left.reserve(unpainted_.size() + 3);
    for (const auto& piece : unpainted_) subtract(piece, rect, left);
    unpainted_ = std::move(left);
    mergeIfTooMany();
}

void PaintCoverage::again(const Rect& rect) {
    if (empty(rect)) return;
    // Cutting the rectangle out of every piece first lets it be added whole without overlapping
    // any of them.
    painted(rect);
    unpainted_.push_back(rect);
    mergeIfTooMany();
}

void PaintCoverage::keepWithin(const std::vector<Rect>& area) {
    std::vector<Rect> kept;
    for (const auto& piece : unpainted_) {
        for (const auto& rect : area) {
            // Each piece is clipped to each area rectangle; overlapping area rectangles would
            // yield overlapping pieces.
            if (const auto overlap = intersection(piece, rect); !empty(overlap)) kept.push_back(overlap);
        }
    }
    unpainted_ = std::move(kept);
    mergeIfTooMany();
}

void PaintCoverage::mergeIfTooMany() {
    if (unpainted_.size() <= kMaxPieces) return;
    // The box may take in painted pixels; merged_ is never cleared afterwards.
    unpainted_ = {boundingBox(unpainted_)};
    merged_ = true;
}

}  // namespace platform::detail
