/*
 * These tests check PaintCoverage, which is built from a window size or from a list of rectangles.
 * It is fed painted rectangles and is asked for the unpainted pieces, whether painting is
 * `complete`, and whether it `merged`. The cases cover clipping to the window, empty or negative
 * rectangles, overlaps counted once, and a limit of `kMaxPieces`. Past that limit, pieces merge
 * into a larger unpainted area, never a smaller one.
 */
#include "platform/x11/detail/paint_coverage.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace platform::detail {
namespace {

using Rect = PaintCoverage::Rect;

// The sum counts overlapping pixels twice, so exact expectations on it also check that
// `unpainted()` returns disjoint pieces.
long long area(const std::vector<Rect>& pieces) {
    long long total = 0;
    for (const auto& p : pieces) total += static_cast<long long>(p.width) * p.height;
    return total;
}

TEST(PaintCoverageTest, CountsAWindowPaintedOnlyWhenEveryPixelWas) {
    struct Case {
        std::string_view name;
        std::vector<Rect> painted;
        long long wantUnpainted;
    };
    // Gaps and holes trace as follows. A one-pixel gap at x = 200 leaves 1 × 300 unpainted. The
    // hole between x = 150 and x = 160 in rows 100–199 leaves 10 × 100. Zero or negative widths
    // and heights paint nothing, and a rectangle starting at x = 400 lies past the right edge.
    const Case kCases[] = {
        {"nothing painted", {}, 400 * 300},
        {"the whole window at once", {{0, 0, 400, 300}}, 0},
        {"more than the window", {{-10, -10, 500, 400}}, 0},
        {"two halves", {{0, 0, 200, 300}, {200, 0, 200, 300}}, 0},
        {"two halves one pixel apart", {{0, 0, 200, 300}, {201, 0, 199, 300}}, 300},
        {"a covered corner left out", {{0, 0, 400, 200}, {0, 200, 300, 100}}, 100 * 100},
        {"a hole in the middle", {{0, 0, 400, 100}, {0, 200, 400, 100}, {0, 100, 150, 100}, {160, 100, 240, 100}},
         10 * 100},
        {"a hole painted last", {{0, 0, 400, 100}, {0, 200, 400, 100}, {0, 100, 150, 100}, {160, 100, 240, 100},
                                 {150, 100, 10, 100}}, 0},
        {"empty rectangles", {{0, 0, 0, 300}, {0, 0, 400, 0}, {10, 10, -5, 20}}, 400 * 300},
        {"outside the window", {{400, 0, 50, 300}, {0, 300, 400, 50}}, 400 * 300},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PaintCoverage coverage(400, 300);
        for (const auto& r : c.painted) coverage.painted(r);
        EXPECT_EQ(area(coverage.unpainted()), c.wantUnpainted);
        EXPECT_EQ(coverage.complete(), c.wantUnpainted == 0);
    }
}

TEST(PaintCoverageTest, TextDrawnCellByCellCoversTheWindowOnlyWithEveryCell) {
    // As a terminal draws: one small rectangle per character cell.
    PaintCoverage coverage(80 * 9, 24 * 17);
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 80; ++column) {
            if (row == 23 && column == 79) continue;
            coverage.painted({column * 9, row * 17, 9, 17});
        }
    }
    EXPECT_FALSE(coverage.complete());
    EXPECT_EQ(area(coverage.unpainted()), 9 * 17);
    coverage.painted({79 * 9, 23 * 17, 9, 17});
    EXPECT_TRUE(coverage.complete());
}

TEST(PaintCoverageTest, TooManyPiecesMergeIntoMoreUnpaintedNeverLess) {
    // Every other pixel of a row: the pieces run past the limit.
    PaintCoverage coverage(4000, 10);
    for (int x = 0; x < 4000; x += 2) coverage.painted({x, 0, 1, 10});
    EXPECT_LE(coverage.unpainted().size(), PaintCoverage::kMaxPieces);
    EXPECT_TRUE(coverage.merged());
    EXPECT_FALSE(coverage.complete());
    // Merging may count painted pixels as unpainted but never drops an unpainted one, so at least
    // 2000 × 10 pixels remain and `complete` stays false.
    EXPECT_GE(area(coverage.unpainted()), 2000 * 10) << "what is unpainted still counts";
    coverage.painted({0, 0, 4000, 10});
    EXPECT_TRUE(coverage.complete());
}

// A window's border: its outside (overlapping rectangles, as a shape may list them) less its
// inside.
TEST(PaintCoverageTest, AnAreaOfOverlappingRectanglesCountsEachPixelOnce) {
    // The union of the first two rectangles is 100 × 60 plus the 80 × 10 strip below y = 60. The
    // third rectangle lies inside the first and adds nothing.
    PaintCoverage border({{0, 0, 100, 60}, {0, 40, 80, 30}, {10, 10, 20, 20}});
    EXPECT_EQ(area(border.unpainted()), 100 * 60 + 80 * 10);
    border.painted({3, 3, 94, 54});
    // Both painted rectangles lie inside the area and don't overlap, so their areas subtract
    // exactly.
    border.painted({3, 57, 74, 10});
    EXPECT_EQ(area(border.unpainted()), 100 * 60 + 80 * 10 - 94 * 54 - 74 * 10);
    EXPECT_FALSE(border.merged());
    for (const auto& piece : border.unpainted()) {
        const bool inside = piece.x >= 3 && piece.y >= 3 && piece.x + piece.width <= 97 && piece.y + piece.height <= 57;
        EXPECT_FALSE(inside) << piece.x << "," << piece.y << " " << piece.width << "x" << piece.height;
    }
}

TEST(PaintCoverageTest, AWindowWithoutPixelsHasNothingToPaint) {
    // With no pixels to paint, a zero width or height is complete from the start.
    EXPECT_TRUE(PaintCoverage(0, 300).complete());
    EXPECT_TRUE(PaintCoverage(400, 0).complete());
}

}  // namespace
}  // namespace platform::detail
