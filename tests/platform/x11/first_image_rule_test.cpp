/*
 * These tests drive FirstImageRule through scripted timelines and check its answers. Each case in
 * the first test is a list of Steps that are replayed in order against a fresh rule, at times
 * counted from a fixed start. Each step either calls one of the rule's notice methods or checks
 * `verdict` and `redrawNeeded` at that moment, so the order of a case's steps is the order of the
 * calls. The second test checks that `nextCheck` lands on the moments the verdict changes without
 * any call. The third test checks `keptByGravity`, whose rectangles the resize case also feeds to
 * `renewed`.
 */
#include "platform/x11/detail/first_image_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {
namespace {

using namespace std::chrono_literals;
using Rule = FirstImageRule;
using Rect = Rule::Rect;
using Verdict = Rule::Verdict;

// Turns a verdict into its name so that a failed EXPECT_STREQ prints words rather than numbers;
// "?" covers any value outside the three enumerators.
const char* nameOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::due: return "due";
    case Verdict::waiting: return "waiting";
    case Verdict::blank: return "blank";
    }
    return "?";
}

// Step: one thing the capture tells the rule of the window, or a check, at ms after the start.
struct Step {
    // The kind picks which rule method the replay loop calls; `expect` calls nothing and only
    // checks the verdict and redraw flag at `ms`.
    enum class Kind { renew, ask, draw, hide, show, take, expect } kind;
    int ms = 0;
    Rect area{};                 // the new size of a renewal, the area drawn
    std::vector<Rect> rects;     // what a new pixmap holds of the window's own; the shape of an ask
    unsigned int sequence = 0;   // the first request of an ask, the number a drawing is reported with
    // Read only by `hide`: false stands for a window marked hidden that stays viewable, which
    // keeps its pixmap and its wait.
    bool unmapped = false;
    // `want` and `wantRedraw` are read only by `expect` steps.
    Verdict want = Verdict::waiting;
    bool wantRedraw = false;
};

// Puts the new size at the origin of `area`; the replay passes on only its width and height.
Step renew(int ms, int width, int height, std::vector<Rect> own) {
    return {.kind = Step::Kind::renew, .ms = ms, .area = {0, 0, width, height}, .rects = std::move(own)};
}
// An empty shape is the default and leaves the whole window to be painted; a shape limits what
// must be painted to its rectangles.
Step ask(int ms, unsigned int firstRequest, std::vector<Rect> shape = {}) {
    return {.kind = Step::Kind::ask, .ms = ms, .rects = std::move(shape), .sequence = firstRequest};
}
Step draw(int ms, Rect area, unsigned int sequence) {
    return {.kind = Step::Kind::draw, .ms = ms, .area = area, .sequence = sequence};
}
Step hide(int ms, bool unmapped = true) { return {.kind = Step::Kind::hide, .ms = ms, .unmapped = unmapped}; }
Step show(int ms) { return {.kind = Step::Kind::show, .ms = ms}; }
Step take(int ms) { return {.kind = Step::Kind::take, .ms = ms}; }
Step expect(int ms, Verdict want, bool wantRedraw = false) {
    return {.kind = Step::Kind::expect, .ms = ms, .want = want, .wantRedraw = wantRedraw};
}

// drawnEvery: a program that draws the area every `every` ms from `from` until `until`.
std::vector<Step> drawnEvery(int from, int until, int every, Rect area, unsigned int sequence) {
    std::vector<Step> steps;
    // `until` is exclusive: `drawnEvery(10, 300, 20, …)` draws at 10, 30, …, 290, which is fifteen
    // draws.
    for (int ms = from; ms < until; ms += every) steps.push_back(draw(ms, area, sequence));
    return steps;
}

// Takes `a` by value, so splicing a `drawnEvery` run into a case's list leaves both operands
// untouched.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every rule in the first two tests is built with this 400 × 300 size.
constexpr int kW = 400, kH = 300;
constexpr Rect kWhole{0, 0, kW, kH};
// The window's bottom right quarter, under another window when the capture began; the rest, in
// view, as rectangles.
constexpr Rect kCovered{200, 150, 200, 150};
// The top strip of 400 × 150 and the bottom left 200 × 150, together with `kCovered`, tile
// `kWhole`: 60000 + 30000 + 30000 = 120000 = 400 × 300.
const std::vector<Rect> kInViewAroundCovered = {{0, 0, kW, 150}, {0, 150, 200, 150}};
// A label a program draws in answer to an Expose, as Xt widgets do, in the part in view.
constexpr Rect kLabel{10, 10, 80, 12};
constexpr Rect kLeftHalf{0, 0, kW / 2, kH};
// An ellipse-like shape of three bands: what a shaped window's drawing is clipped to.
const std::vector<Rect> kShape = {{100, 0, 200, 50}, {0, 50, 400, 200}, {100, 250, 200, 50}};

