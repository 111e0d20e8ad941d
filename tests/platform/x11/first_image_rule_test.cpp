#include "platform/x11/detail/first_image_rule.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {
namespace {

using namespace std::chrono_literals;
using Rule = FirstImageRule;
using Rect = Rule::Rect;
using Verdict = Rule::Verdict;

const char* nameOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::due: return "due";
    case Verdict::waiting: return "waiting";
    case Verdict::blank: return "blank";
    }
    return "?";
}

// Cleared: how many pixels the capture is to clear in each part (by its index in the layout).
using Cleared = std::map<std::size_t, int>;

// Step: one thing the X server says of the window, or a check, at ms after the start.
struct Step {
    enum class Kind { ask, draw, resize, hide, show, take, expect, clear } kind;
    int ms = 0;
    Rect area{};
    unsigned int sequence = 0;  // the fence of an ask, the number a drawing is reported with
    Verdict want = Verdict::waiting;
    bool wantRedraw = false;
    Cleared wantCleared;  // what areasToClear gives at ms
};

Step ask(int ms, unsigned int fence, int width = 0, int height = 0) {
    return {.kind = Step::Kind::ask, .ms = ms, .area = {0, 0, width, height}, .sequence = fence};
}
Step draw(int ms, Rect area, unsigned int sequence) {
    return {.kind = Step::Kind::draw, .ms = ms, .area = area, .sequence = sequence};
}
Step resize(int ms, int width, int height) { return {.kind = Step::Kind::resize, .ms = ms, .area = {0, 0, width, height}}; }
Step hide(int ms) { return {.kind = Step::Kind::hide, .ms = ms}; }
Step show(int ms) { return {.kind = Step::Kind::show, .ms = ms}; }
Step take(int ms) { return {.kind = Step::Kind::take, .ms = ms}; }
Step expect(int ms, Verdict want, bool wantRedraw = false) {
    return {.kind = Step::Kind::expect, .ms = ms, .want = want, .wantRedraw = wantRedraw};
}
Step clears(int ms, Cleared want) { return {.kind = Step::Kind::clear, .ms = ms, .wantCleared = std::move(want)}; }

std::string describe(const Cleared& cleared) {
    std::string text = "{";
    for (const auto& [part, pixels] : cleared) text += " part " + std::to_string(part) + ": " + std::to_string(pixels);
    return text + " }";
}

// drawnAround: the rectangles a client's drawing of the whole window is reported as when the
// given areas are left out (the server clips it by the subwindows there).
std::vector<Step> drawnAround(int ms, int width, int height, const std::vector<Rect>& leftOut, unsigned int sequence) {
    PaintCoverage rest(width, height);
    for (const auto& rect : leftOut) rest.painted(rect);
    std::vector<Step> steps;
    for (const auto& piece : rest.unpainted()) steps.push_back(draw(ms, piece, sequence));
    return steps;
}

// drawnAll: the rectangles, each reported as drawn.
std::vector<Step> drawnAll(int ms, const std::vector<Rect>& areas, unsigned int sequence) {
    std::vector<Step> steps;
    for (const auto& area : areas) steps.push_back(draw(ms, area, sequence));
    return steps;
}

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Rule::Part plain(Rect inside, bool drawsItself = true) { return {.inside = {inside}, .drawsItself = drawsItself}; }

constexpr int kW = 400, kH = 300;
constexpr Rect kWhole{0, 0, kW, kH};

// tiles: n subwindows of 12 × 12 in rows, 24 pixels apart, that no client draws.
std::vector<Rect> tiles(int n) {
    std::vector<Rect> placed;
    const int columns = (kW - 12) / 24;
    for (int i = 0; i < n; ++i) placed.push_back({12 + (i % columns) * 24, 12 + (i / columns) * 24, 12, 12});
    return placed;
}

Rule::Layout withTiles(int n) {
    Rule::Layout layout{kW, kH, {}, {plain(kWhole)}};
    for (const auto& tile : tiles(n)) layout.parts.push_back(plain(tile, false));
    return layout;
}

