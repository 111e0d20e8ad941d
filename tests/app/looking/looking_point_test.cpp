/*
 * Tests for Looking::point and Looking::tryIt on the PointTest fakes. Each test takes a picture
 * first. Spots are given in that picture's pixels and become screen points, where the fake pointer
 * shows rings. The fake main loop's clock drives the work: a call without waiting checks for cover
 * every 100 ms, and a waiting call ends on ring clicks, on a time limit or on the share stopping.
 * The fakes (windowList, pointer, status, share) persist across the cases of one test, so
 * table-driven tests clear the pointer or reset the status between cases.
 */
#include "app/looking/looking.hpp"

#include "tests/app/looking/point_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::FakeRequestPanels;
using platform::LookAnswer;
using Spot = Looking::Spot;

// A window that lies over the test window's top-left corner.
const platform::WindowEntry kCoveringWindow{
    .id = 0x3000001, .bounds = platform::Rect{50, 50, 300, 200}, .onScreen = true, .layer = 0, .ownerPID = 900};

// Fixture whose helpers feed spots to the fixture's own Looking and drain the main loop without
// advancing its clock, so any timer-driven step is left to the test.
class LookingPointTest : public PointTest {
protected:
    // Returns the outcome after one idle run: it is done only if the call ended without a timer,
    // as the refusals do; covered checks and waits are still pending.
    std::shared_ptr<Outcome<Pointed>> point(std::vector<Spot> spots, bool wait = false,
                                            std::optional<std::string> message = std::nullopt,
                                            const std::string& client = "Claude") {
        // Looking::point takes the message before the wait flag, unlike this helper, so the
        // arguments are reordered here.
        auto outcome = run(looking.point(std::move(spots), std::move(message), wait, client));
        main.runUntilIdle();
        return outcome;
    }
    // pointAndSettle: a point without waiting, run through its covered checks.
    std::shared_ptr<Outcome<Pointed>> pointAndSettle(std::vector<Spot> spots) {
        auto outcome = point(std::move(spots));
        // Twenty 100 ms steps give 2 s of fake time, more than the 1100 ms that twelve covered
        // checks take, so a non-waiting call settles; the loop stops at the first step that finds
        // it done.
        for (int step = 0; !outcome->done && step < 20; ++step) main.advance(100ms);
        return outcome;
    }
};

// The freshness limit lies between 599 s and 600 s after the picture. A five-minute share that the
// user stops also drops the picture.
TEST_F(LookingPointTest, WithoutAFreshPictureThereIsNothingToPointAt) {
    EXPECT_EQ(point({{10, 20}})->errorText(), kNoPictureText) << "before any look";

    takePicture(platform::ShareGrant::once);
    main.advance(599s);
    auto young = point({{10, 20}});
    EXPECT_FALSE(young->error) << "599 s old: " << young->errorText();
    main.advance(1s);
    EXPECT_EQ(point({{10, 20}})->errorText(), kNoPictureText) << "600 s old";

    takePicture(platform::ShareGrant::fiveMinutes);
    share.stop();
    EXPECT_EQ(point({{10, 20}})->errorText(), kNoPictureText) << "after the user stopped sharing";
}

TEST_F(LookingPointTest, SpotsAreCheckedAgainstThePictureSize) {
    takePicture(platform::ShareGrant::once);
    // Each case's want is the exact error text, so both the refusal and the printed spot are
    // checked.
    const struct {
        std::string_view name;
        std::vector<Spot> spots;
        std::string want;  // "" for accepted
    } kCases[] = {
        {"no spots", {}, std::string(kNoSpotsText)},
        {"the far corner is inside", {{800, 500}}, ""},
        {"one pixel right of it",
         {{801, 0}},
         "The spot 801, 0 is outside the picture, which is 800 \u00D7 500 pixels. x and y count from its top left "
         "corner."},
        {"fractions are cut toward zero",
         {{12.9, 500.5}},
         "The spot 12, 500 is outside the picture, which is 800 \u00D7 500 pixels. x and y count from its top left "
         "corner."},
        {"a small negative reads 0",
         {{-0.5, 3}},
         "The spot 0, 3 is outside the picture, which is 800 \u00D7 500 pixels. x and y count from its top left "
         "corner."},
        {"the first bad spot wins",
         {{1, 1}, {-7, 1}, {900, 1}},
         "The spot -7, 1 is outside the picture, which is 800 \u00D7 500 pixels. x and y count from its top left "
         "corner."},
        {"beyond 64 bits",
         {{1e20, 0}},
         "The spot 100000000000000000000, 0 is outside the picture, which is 800 \u00D7 500 pixels. x and y count "
         "from its top left corner."},
    };
    // All cases reuse the one picture, which is 800 × 500. The bounds test runs on the raw value
    // with both edges inclusive: 800, 500 passes, while 500.5 and -0.5 fail. The text then prints
    // the value cut toward zero, giving 500 and 0. Because 1e20 is printed in full, the spot is
    // not squeezed into a 64-bit integer before it is printed.
    for (const auto& c : kCases) {
        auto outcome = pointAndSettle(c.spots);
        ASSERT_TRUE(outcome->done) << c.name;
        EXPECT_EQ(outcome->errorText(), c.want) << c.name;
    }
}