// The capture's requests: the ask's first one is numbered kAsk; the server's own painting of what
// the redirection or the mapping exposed comes with an earlier number.
constexpr unsigned int kServer = 8;
// Drawing numbered below this is reported before the ask; `kAsk - 1` is 9 and `kServer` is 8, and
// both count as painting but not as an answer.
constexpr unsigned int kAsk = 10;

// `contentKept` goes to the rule's constructor; the cases that set it start without a `renew`, and
// the rule is due at once or waits only after `hide`.
struct Case {
    std::string_view name;
    bool contentKept = false;
    std::vector<Step> steps;
};

// Each case is a kind of window: where its new pixmap held its own pixels, what the server and its
// programs paint, and when its first image is due.
TEST(FirstImageRuleTest, TheFirstImageWaitsOnlyForWhatTheScreenDidNotShow) {
    // The expected times trace as follows. The first case's draw at 20 is due at 60, not 59. The
    // terminal answers from 10 and draws until 290, and is due at 310. A silent program goes blank
    // at 2000 after its ask at 0, then is due at 2540 after drawing at 2500. In the wrapped case,
    // sequence 0xFFFFFFEF comes before the ask at 0xFFFFFFF0, while 3 comes after it, so the draw
    // at 110 is due at 150.
    const Case kCases[] = {
        {"in full view, a program that answers: due once its drawing pauses",
         false,
         {renew(0, kW, kH, {kWhole}), expect(0, Verdict::waiting, true), ask(0, kAsk), expect(19, Verdict::waiting),
          draw(20, kLabel, kAsk), expect(59, Verdict::waiting), expect(60, Verdict::due)}},
        {"in full view, a terminal that keeps printing: due a while after its answer began, paused or not",
         false,
         std::vector<Step>{renew(0, kW, kH, {kWhole}), ask(0, kAsk)} + drawnEvery(10, 300, 20, kLabel, kAsk + 5) +
             std::vector{expect(309, Verdict::waiting), expect(310, Verdict::due)}},
        {"in full view, a program that answers in two pieces a second apart: due after the first, as shown",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, kAsk), draw(20, kLeftHalf, kAsk), expect(60, Verdict::due)}},
        {"in full view, a program that draws nothing since the ask: blank, until it draws",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, kAsk), expect(1999, Verdict::waiting), expect(2000, Verdict::blank),
          draw(2500, kLabel, kAsk + 30), expect(2539, Verdict::blank), expect(2540, Verdict::due)}},
        {"in full view, drawing reported before the ask is no answer",
         false,
         {renew(0, kW, kH, {kWhole}), draw(0, kWhole, kServer), ask(0, kAsk), draw(5, kWhole, kAsk - 1),
          expect(1000, Verdict::waiting), expect(2000, Verdict::blank)}},
        {"a quarter under another window: the server paints its background there, the program its labels",
         false,
         {renew(0, kW, kH, kInViewAroundCovered), draw(0, kCovered, kServer), ask(0, kAsk), draw(30, kLabel, kAsk),
          expect(69, Verdict::waiting), expect(70, Verdict::due)}},
        {"a quarter under another window that nothing paints: never due, however its program answers",
         false,
         {renew(0, kW, kH, kInViewAroundCovered), ask(0, kAsk), draw(30, kLabel, kAsk), draw(50, kLeftHalf, kAsk),
          expect(1000, Verdict::waiting), expect(2000, Verdict::blank), expect(5000, Verdict::blank)}},
        {"a quarter under another window, painted late by a program without a background",
         false,
         {renew(0, kW, kH, kInViewAroundCovered), ask(0, kAsk), draw(30, kLabel, kAsk), expect(500, Verdict::waiting),
          draw(600, kCovered, kAsk + 2), expect(639, Verdict::waiting), expect(640, Verdict::due)}},
        {"off the screen or under the picker all over: due once all of it is painted",
         false,
         {renew(0, kW, kH, {}), ask(0, kAsk), draw(30, kLeftHalf, kAsk), expect(200, Verdict::waiting),
          draw(250, {200, 0, 200, 300}, kAsk), expect(290, Verdict::due)}},
        {"shaped: what lies outside its shape needn't be painted",
         false,
         {renew(0, kW, kH, {}), ask(0, kAsk, kShape), draw(30, kShape[0], kAsk), draw(30, kShape[1], kAsk),
          expect(35, Verdict::waiting), draw(40, kShape[2], kAsk), expect(79, Verdict::waiting), expect(80, Verdict::due)}},
        {"kept by a compositing manager: due at once",
         true,
         {expect(0, Verdict::due), take(0), draw(10, kLabel, kAsk), expect(20, Verdict::due)}},
        {"shown again: the server's background of the mapping and the program's answer",
         true,
         {take(0), hide(100), expect(150, Verdict::waiting), show(200), expect(200, Verdict::waiting, true),
          draw(200, kWhole, kServer), ask(210, kAsk), draw(230, kLabel, kAsk), expect(269, Verdict::waiting),
          expect(270, Verdict::due)}},
        {"shown again, a program that doesn't answer: blank, though the server painted its background",
         true,
         {take(0), hide(100), show(200), draw(200, kWhole, kServer), ask(210, kAsk), expect(2209, Verdict::waiting),
          expect(2210, Verdict::blank)}},
        {"shown again by its frame: the server's painting after the notice counts, once the ask has come",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, kAsk), draw(20, kLabel, kAsk), expect(60, Verdict::due), take(60),
          hide(100), draw(150, kWhole, 30), show(160), expect(160, Verdict::waiting, true), ask(170, 40),
          draw(180, kLabel, 40), expect(220, Verdict::due)}},
        {"marked hidden but viewable: keeps its pixmap and its wait",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, kAsk), draw(20, kLabel, kAsk), hide(30, false),
          expect(100, Verdict::waiting), show(110), expect(110, Verdict::due, false)}},
        {"marked hidden first, then unmapped with its frame: it lost its pixmap all the same",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, kAsk), draw(20, kLabel, kAsk), expect(60, Verdict::due), take(60),
          hide(100, false), hide(150, true), show(200), expect(200, Verdict::waiting, true), ask(210, 40),
          draw(220, kLabel, 40), expect(300, Verdict::waiting), draw(400, kWhole, 41), expect(440, Verdict::due)}},
        {"a new pixmap during the wait: nothing of the earlier answer or painting carries over",
         false,
         {renew(0, kW, kH, {}), ask(0, kAsk), draw(20, kWhole, kAsk), hide(30), show(40),
          expect(40, Verdict::waiting, true), ask(50, 40), expect(100, Verdict::waiting),
          expect(2049, Verdict::waiting), expect(2050, Verdict::blank), draw(2100, kLeftHalf, 41),
          expect(2200, Verdict::blank), draw(2300, {200, 0, 200, 300}, 41), expect(2340, Verdict::due)}},
        {"resized: what its gravity kept is its own, the rest is painted",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, kAsk), draw(20, kLabel, kAsk), expect(60, Verdict::due), take(60),
          renew(100, 500, 400, keptByGravity(1, kW, kH, 500, 400)), expect(100, Verdict::waiting, true),
          draw(100, {400, 0, 100, 400}, 20), ask(110, 30), draw(120, kLabel, 30), expect(200, Verdict::waiting),
          draw(300, {0, 300, 400, 100}, 31), expect(340, Verdict::due)}},
        {"sequence numbers that wrapped since the ask",
         false,
         {renew(0, kW, kH, {kWhole}), ask(0, 0xFFFFFFF0u), draw(10, kLabel, 0xFFFFFFEFu), expect(100, Verdict::waiting),
          draw(110, kLabel, 3), expect(150, Verdict::due)}},
    };
    // Each case gets a fresh rule, so nothing carries over between cases.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The start lies an hour past the clock's epoch, so no step's time equals a
        // default-constructed time_point.
        const auto start = Rule::Clock::time_point{} + 1h;
        Rule rule(c.contentKept, kW, kH);
        for (const auto& step : c.steps) {
            const auto at = start + std::chrono::milliseconds(step.ms);
            switch (step.kind) {
            // Only the width and height of a renewal reach the rule; `area.x` and `area.y` stay
            // unused.
            case Step::Kind::renew: rule.renewed(step.area.width, step.area.height, step.rects); break;
            case Step::Kind::ask: rule.asked(step.sequence, step.rects, at); break;
            case Step::Kind::draw: rule.drawn(step.area, step.sequence, at); break;
            case Step::Kind::hide: rule.hidden(step.unmapped); break;
            case Step::Kind::show: rule.shown(); break;
            case Step::Kind::take: rule.imageTaken(); break;
            case Step::Kind::expect:
                // Both checks carry the step's ms, so a failure names the moment as well as the
                // case.
                EXPECT_STREQ(nameOf(rule.verdict(at)), nameOf(step.want)) << "at " << step.ms << " ms";
                EXPECT_EQ(rule.redrawNeeded(), step.wantRedraw) << "at " << step.ms << " ms";
                break;
            }
        }
    }
}