// The ring of a 3-pixel border around a subwindow at (50, 50) of 100 × 80, inside it.
const std::vector<Rect> kRing = {{47, 47, 106, 3}, {47, 130, 106, 3}, {47, 50, 3, 80}, {150, 50, 3, 80}};

Rule::Layout withSubwindow(bool viewable) {
    return {kW, kH, {}, {plain(kWhole), {.inside = {{50, 50, 100, 80}}, .border = kRing, .viewable = viewable, .drawsItself = false}}};
}

// An ellipse-like shape of three bands: what a shaped window's drawing is clipped to.
const std::vector<Rect> kShape = {{100, 0, 200, 50}, {0, 50, 400, 200}, {100, 250, 200, 50}};

// Labels a program draws on its background, as Xt widgets answer an Expose; a scrollbar of its own
// at the right, with a thumb.
const std::vector<Rect> kLabels = {{10, 10, 50, 12}, {10, 40, 80, 12}};
constexpr int kLabelPixels = 50 * 12 + 80 * 12;
constexpr Rect kScrollbar{kW - 14, 0, 14, kH};
constexpr Rect kThumb{kW - 12, 20, 10, 60};

struct Case {
    std::string_view name;
    bool contentKept = false;
    Rule::Layout layout{kW, kH, {}, {plain(kWhole)}};
    std::vector<Step> steps;
};