// With one spot the ring carries no number and keeps its label. The spot 10, 20 lands at 110, 100,
// so the window's origin is 100, 80. The window is activated, there is no note, and done stays
// unset because nothing was waited for.
TEST_F(LookingPointTest, RingsAreNumberedOnlyForSeveralSpotsAndTheWindowComesToTheFront) {
    takePicture(platform::ShareGrant::once);
    auto one = pointAndSettle({{10, 20, "Export", std::nullopt}});
    ASSERT_FALSE(one->error) << one->errorText();
    EXPECT_EQ(activation.activated(), std::vector<platform::WindowID>{kWindowID});
    ASSERT_EQ(pointer.shown().size(), 1u);
    EXPECT_EQ(pointer.shown()[0]->mark.number, std::nullopt);
    EXPECT_EQ(pointer.shown()[0]->mark.label, "Export");
    EXPECT_EQ(pointer.shown()[0]->point, (platform::Point{110, 100})) << "the window's origin plus the pixel";
    EXPECT_FALSE(one->value->note);
    EXPECT_FALSE(one->value->done) << "the call didn't wait";

    // This second call replaces the single ring with three. The fourth Spot field becomes the
    // mark's text, and the message and client go to the status box.
    auto three = point({{1, 1}, {2, 2, std::nullopt, "hello"}, {3, 3}}, false, "Fill in the form");
    ASSERT_FALSE(three->error) << three->errorText();
    ASSERT_EQ(pointer.shown().size(), 3u) << "the new rings replace the old";
    // Numbers count from 1 in spot order: index 0 gets 1 and index 2 gets 3.
    for (int index = 0; index < 3; ++index) EXPECT_EQ(pointer.shown()[index]->mark.number, index + 1);
    EXPECT_EQ(pointer.shown()[1]->mark.text, "hello");
    EXPECT_EQ(status.client().get(), "Claude");
    EXPECT_EQ(status.message().get(), "Fill in the form");
}

// Within 200 ms of the window moving to 300, 200, the ring is placed again from the window's new
// origin: 300 + 10, 200 + 20 = 310, 220.
TEST_F(LookingPointTest, RingsFollowTheWindowOfTheirPictureAfterItMoves) {
    takePicture(platform::ShareGrant::once);
    ASSERT_FALSE(point({{10, 20}})->error);
    windowList.move(kWindowID, {300, 200, 800, 500});
    main.advance(200ms);
    ASSERT_EQ(pointer.shown().size(), 1u);
    EXPECT_EQ(pointer.shown()[0]->point, (platform::Point{310, 220}));
}