// The capture waits for the server until nextCheck: it has to come when the verdict changes by
// itself, and not before anything can.
TEST(FirstImageRuleTest, NextCheckComesWhenTheVerdictChangesByItself) {
    // Replays one window, a quarter covered, through its whole wait and asks `nextCheck` at each
    // stage.
    const auto start = Rule::Clock::time_point{} + 1h;
    Rule rule(false, kW, kH);
    rule.renewed(kW, kH, kInViewAroundCovered);
    // With no ask yet, no deadline exists, so `nextCheck` returns nothing.
    EXPECT_FALSE(rule.nextCheck(start)) << "nothing changes before the ask";
    rule.asked(kAsk, {}, start);
    // The first-paint deadline runs from the ask.
    EXPECT_EQ(rule.nextCheck(start), start + Rule::kFirstPaintWait);
    rule.drawn(kLabel, kAsk, start + 50ms);
    // The label leaves `kCovered` unpainted, so the deadline stays the one set by the ask.
    EXPECT_EQ(rule.nextCheck(start + 50ms), start + Rule::kFirstPaintWait) << "a quarter is still to be painted";
    rule.drawn(kCovered, kAsk, start + 100ms);
    // Once every pixel is painted at 100 ms, the next check is a paint pause after that last draw.
    EXPECT_EQ(rule.nextCheck(start + 100ms), start + 100ms + Rule::kPaintPause);
    for (auto ms = 120; ms < 400; ms += 20) rule.drawn(kLabel, kAsk, start + std::chrono::milliseconds(ms));
    // Draws every 20 ms keep postponing the pause, so the cap applies instead: `kLongestPaint`
    // counted from 100 ms, when the window became fully painted.
    EXPECT_EQ(rule.nextCheck(start + 380ms), start + 100ms + Rule::kLongestPaint)
        << "a window that keeps drawing is due a while after it was all painted";
    rule.hidden(true);
    EXPECT_FALSE(rule.nextCheck(start + 400ms)) << "a hidden window waits for being shown";
    rule.shown();
    // A new ask after `shown` starts the wait over, so 4 s after the start the next check is 5 s:
    // the first-paint wait counted from the ask at 3 s.
    rule.asked(40, {}, start + 3s);
    EXPECT_EQ(rule.nextCheck(start + 4s), start + 5s);
    EXPECT_FALSE(rule.nextCheck(start + 5s)) << "once blank, only drawing changes anything";
}