TEST(FirstImageRuleTest, TheFirstImageHoldsOnlyWhatTheWindowDrewItself) {
    const Case kCases[] = {
        {"a late painter under the picker: the server's greeting of the damage doesn't count",
         false, {kW, kH, {}, {plain(kWhole)}},
         {expect(0, Verdict::waiting, true), ask(0, 10), draw(0, kWhole, 10), expect(50, Verdict::waiting),
          draw(60, {0, 0, kW, 150}, 12), draw(70, {0, 150, kW, 150}, 13), expect(100, Verdict::waiting),
          expect(110, Verdict::due)}},
        {"a window with a background that draws late", false, {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), draw(0, kWhole, 10), expect(1000, Verdict::waiting), expect(1900, Verdict::waiting),
          draw(1950, kWhole, 11), expect(1990, Verdict::due)}},
        {"a window with a background that never draws (a hung program): never cleared, blank, until a late drawing",
         false,
         {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), clears(0, {}), draw(0, kWhole, 10), clears(1000, {}), expect(1999, Verdict::waiting),
          expect(2000, Verdict::blank), clears(2500, {}),
          expect(2900, Verdict::blank), draw(3000, kWhole, 11), expect(3039, Verdict::blank),
          expect(3040, Verdict::due)}},
        {"a window that keeps drawing counts as drawn a while after it covered everything", false,
         {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), draw(10, kWhole, 11), draw(30, kWhole, 11), draw(60, kWhole, 11), draw(90, kWhole, 11),
          draw(120, kWhole, 11), draw(150, kWhole, 11), draw(180, kWhole, 11), draw(210, kWhole, 11),
          draw(240, kWhole, 11), draw(270, kWhole, 11), draw(300, kWhole, 11), expect(305, Verdict::waiting),
          expect(310, Verdict::due)}},
        {"a depth-32 window under a compositing manager: its kept drawing, at once", true,
         {kW, kH, {}, {plain(kWhole)}},
         {expect(0, Verdict::due), take(5), resize(100, 500, 350), expect(100, Verdict::waiting, true),
          ask(110, 40, 500, 350), draw(130, {0, 0, 500, 350}, 41), expect(170, Verdict::due)}},
        {"a shaped window draws inside its shape only", false, {kW, kH, kShape, {plain(kWhole)}},
         {ask(0, 10), draw(20, kShape[0], 11), draw(20, kShape[1], 11), expect(59, Verdict::waiting),
          draw(30, kShape[2], 11), expect(70, Verdict::due)}},
        {"300 subwindows that no one draws show what the server paints there when cleared", false, withTiles(300),
         std::vector<Step>{ask(0, 10), clears(0, [] {
                               Cleared each;
                               for (std::size_t i = 1; i <= 300; ++i) each[i] = 12 * 12;
                               return each;
                           }())} +
             drawnAll(1, tiles(300), 11) + drawnAround(30, kW, kH, tiles(300), 12) +
             std::vector<Step>{expect(69, Verdict::waiting), expect(70, Verdict::due)}},
        {"a terminal: its shell draws nothing, the server paints it; its subwindow draws everything", false,
         {kW, kH, {}, {plain(kWhole, false), plain({2, 2, kW - 4, kH - 4})}},
         std::vector<Step>{ask(0, 10), clears(0, {{0, kW * kH}})} +
             drawnAround(1, kW, kH, {{2, 2, kW - 4, kH - 4}}, 11) +
             std::vector<Step>{expect(100, Verdict::waiting), clears(400, {}), draw(450, {2, 2, kW - 4, kH - 4}, 12),
                               expect(489, Verdict::waiting), expect(490, Verdict::due)}},
        {"a terminal that hangs: the server's painting of its shell is no answer", false,
         {kW, kH, {}, {plain(kWhole, false), plain({2, 2, kW - 4, kH - 4})}},
         std::vector<Step>{ask(0, 10), clears(0, {{0, kW * kH}})} +
             drawnAround(1, kW, kH, {{2, 2, kW - 4, kH - 4}}, 11) +
             std::vector<Step>{clears(500, {}), expect(1999, Verdict::waiting), clears(3000, {}),
                               expect(3000, Verdict::blank)}},
        {"a shown subwindow's border is the server's, and so is its inside once cleared", false,
         withSubwindow(true),
         std::vector<Step>{ask(0, 10), clears(0, {{1, 100 * 80}})} +
             drawnAround(30, kW, kH, kRing + std::vector<Rect>{{50, 50, 100, 80}}, 11) +
             std::vector<Step>{expect(70, Verdict::waiting), draw(80, {50, 50, 100, 80}, 12),
                               expect(120, Verdict::due)}},
        {"an unmapped subwindow shows no border: the window draws there", false, withSubwindow(false),
         std::vector<Step>{ask(0, 10)} + drawnAround(30, kW, kH, kRing, 11) +
             std::vector<Step>{expect(100, Verdict::waiting)} + drawnAround(150, kW, kH, {}, 12) +
             std::vector<Step>{expect(190, Verdict::due)}},
        {"minimized after its first image: shown again, the next one waits", false,
         {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), draw(20, kWhole, 11), expect(60, Verdict::due), take(60), expect(80, Verdict::due),
          hide(100), expect(150, Verdict::waiting), show(200), expect(200, Verdict::waiting, true),
          ask(210, 20), draw(210, kWhole, 20), expect(260, Verdict::waiting), draw(270, kWhole, 21),
          expect(310, Verdict::due)}},
        {"minimized during its first paint: nothing is due while hidden", false, {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), draw(20, kWhole, 11), hide(30), expect(100, Verdict::waiting), expect(5000, Verdict::waiting),
          show(6000), expect(6000, Verdict::waiting, true)}},
        {"resized during the wait: the wait starts again", false, {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), draw(20, kWhole, 11), resize(30, 500, 350), expect(70, Verdict::waiting, true),
          ask(80, 30, 500, 350), draw(90, kWhole, 31), expect(140, Verdict::waiting),
          draw(150, {0, 0, 500, 350}, 32), expect(190, Verdict::due)}},
        {"moved during the wait: nothing changes", false, {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), resize(10, kW, kH), draw(20, kWhole, 11), expect(60, Verdict::due)}},
        {"shown again during the wait: the wait starts again", false, {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 10), hide(10), show(20), expect(20, Verdict::waiting, true), draw(30, kWhole, 11),
          expect(80, Verdict::waiting, true), ask(90, 15), draw(100, kWhole, 16), expect(140, Verdict::due)}},
        {"a program that draws only its labels: what it leaves is cleared once it paused", false,
         {kW, kH, {}, {plain(kWhole)}},
         std::vector<Step>{ask(0, 10), clears(0, {}), draw(0, kWhole, 10)} + drawnAll(5, kLabels, 11) +
             std::vector<Step>{expect(100, Verdict::waiting), clears(154, {}), expect(154, Verdict::waiting),
                               clears(155, {{0, kW * kH - kLabelPixels}}), clears(156, {}),
                               expect(156, Verdict::waiting)} +
             drawnAround(158, kW, kH, kLabels, 12) +
             std::vector<Step>{expect(197, Verdict::waiting), expect(198, Verdict::due)}},
        {"labels drawn late, in two goes: the pause counts from the last", false, {kW, kH, {}, {plain(kWhole)}},
         std::vector<Step>{ask(0, 10), clears(0, {})} + drawnAll(700, {kLabels[0]}, 11) +
             drawnAll(800, {kLabels[1]}, 12) +
             std::vector<Step>{clears(900, {}), clears(950, {{0, kW * kH - kLabelPixels}})} +
             drawnAround(955, kW, kH, kLabels, 13) + std::vector<Step>{expect(995, Verdict::due)}},
        {"labels drawn after the wait: blank, then cleared and due", false, {kW, kH, {}, {plain(kWhole)}},
         std::vector<Step>{ask(0, 10), expect(2000, Verdict::blank)} + drawnAll(2100, kLabels, 11) +
             std::vector<Step>{clears(2250, {{0, kW * kH - kLabelPixels}}), expect(2250, Verdict::blank)} +
             drawnAround(2255, kW, kH, kLabels, 12) + std::vector<Step>{expect(2295, Verdict::due)}},
        {"a subwindow that draws itself, as a scrollbar: each part is cleared where it shows", false,
         {kW, kH, {}, {plain(kWhole), plain(kScrollbar)}},
         std::vector<Step>{ask(0, 10), clears(0, {})} + drawnAll(5, kLabels, 11) +
             std::vector<Step>{draw(6, kThumb, 11), clears(156, {{0, (kW - kScrollbar.width) * kH - kLabelPixels},
                                                                  {1, kScrollbar.width * kH - kThumb.width * kThumb.height}})} +
             drawnAround(160, kW, kH, kLabels + std::vector<Rect>{kThumb}, 12) +
             std::vector<Step>{expect(200, Verdict::due)}},
        {"an unmapped subwindow that would draw itself: its parent is cleared there", false,
         {kW, kH, {}, {plain(kWhole), {.inside = {{200, 100, 100, 80}}, .viewable = false, .drawsItself = true}}},
         std::vector<Step>{ask(0, 10), clears(0, {})} + drawnAll(5, kLabels, 11) +
             std::vector<Step>{clears(155, {{0, kW * kH - kLabelPixels}})} + drawnAround(160, kW, kH, kLabels, 12) +
             std::vector<Step>{expect(200, Verdict::due)}},
        {"an Xaw window resized under a compositing manager: the new size is pictured", true,
         {kW, kH, {}, {plain(kWhole)}},
         std::vector<Step>{expect(0, Verdict::due), take(5), resize(100, 500, 350), expect(100, Verdict::waiting, true),
                           ask(110, 40, 500, 350), clears(110, {}), draw(110, {0, 0, 500, 350}, 40)} +
             drawnAll(115, kLabels, 41) +
             std::vector<Step>{clears(265, {{0, 500 * 350 - kLabelPixels}})} +
             drawnAround(270, 500, 350, kLabels, 42) + std::vector<Step>{expect(310, Verdict::due)}},
        {"a window without a background that doesn't hear exposures waits for its own drawing", false,
         {kW, kH, {}, {plain(kWhole, false)}},
         {ask(0, 10), clears(0, {{0, kW * kH}}), expect(100, Verdict::waiting), clears(500, {}),
          expect(1999, Verdict::waiting), expect(2000, Verdict::blank), draw(2500, kWhole, 30),
          expect(2540, Verdict::due)}},
        {"sequence numbers that wrapped after the fence", false, {kW, kH, {}, {plain(kWhole)}},
         {ask(0, 0xFFFFFFF0u), draw(0, kWhole, 0xFFFFFFF0u), draw(0, kWhole, 0xFFFFFF00u), expect(50, Verdict::waiting),
          draw(60, kWhole, 3), expect(99, Verdict::waiting), expect(100, Verdict::due)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name));
        const auto start = Rule::Clock::time_point{} + 1h;
        Rule rule(c.contentKept, c.layout.width, c.layout.height);
        for (const auto& step : c.steps) {
            const auto at = start + std::chrono::milliseconds(step.ms);
            switch (step.kind) {
            case Step::Kind::ask: {
                auto layout = c.layout;
                if (step.area.width > 0) {
                    layout.width = step.area.width;
                    layout.height = step.area.height;
                    layout.parts.front().inside = {step.area};
                }
                rule.askedToRedraw(layout, step.sequence, at);
                break;
            }
            case Step::Kind::draw: rule.drawn(step.area, step.sequence, at); break;
            case Step::Kind::resize: rule.resized(step.area.width, step.area.height); break;
            case Step::Kind::hide: rule.hidden(); break;
            case Step::Kind::show: rule.shown(); break;
            case Step::Kind::take: rule.imageTaken(); break;
            case Step::Kind::expect:
                EXPECT_STREQ(nameOf(rule.verdict(at)), nameOf(step.want)) << "at " << step.ms << " ms";
                EXPECT_EQ(rule.redrawNeeded(), step.wantRedraw) << "at " << step.ms << " ms";
                break;
            case Step::Kind::clear: {
                Cleared cleared;
                for (const auto& clear : rule.areasToClear(at)) cleared[clear.part] += clear.area.width * clear.area.height;
                EXPECT_EQ(describe(cleared), describe(step.wantCleared)) << "at " << step.ms << " ms";
                break;
            }
            }
        }
    }
}