// Two monitors, the second at ratio 2 and keeping its top-left corner in logical pixels, as Qt
// lays them out. The window list and the pictures count device pixels; the rings, logical ones.
TEST_F(LookingPointTest, OnTwoScreensEachSpotIsCarriedByTheScreenThatHoldsIt) {
    // The first screen runs at ratio 1; the second starts at logical 1280, 0 and runs at ratio 2.
    const platform::PixelSpace twoScreens({{{0, 0, 1280, 1024}, 1}, {{1280, 0, 1920, 1080}, 2}});
    // A second Looking that shares the fixture's fakes but gets its screens from twoScreens
    // through the last Guidance argument.
    Looking scaled{share, requests,
                   Looking::Guidance{main, windowList, activation, pointer, status, kOwnPID,
                                     [&] { return twoScreens; }}};
    takePicture(platform::ShareGrant::fiveMinutes);
    // Scale 1 means picture pixels equal the window's device pixels, so a spot plus the window
    // origin gives its device pixel.
    ASSERT_EQ(share.pictured()->scale, 1) << "the picture has the window's own pixels";
    const auto pointAt = [&](std::vector<Spot> spots) {
        auto outcome = run(scaled.point(std::move(spots), std::nullopt, false, "Claude"));
        for (int step = 0; !outcome->done && step < 20; ++step) main.advance(100ms);
        EXPECT_TRUE(outcome->value) << outcome->errorText();
        return outcome;
    };

    // Across both screens, its centre on the first: each spot by its own screen.
    windowList.move(kWindowID, {1000, 400, 500, 300});
    // The window is at device 1000, 400. Spot 100, 60 gives device 1100, 460, on the first screen
    // at ratio 1, so it stays 1100, 460. Spot 340, 200 gives device 1340, 600, past x 1280, so it
    // goes to the second screen: 1280 + (1340 − 1280) / 2 = 1310 and 600 / 2 = 300.
    pointAt({{100, 60}, {340, 200}});
    ASSERT_EQ(pointer.shown().size(), 2u);
    EXPECT_EQ(pointer.shown()[0]->point, (platform::Point{1100, 460}));
    EXPECT_EQ(pointer.shown()[1]->point, (platform::Point{1310, 300})) << "(1340, 600) of the second screen";

    // The cover is checked at the spot's device pixel, not at its logical image.
    const platform::WindowEntry overTheImage{
        .id = 0x3000002, .bounds = platform::Rect{1300, 290, 20, 20}, .onScreen = true, .layer = 0, .ownerPID = 900};
    // This window covers device 1340, 600 (1330–1350, 590–610), so the same spot must give the
    // covered note.
    const platform::WindowEntry overTheSpot{
        .id = 0x3000003, .bounds = platform::Rect{1330, 590, 20, 20}, .onScreen = true, .layer = 0, .ownerPID = 900};
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{overTheImage});
    EXPECT_FALSE(pointAt({{340, 200}})->value->note);
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{overTheSpot});
    EXPECT_TRUE(pointAt({{340, 200}})->value->note);
    // The cover is removed so the later calls in this test run clear.
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{});

    // Moved from the first screen to the second while shown: the ring follows to the spot.
    windowList.move(kWindowID, {300, 300, 400, 300});
    pointAt({{100, 60}});
    EXPECT_EQ(pointer.shown().at(0)->point, (platform::Point{400, 360}));
    // After the move to 1800, 400, the spot is at device 1900, 460. On the second screen that
    // gives 1280 + 620 / 2 = 1590 and 460 / 2 = 230, re-placed within 200 ms.
    windowList.move(kWindowID, {1800, 400, 400, 300});
    main.advance(200ms);
    ASSERT_EQ(pointer.shown().size(), 1u);
    EXPECT_EQ(pointer.shown()[0]->point, (platform::Point{1590, 230})) << "(1900, 460) of the second screen";
}

