#pragma once

#include <cstddef>
#include <vector>

namespace platform::detail {

// PaintCoverage: which parts of a window have not been painted since a given moment, from the
// rectangles that were drawn into it. A capture uses it to tell when every pixel of a freshly
// redirected window comes from the window itself rather than from what was on the screen.
//
// The unpainted area is kept exactly as a set of disjoint rectangles. When drawing leaves it in
// more than kMaxPieces pieces they are merged into their bounding box: the unpainted area may
// then count as larger than it is, never as smaller.
class PaintCoverage {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    static constexpr std::size_t kMaxPieces = 1024;

    // A window of width × height pixels, none of it painted yet.
    PaintCoverage(int width, int height);
    // An area made of these rectangles (which may overlap), none of it painted yet.
    explicit PaintCoverage(const std::vector<Rect>& area);

    // painted: the rectangle (in the window's coordinates) was drawn.
    void painted(const Rect& rect);
    // again: the rectangle is to be painted (again), whatever was painted of it before.
    void again(const Rect& rect);
    // keepWithin: only what lies within the area (rectangles that don't overlap) is to be
    // painted; the rest counts as painted.
    void keepWithin(const std::vector<Rect>& area);
    // complete: every pixel of the window has been painted.
    bool complete() const { return unpainted_.empty(); }
    const std::vector<Rect>& unpainted() const { return unpainted_; }
    // merged: the unpainted pieces were merged into a larger area at some point, so that
    // unpainted() may hold pixels that were painted.
    bool merged() const { return merged_; }

private:
    // mergeIfTooMany: past kMaxPieces pieces, their bounding box.
    void mergeIfTooMany();

    std::vector<Rect> unpainted_;
    bool merged_ = false;
};

// intersection: what both rectangles hold; a rectangle of no pixels (width or height not
// above 0) when they don't overlap.
PaintCoverage::Rect intersection(const PaintCoverage::Rect& a, const PaintCoverage::Rect& b);
// boundingBox: the smallest rectangle that holds them all; pieces must not be empty.
PaintCoverage::Rect boundingBox(const std::vector<PaintCoverage::Rect>& pieces);
// overlaps: whether the rectangles have a pixel in common.
bool overlaps(const PaintCoverage::Rect& a, const PaintCoverage::Rect& b);

}  // namespace platform::detail