TEST(FirstImageRuleTest, WhatAResizeKeepsFollowsTheWindowsBitGravity) {
    // These are the X protocol's bit gravity values: Forget, NorthWest, North, Center, SouthEast
    // and Static.
    constexpr int kForget = 0, kNorthWest = 1, kNorth = 2, kCenter = 5, kSouthEast = 9, kStatic = 10;
    const struct {
        const char* name;
        int gravity;
        int oldWidth, oldHeight, newWidth, newHeight;
        std::vector<Rect> kept;
    } kCases[] = {
        {"forget: nothing", kForget, 400, 300, 500, 400, {}},
        {"north-west, larger: the old size at the corner", kNorthWest, 400, 300, 500, 400, {{0, 0, 400, 300}}},
        {"north-west, smaller: all of the new size", kNorthWest, 400, 300, 300, 200, {{0, 0, 300, 200}}},
        {"north, larger", kNorth, 400, 300, 500, 400, {{50, 0, 400, 300}}},
        {"centre, smaller", kCenter, 400, 300, 300, 200, {{0, 0, 300, 200}}},
        {"centre, larger by an odd width", kCenter, 400, 300, 501, 300, {{50, 0, 400, 300}}},
        {"south-east, larger", kSouthEast, 400, 300, 500, 400, {{100, 100, 400, 300}}},
        {"static: nothing", kStatic, 400, 300, 500, 400, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // North, larger: the old width sits centred in the added 100 pixels, so x = (500 − 400) /
        // 2 = 50. With a width of 501, (501 − 400) / 2 still rounds down to 50. When the window
        // shrinks, the kept rectangle is clipped to the new size.
        EXPECT_EQ(keptByGravity(c.gravity, c.oldWidth, c.oldHeight, c.newWidth, c.newHeight), c.kept);
    }
}

}  // namespace
}  // namespace platform::detail