// A window that reaches past the right and bottom edges of a 1024 × 600 screen, pictured whole:
// a spot that no screen holds can't get a ring (the user could only click at the edge), while a
// spot whose ring a screen holds in part gets it as usual.
TEST_F(LookingPointTest, ASpotOffEveryScreenGetsNoRing) {
    // The single screen is 1024 × 600 at ratio 1; the second rect is not used by these cases.
    desktop.setScreens({platform::Screen{{0, 0, 1024, 600}, {0, 0, 1024, 576}, 1}});
    takePicture(platform::ShareGrant::fiveMinutes);
    // The window's origin is 300, 234, so spot x, y goes to 300 + x, 234 + y. For 300, 400 that is
    // 600, 634, which is 34 below y 600; 300, 399 gives 633, 33 below. Likewise 758 gives x 1058,
    // 34 past 1024, and 757 gives 1057. The cases set the cut-off between 33 and 34 pixels beyond
    // an edge.
    windowList.move(kWindowID, {300, 234, 800, 500});
    const struct {
        std::string_view name;
        std::vector<Spot> spots;
        bool wait;
        // The rings' points, by their numbers; none: the call fails as off screen.
        std::optional<std::vector<platform::Point>> rings;
    } kCases[] = {
        {"34 below the bottom edge", {{300, 400}}, false, std::nullopt},
        {"34 below, waiting", {{300, 400}}, true, std::nullopt},
        {"34 right of the right edge", {{758, 100}}, false, std::nullopt},
        {"33 below: a screen holds part of its ring", {{300, 399}}, false, {{{600, 633}}}},
        {"33 right of the right edge", {{757, 100}}, false, {{{1057, 334}}}},
        {"one spot off, the next on: only the second", {{300, 400}, {100, 100}}, false, {{{400, 334}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The waiting case is fed the same bound of steps as the rest, because a call with no ring
        // has nothing to wait for.
        auto outcome = point(c.spots, c.wait);
        for (int step = 0; !outcome->done && step < 20; ++step) main.advance(100ms);
        ASSERT_TRUE(outcome->done) << "a spot without a ring leaves nothing to wait for";
        if (!c.rings) {
            EXPECT_EQ(outcome->errorText(), kPointOffScreenText);
            EXPECT_TRUE(pointer.shown().empty());
            // steps() stays unset when the call fails before any ring is counted.
            EXPECT_EQ(status.steps().get(), std::nullopt) << "the status box counts no ring";
            continue;
        }
        ASSERT_TRUE(outcome->value) << outcome->errorText();
        ASSERT_EQ(pointer.shown().size(), c.rings->size());
        for (std::size_t index = 0; index < c.rings->size(); ++index) {
            EXPECT_EQ(pointer.shown()[index]->point, (*c.rings)[index]);
        }
        // In the mixed case only the spot 100, 100 gets a ring, at 400, 334, and it keeps number 2
        // rather than being renumbered.
        if (c.spots.size() > 1) {
            EXPECT_EQ(pointer.shown()[0]->mark.number, 2) << "the ring keeps its spot's number";
        }
        // The pointer is cleared so that the next case's count starts from zero.
        pointer.clear();
    }
}

// The first spot maps to 110, 100, inside kCoveringWindow (50–350, 50–250). The call keeps
// rechecking for 1100 ms, then ends with a note naming the pictured window's title, and both rings
// are still shown.
TEST_F(LookingPointTest, ACoveredFirstSpotGivesTheNoteNamingTheWindowAndTheRingsShowAnyway) {
    takePicture(platform::ShareGrant::once);
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{kCoveringWindow});
    auto outcome = point({{10, 20}, {500, 400}});
    EXPECT_FALSE(outcome->done) << "it looks again for a while";
    main.advance(1100ms);
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->note,
              "Another window seems to lie over that spot, so the ring may be on the wrong window. If the user "
              "doesn't see it where you mean, ask them to click the window \"notes.txt\" to bring it to the "
              "front, then point again.");
    EXPECT_EQ(pointer.shown().size(), 2u);
}

// coveredNote names the window by its title and falls back to the app name when the title is
// empty.
TEST_F(LookingPointTest, TheCoveredNoteNamesAnUntitledWindowByItsApp) {
    const struct {
        std::string_view name;
        WindowShare::Window window;
        std::string_view named;
    } kCases[] = {
        {"titled", {kWindowID, 777, "Editor", "notes.txt"}, "\"notes.txt\""},
        {"untitled", {kWindowID, 777, "Editor", ""}, "\"Editor\""},
    };
    for (const auto& c : kCases) {
        EXPECT_NE(coveredNote(c.window).find(std::string("click the window ") + std::string(c.named) + " to bring"),
                  std::string::npos)
            << c.name;
    }
}

// The first spot maps to 700, 480, outside the cover, so the call ends at the first check. The
// covered second spot is never tested.
TEST_F(LookingPointTest, OnlyTheFirstSpotIsCheckedForCover) {
    takePicture(platform::ShareGrant::once);
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{kCoveringWindow});
    auto outcome = point({{600, 400}, {10, 20}});
    ASSERT_TRUE(outcome->done) << "clear at the first check";
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_FALSE(outcome->value->note);
}

// The cover is still there at the 300 ms check and gone by the 400 ms one, so that check ends the
// call with no note.
TEST_F(LookingPointTest, AWindowUncoveredDuringTheChecksGivesNoNote) {
    takePicture(platform::ShareGrant::once);
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{kCoveringWindow});
    auto outcome = point({{10, 20}});
    main.advance(300ms);
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{});
    main.advance(100ms);
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_FALSE(outcome->value->note);
}

// A window that is off screen at every check fails the call after twelve checks. No ring is left
// and no activation is tried.
TEST_F(LookingPointTest, AMinimizedWindowGivesUpAfterTwelveChecksAndLeavesNoRing) {
    takePicture(platform::ShareGrant::once);
    windowList.setOnScreen(kWindowID, false);
    const auto start = main.now();
    auto outcome = point({{10, 20}});
    for (int step = 0; !outcome->done && step < 30; ++step) main.advance(100ms);
    ASSERT_TRUE(outcome->done);
    // The loop stops at the first 100 ms step that finds the call done, so the elapsed fake time
    // equals the span of the checks.
    EXPECT_EQ(main.now() - start, 1100ms) << "eleven sleeps between twelve checks";
    EXPECT_EQ(outcome->errorText(), kPointOffScreenText);
    EXPECT_TRUE(pointer.shown().empty());
    EXPECT_TRUE(activation.activated().empty()) << "a minimized window stays minimized";
}