// The capture waits for the server until nextCheck: it has to come when the verdict changes by
// itself, and not before anything can.
TEST(FirstImageRuleTest, NextCheckComesWhenTheVerdictChangesByItself) {
    const auto start = Rule::Clock::time_point{} + 1h;
    Rule rule(false, kW, kH);
    EXPECT_FALSE(rule.nextCheck(start)) << "nothing changes before the ask";
    rule.askedToRedraw({kW, kH, {}, {plain(kWhole)}}, 10, start);
    EXPECT_EQ(rule.nextCheck(start), start) << "what the server paints is to be cleared at once";
    EXPECT_TRUE(rule.areasToClear(start).empty());
    EXPECT_EQ(rule.nextCheck(start), start + Rule::kFirstPaintWait);
    rule.drawn({0, 0, 10, 10}, 11, start + 50ms);
    EXPECT_EQ(rule.nextCheck(start + 50ms), start + 50ms + Rule::kClearPause) << "what it left is cleared then";
    EXPECT_EQ(rule.nextCheck(start + 300ms), start + 300ms) << "and at once when that is past";
    rule.drawn(kWhole, 11, start + 100ms);
    EXPECT_EQ(rule.nextCheck(start + 100ms), start + 100ms + Rule::kPaintPause);
    rule.hidden();
    EXPECT_FALSE(rule.nextCheck(start + 120ms)) << "a hidden window waits for being shown";
    rule.shown();
    rule.askedToRedraw({kW, kH, {}, {plain(kWhole)}}, 20, start + 3s);
    EXPECT_TRUE(rule.areasToClear(start + 3s).empty());
    EXPECT_EQ(rule.nextCheck(start + 4s), start + 5s);
    EXPECT_FALSE(rule.nextCheck(start + 5s)) << "once blank, only drawing changes anything";
}

}  // namespace
}  // namespace platform::detail