// Twelve covered checks fill 1100 ms. The window goes off screen after 1000 ms, just before the
// ring placement that follows the last check, and that placement fails the call as off screen.
TEST_F(LookingPointTest, AWindowThatLeavesTheScreenAfterTheLastCheckLeavesNoRing) {
    takePicture(platform::ShareGrant::once);
    // Covered at every check, then gone when the rings are placed.
    windowList.setAbove(kWindowID, std::vector<platform::WindowEntry>{kCoveringWindow});
    auto outcome = point({{10, 20}});
    main.advance(1000ms);
    windowList.setOnScreen(kWindowID, false);
    main.advance(100ms);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->errorText(), kPointOffScreenText);
    EXPECT_TRUE(pointer.shown().empty());
}

// The window may leave the screen, or come back, between the last covered check and the placing
// of the rings, within one turn of the main thread: either way the call fails as off screen and
// no ring stays over the window.
TEST_F(LookingPointTest, AWindowGoneBetweenTheCheckAndTheRingsFailsTheCall) {
    // changeAfter applies its change once the fake window system has been read the given number of
    // times. Here it takes the window off screen right after the first check.
    takePicture(platform::ShareGrant::once);
    // The first check finds the window clear; the rings' own look finds it minimized.
    windowList.changeAfter(1, [](platform::FakeWindowSystem& windows) { windows.setOnScreen(kWindowID, false); });
    auto outcome = point({{10, 20}});
    ASSERT_TRUE(outcome->done) << "clear at the first check";
    EXPECT_EQ(outcome->errorText(), kPointOffScreenText);
    EXPECT_TRUE(pointer.shown().empty());
}

// kCoveredChecks reads, so the window returns just as the rings are placed. The call still fails,
// and the rings it placed are taken down.
TEST_F(LookingPointTest, AWindowBackBetweenTheLastCheckAndTheRingsFailsTheCallAndClearsThem) {
    takePicture(platform::ShareGrant::once);
    windowList.setOnScreen(kWindowID, false);
    // Minimized at all twelve checks; back on screen when the rings are placed.
    windowList.changeAfter(kCoveredChecks, [](platform::FakeWindowSystem& windows) {
        windows.setOnScreen(kWindowID, true);
    });
    auto outcome = pointAndSettle({{10, 20}});
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->errorText(), kPointOffScreenText);
    EXPECT_TRUE(pointer.shown().empty()) << "a ring stayed over a window the agent is told isn't there";
}

// Clicking one ring removes it; endAllAsDone ends the rest. With a five-minute share the result
// carries a new picture, whose titleIsCurrent is false, and the status box shows the agent working
// again.
TEST_F(LookingPointTest, WaitingWithAFiveMinuteShareGivesAFreshPicture) {
    takePicture(platform::ShareGrant::fiveMinutes);
    status.reset();
    auto outcome = point({{10, 20}, {400, 300, "Name", "Ada"}}, true);
    ASSERT_FALSE(outcome->done) << "it waits for the user";
    clickRing(0);
    ASSERT_EQ(pointer.shown().size(), 1u);
    pointer.endAllAsDone();
    deliver(outcome);
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->done, true);
    EXPECT_FALSE(outcome->value->stopped);
    ASSERT_TRUE(outcome->value->picture);
    EXPECT_FALSE(outcome->value->picture->titleIsCurrent);
    EXPECT_TRUE(status.thinking().get()) << "the box says the agent is at work again";
}

// After a single-use picture there is no capture left to take a new picture from, so a completed
// wait returns none.
TEST_F(LookingPointTest, WaitingWithASingleUsePictureGivesNoPicture) {
    takePicture(platform::ShareGrant::once);
    auto outcome = point({{10, 20}}, true);
    clickRing(0);
    deliver(outcome);
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->done, true);
    EXPECT_FALSE(outcome->value->picture);
}

// The wait limit lies between 119 s and 120 s. At the limit the call succeeds with done false and
// leaves the ring shown.
TEST_F(LookingPointTest, WaitingEndsUndoneAfterTwoMinutes) {
    takePicture(platform::ShareGrant::once);
    auto outcome = point({{10, 20}}, true);
    main.advance(119s);
    EXPECT_FALSE(outcome->done);
    main.advance(1s);
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->done, false);
    EXPECT_EQ(pointer.shown().size(), 1u) << "the ring stays";
}

// A wait that ends because the window was closed or minimized says so at once, and after one
// ring was done as well: the rings are gone, and the user hasn't merely not done it yet.
TEST_F(LookingPointTest, AWaitEndedByTheWindowLeavingTheScreenGivesTheOffScreenText) {
    // Both runs share the fixture, so each starts by putting the window back on screen and
    // resetting the status.
    for (const bool oneDoneFirst : {false, true}) {
        SCOPED_TRACE(oneDoneFirst ? "one ring done first" : "no ring done");
        takePicture(platform::ShareGrant::once);
        windowList.setOnScreen(kWindowID, true);
        status.reset();
        auto outcome = point({{10, 20}, {400, 300}}, true);
        ASSERT_FALSE(outcome->done) << "it waits for the user";
        if (oneDoneFirst) {
            clickRing(0);
            ASSERT_EQ(pointer.shown().size(), 1u);
        }
        windowList.setOnScreen(kWindowID, false);
        // A single 100 ms pass notices that the window is gone.
        main.advance(100ms);
        main.runUntilIdle();
        ASSERT_TRUE(outcome->done) << "the next pass ends the wait";
        EXPECT_EQ(outcome->errorText(), kPointOffScreenText);
        EXPECT_TRUE(pointer.shown().empty());
        EXPECT_TRUE(status.thinking().get()) << "the box says the agent is at work again";
    }
}

// Stopping the share during a wait ends the call with stopped set and no picture. Unlike the other
// endings of a wait, it does not set the status box to thinking.
TEST_F(LookingPointTest, StoppingTheShareWhileWaitingEndsStoppedWithoutRestartingTheBox) {
    takePicture(platform::ShareGrant::fiveMinutes);
    status.reset();
    auto outcome = point({{10, 20}}, true);
    main.advance(2s);
    share.stop();
    main.runUntilIdle();
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_TRUE(outcome->value->stopped);
    EXPECT_FALSE(outcome->value->picture);
    EXPECT_FALSE(status.thinking().get());
}

// Fixture for tryIt with no helpers beyond PointTest's.
class TryItTest : public PointTest {};

// tryIt opens a panel with the try-it texts and no five-minute option. Declining gives false and
// keeps no picture.
TEST_F(TryItTest, NotNowGivesFalseAndLeavesNoPicture) {
    auto outcome = run(looking.tryIt());
    main.runUntilIdle();
    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_EQ(panels.shown()[0]->content,
              (platform::RequestViewContent{std::string(kTryItTitle), std::string(kTryItReason), false}))
        << "a request without a client offers no five-minute share";
    FakeRequestPanels::answer(*panels.shown()[0], LookAnswer::declined());
    main.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, false);
    EXPECT_FALSE(share.pictured());
}

// After the user picks a window, tryIt puts one ring at the window's middle: origin 100, 80 plus
// half of 800 × 500 gives 500, 330. It then drops the picture and ends the capture, so a later
// point finds no picture.
TEST_F(TryItTest, AChosenWindowGetsOneRingInTheMiddleAndThePictureIsThrownAway) {
    auto outcome = run(looking.tryIt());
    main.runUntilIdle();
    FakeRequestPanels::answer(*panels.shown()[0], LookAnswer::choose(platform::ShareGrant::once));
    main.runUntilIdle();
    picker.choose(content());
    main.runUntilIdle();
    stream().emit(platform::FrameStatus::started, platform::solidImage(800, 500));
    deliver(outcome);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, true) << outcome->errorText();
    ASSERT_EQ(pointer.shown().size(), 1u);
    EXPECT_EQ(pointer.shown()[0]->mark.label, std::string(kTryItLabel));
    EXPECT_EQ(pointer.shown()[0]->point, (platform::Point{500, 330})) << "the middle of the window";
    EXPECT_FALSE(share.pictured());
    EXPECT_FALSE(share.sharing().get()) << "the capture ended with the picture";

    auto later = run(looking.point({{10, 20}}, std::nullopt, false, "Claude"));
    main.runUntilIdle();
    EXPECT_EQ(later->errorText(), kNoPictureText);
}

}  // namespace
}  // namespace app::test
