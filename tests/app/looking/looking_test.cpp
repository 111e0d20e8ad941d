/*
 * Tests for Looking::look on the window share's fakes. The path runs from a request panel, through
 * a window picker, to a capture whose first frame becomes the picture. The tests check the
 * open-request flag that refuses a second look, the texts for a decline, a time-out and a picker
 * failure, and what happens when a client's stop_token fires at each stage. They also cover reuse
 * of a five-minute share by the same client. Test bodies drive the fake main loop themselves,
 * answering panels and feeding frames through the fixture helpers.
 */
#include "app/looking/looking.hpp"

#include "tests/app/looking/window_share_fixture.hpp"

#include "app/looking/request_panel.hpp"

#include "platform/fake/fake_request_panels.hpp"
#include "platform/sleep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::FakeRequestPanels;
using platform::FrameStatus;
using platform::LookAnswer;
using platform::solidImage;
using Picture = WindowShare::Picture;

// The look flow over the window share's fakes, with the request panel played by the tes
class LookingTest : public WindowShareTest {
protected:
    // Any panel record still open is closed, which declines its request, so no look task outlives
    // the test before the base teardown runs.
    void TearDown() override {
        // A request still open is declined, so that its task ends.
        for (const auto& record : panels.records()) FakeRequestPanels::pressClose(*record);
        main.runUntilIdle();
        WindowShareTest::TearDown();
    }

    // The stop_token stands for the client; requesting stop on it ends the look as the cases below
    // show.
    std::shared_ptr<Outcome<Picture>> look(const std::string& client = "Claude", std::stop_token stop = {}) {
        auto outcome = run(looking.look(client, "To check the export settings.", std::move(stop)));
        main.runUntilIdle();
        return outcome;
    }
    // This is the newest record, shown or not, so it is usable after the panel has gone.
    FakeRequestPanels::Record& panel() { return *panels.records().back(); }
    void answer(LookAnswer given) {
        FakeRequestPanels::answer(panel(), given);
        main.runUntilIdle();
    }
    void choose() {
        picker.choose(content());
        main.runUntilIdle();
    }
    // deliver: the capture's frames of the window, every 100 ms, until the task is done.
    template <class T>
    void deliver(const std::shared_ptr<Outcome<T>>& outcome) {
        // The first frame is sent with started, then idle frames every 100 ms for up to 10 s.
        // Frames are sent only while a capture exists.
        if (!outcome->done && capture.last()) stream().emit(FrameStatus::started, solidImage(800, 500));
        for (int step = 0; !outcome->done && step < 100; ++step) {
            main.advance(100ms);
            if (capture.last()) stream().emit(FrameStatus::idle);
        }
    }
    // shareForFiveMinutes: a look answered "Share for 5 Minutes", to its picture.
    void shareForFiveMinutes(const std::string& client = "Claude") {
        auto first = look(client);
        answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes));
        choose();
        deliver(first);
        ASSERT_TRUE(first->value) << first->errorText();
    }
    // True while the last capture made exists and its stream has not been stopped.
    bool capturing() const { return capture.last() != nullptr && capture.last()->stops() == 0; }

    // Members are built in declaration order, and each of these three takes the one before by
    // reference, so they must stay in this order.
    FakeRequestPanels panels;
    RequestPanel requests{panels, main};
    Looking looking{share, requests};
};

// Sharing once shows the panel with the client's title and the five-minute offer, then the picker,
// which leaves out this process's own PID. One frame gives an 800 × 500 picture with the current
// title. The stream is stopped once, and the picture record is kept for point.
TEST_F(LookingTest, ShareOnceThenAPickGivesAPictureAndEndsTheCapture) {
    auto outcome = look("Claude");
    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_EQ(panel().content, (platform::RequestViewContent{"Claude wants to see a window",
                                                             "To check the export settings.", true}));
    EXPECT_TRUE(looking.requestOpen());

    answer(LookAnswer::choose(platform::ShareGrant::once));
    EXPECT_TRUE(panels.shown().empty());
    EXPECT_TRUE(picker.shown());
    EXPECT_EQ(picker.configuration().excludedPIDs, std::vector<int>{kOwnPID});
    choose();
    EXPECT_FALSE(picker.active()) << "the picker goes as soon as the pick ends";
    ASSERT_NE(capture.last(), nullptr);
    deliver(outcome);

    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->width, 800);
    EXPECT_EQ(outcome->value->height, 500);
    EXPECT_EQ(outcome->value->window.title, "notes.txt");
    EXPECT_TRUE(outcome->value->titleIsCurrent);
    EXPECT_EQ(stream().stops(), 1) << "nothing is captured after the one picture";
    EXPECT_FALSE(share.sharing().get());
    EXPECT_TRUE(share.pictured()) << "the point flow maps spots with the picture's record";
    EXPECT_FALSE(looking.requestOpen());
}

// A second look fails at once without a new panel, and the first request goes on to completion.
TEST_F(LookingTest, ASecondLookWhileThePanelIsOpenFailsAtOnceAndTheFirstCompletes) {
    auto first = look("Claude");
    auto second = run(looking.look("Codex", "Another reason."));
    ASSERT_TRUE(second->done) << "no waiting for the open request";
    EXPECT_EQ(second->errorText(), Looking::kAlreadyOpenText);
    EXPECT_EQ(panels.records().size(), 1u) << "no second panel";
    EXPECT_TRUE(panel().visible) << "the open request goes on undisturbed";

    answer(LookAnswer::choose(platform::ShareGrant::once));
    choose();
    deliver(first);
    ASSERT_TRUE(first->value) << first->errorText();
    EXPECT_FALSE(looking.requestOpen());
}

// A request holds the open-request flag until it ends: an answer that goes on to the picker,
// or a window picked, leaves it held. Released there, a second agent's panel opened over the
// picker.
TEST_F(LookingTest, ASecondLookIsRefusedUntilTheFirstRequestHasEnded) {
    // Each reach puts the first request at a later stage before the second look is tried.
    const struct {
        std::string_view name;
        std::function<void()> reach;
    } kCases[] = {
        {"the panel open", [] {}},
        {"the picker open after Share Once", [this] { answer(LookAnswer::choose(platform::ShareGrant::once)); }},
        {"the picker open after Share for 5 Minutes",
         [this] { answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes)); }},
        {"a window picked, its picture awaited",
         [this] {
             answer(LookAnswer::choose(platform::ShareGrant::once));
             choose();
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto first = look("Claude");
        c.reach();
        const auto panelsBefore = panels.records().size();
        auto second = run(looking.look("Codex", "Another reason."));
        main.runUntilIdle();
        ASSERT_TRUE(second->done);
        EXPECT_EQ(second->errorText(), Looking::kAlreadyOpenText);
        EXPECT_EQ(panels.records().size(), panelsBefore) << "no second panel";
        EXPECT_TRUE(looking.requestOpen());

        // Finishes the first request from whatever stage reach left it at.
        if (!panels.shown().empty()) answer(LookAnswer::choose(platform::ShareGrant::once));
        if (picker.shown()) choose();
        deliver(first);
        ASSERT_TRUE(first->value) << first->errorText();
        EXPECT_FALSE(looking.requestOpen());
        // The share is ended so the next case starts without a standing share.
        share.endStream();
    }
}

// Not Now, the close button and a cancelled pick all give kDeclinedText. In each case no time-out
// is recorded, no capture is made and the flag is released.
TEST_F(LookingTest, DecliningInAnyWayGivesTheDeclinedText) {
    const struct {
        std::string_view name;
        std::function<void()> decline;
    } kCases[] = {
        {"Not Now", [this] { answer(LookAnswer::declined()); }},
        {"the close button",
         [this] {
             FakeRequestPanels::pressClose(panel());
             main.runUntilIdle();
         }},
        {"a cancelled pick",
         [this] {
             answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes));
             picker.cancel();
             main.runUntilIdle();
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto outcome = look();
        c.decline();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->errorText(), Looking::kDeclinedText);
        // requestTimedOut separates these declines from the time-out cases.
        EXPECT_FALSE(requests.requestTimedOut());
        EXPECT_EQ(capture.last(), nullptr) << "no capture starts";
        EXPECT_FALSE(picker.active());
        EXPECT_FALSE(looking.requestOpen());
    }
}

// A look whose client had gone used to stay on the user's screen, and the client's next look
// was refused while it did.
TEST_F(LookingTest, ALookWhoseClientGoesEndsAsIfDeclinedAndTheNextLookIsAsked) {
    // A client that goes ends its look. At the panel or picker this gives the declined text;
    // during the picture wait it gives the text of platform::Cancelled. Either way nothing stays
    // on screen or capturing.
    const struct {
        std::string_view name;
        // Where the request is when the client goes; none: before it began.
        std::function<void()> reach;
        std::string_view want;
    } kCases[] = {
        {"before the look", nullptr, Looking::kDeclinedText},
        {"with the panel open", [] {}, Looking::kDeclinedText},
        {"with the picker open", [this] { answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes)); },
         Looking::kDeclinedText},
        {"while the first picture is awaited",
         [this] {
             answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes));
             choose();
             ASSERT_TRUE(share.sharing().get());
         },
         platform::Cancelled().what()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::stop_source gone;
        // A stop requested before look starts ends it before any panel opens.
        if (!c.reach) gone.request_stop();
        auto outcome = look("Claude", gone.get_token());
        if (c.reach) {
            c.reach();
            gone.request_stop();
            main.runUntilIdle();
        }
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->errorText(), c.want);
        EXPECT_TRUE(panels.shown().empty()) << "no panel stays";
        EXPECT_FALSE(picker.shown()) << "no picker stays";
        EXPECT_FALSE(picker.active());
        EXPECT_FALSE(share.sharing().get()) << "nothing is shared";
        EXPECT_FALSE(capturing());
        EXPECT_FALSE(looking.requestOpen());

        // The next look from the same client must open a panel; declining it closes it for the
        // next case.
        auto next = look("Claude");
        EXPECT_EQ(panels.shown().size(), 1u) << "the next look is asked";
        answer(LookAnswer::declined());
        EXPECT_EQ(next->errorText(), Looking::kDeclinedText);
    }
}

// A request used to hold the open-request flag until its task resumed, a turn after its panel
// or picker had gone: a look sent in between, right after the last one was cancelled, was told
// another request was open although nothing was on screen.
TEST_F(LookingTest, ALookRightAfterTheLastOneEndedIsServed) {
    // Each end leaves no panel or picker on screen, but its posted work has not run, so the first
    // look is not yet done.
    const struct {
        std::string_view name;
        // Where the first request is when it ends; none: its panel.
        std::function<void()> reach;
        // Ends it, without running the work that posts.
        std::function<void(std::stop_source&)> end;
        std::string_view want;
    } kCases[] = {
        {"its client goes, the panel open", nullptr, [](std::stop_source& gone) { gone.request_stop(); },
         Looking::kDeclinedText},
        {"its client goes, the picker open", [this] { answer(LookAnswer::choose(platform::ShareGrant::once)); },
         [](std::stop_source& gone) { gone.request_stop(); }, Looking::kDeclinedText},
        {"Not Now", nullptr, [this](std::stop_source&) { FakeRequestPanels::answer(panel(), LookAnswer::declined()); },
         Looking::kDeclinedText},
        {"the panel's time-out", nullptr, [this](std::stop_source&) { ASSERT_TRUE(main.fireNextTimer()); },
         Looking::kTimedOutText},
        {"the picker's time-out", [this] { answer(LookAnswer::choose(platform::ShareGrant::once)); },
         [this](std::stop_source&) { ASSERT_TRUE(main.fireNextTimer()); }, Looking::kTimedOutText},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::stop_source gone;
        auto first = look("Claude", gone.get_token());
        if (c.reach) c.reach();
        c.end(gone);
        EXPECT_TRUE(panels.shown().empty());
        EXPECT_FALSE(picker.shown());

        // The next look is served before the first request's task resumes: it gets its own panel
        // at once.
        auto next = run(looking.look("Codex", "Another reason."));
        EXPECT_FALSE(next->done) << next->errorText();
        ASSERT_EQ(panels.shown().size(), 1u) << "the next look is asked";
        EXPECT_EQ(panel().content.title, "Codex wants to see a window");

        // Once the posted work runs, the first look ends with its own text. It leaves the next
        // panel and the open flag as they are, so a third look is refused.
        main.runUntilIdle();
        ASSERT_TRUE(first->done);
        EXPECT_EQ(first->errorText(), c.want);
        EXPECT_TRUE(panel().visible) << "the end of the first request leaves the next one's panel";
        EXPECT_TRUE(looking.requestOpen()) << "the end of the first request leaves the next one open";
        EXPECT_EQ(run(looking.look("Gemini", "A third reason."))->errorText(), Looking::kAlreadyOpenText);

        answer(LookAnswer::declined());
        EXPECT_EQ(next->errorText(), Looking::kDeclinedText);
        EXPECT_FALSE(looking.requestOpen());
    }
}

// A same-client look answered by a standing share opens no panel. When its client goes, only that
// look ends; the five-minute share and its capture keep running.
TEST_F(LookingTest, AStandingShareStaysWhenALookItAnswersLosesItsClient) {
    shareForFiveMinutes("Claude");
    std::stop_source gone;
    auto again = look("Claude", gone.get_token());
    gone.request_stop();
    deliver(again);
    EXPECT_TRUE(again->done);
    EXPECT_EQ(panels.records().size(), 1u) << "no panel, no picker";
    EXPECT_TRUE(share.sharing().get()) << "the five-minute share goes on";
    EXPECT_TRUE(capturing());
}

// Each time-out gives kTimedOutText with no capture: the panel's at RequestPanel::kTimeout, or,
// after Share Once, the picker's at WindowShare::kPickLimit.
TEST_F(LookingTest, NoAnswerFromThePanelOrThePickerGivesTheTimeOutText) {
    const struct {
        std::string_view name;
        std::function<void()> wait;
    } kCases[] = {
        {"the panel's five minutes", [this] { main.advance(RequestPanel::kTimeout); }},
        {"the picker's three minutes",
         [this] {
             answer(LookAnswer::choose(platform::ShareGrant::once));
             main.advance(WindowShare::kPickLimit);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto outcome = look();
        c.wait();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->errorText(), Looking::kTimedOutText);
        EXPECT_EQ(capture.last(), nullptr);
        EXPECT_FALSE(looking.requestOpen());
    }
}

// A look that times out does not carry its time-out over: a later look that is declined gets the
// declined text.
TEST_F(LookingTest, TheTimeOutFlagOfAnEarlierRequestDoesNotTurnALaterDeclineIntoATimeOut) {
    auto first = look();
    main.advance(RequestPanel::kTimeout);
    ASSERT_EQ(first->errorText(), Looking::kTimedOutText);
    auto second = look();
    answer(LookAnswer::declined());
    EXPECT_EQ(second->errorText(), Looking::kDeclinedText);
}

// A picker failure gives kPickerFailedText, not the failure's own message, and the picker is
// closed.
TEST_F(LookingTest, APickerFailureGivesItsText) {
    auto outcome = look();
    answer(LookAnswer::choose(platform::ShareGrant::once));
    picker.fail("no X connection");
    main.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->errorText(), Looking::kPickerFailedText);
    EXPECT_FALSE(picker.active());
}

// After 10 s, the same client's look is answered by the standing share. No new panel opens and the
// picker has been presented only once. The picture's titleIsCurrent is false, and the capture
// keeps running.
TEST_F(LookingTest, AStandingShareOfTheSameClientGivesAPictureWithoutAPanel) {
    shareForFiveMinutes("Claude");
    ASSERT_EQ(panels.records().size(), 1u);
    ASSERT_TRUE(share.sharing().get());
    EXPECT_TRUE(share.sharing().get()->grant == platform::ShareGrant::fiveMinutes);

    main.advance(10s);
    auto again = look("Claude");
    deliver(again);
    ASSERT_TRUE(again->value) << again->errorText();
    EXPECT_EQ(panels.records().size(), 1u) << "no panel, no picker";
    EXPECT_EQ(picker.presents(), 1);
    EXPECT_FALSE(again->value->titleIsCurrent);
    EXPECT_TRUE(capturing()) << "the five-minute share goes on";
}

// A standing share serves only its own client. Another client gets a panel that offers the
// five-minute share again, and declining it leaves the running share alone.
TEST_F(LookingTest, AStandingShareOfAnotherClientDoesNotCount) {
    shareForFiveMinutes("Claude");
    auto other = look("Codex");
    ASSERT_EQ(panels.records().size(), 2u);
    EXPECT_EQ(panel().content.title, "Codex wants to see a window");
    EXPECT_TRUE(panel().content.offersKeeping) << "\"Share for 5 Minutes\" is offered again";
    answer(LookAnswer::declined());
    EXPECT_EQ(other->errorText(), Looking::kDeclinedText);
    EXPECT_TRUE(capturing()) << "a declined request leaves the running share alone";
}

// Either a share that expires during the picture wait or a closed window sends the look on to a
// new panel, with no error for the agent.
TEST_F(LookingTest, AStandingShareThatEndsOrFailsLeadsToARequest) {
    const struct {
        std::string_view name;
        std::function<void()> spoil;
    } kCases[] = {
        {"it expires during the still-picture wait",
         [this] { main.advance(WindowShare::kKeptGrant - 1s); }},
        {"its window is gone", [this] { windowList.close(kWindowID); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The window entry is put back for each case because the second case closes it.
        windowList.put(platform::WindowEntry{.id = kWindowID, .bounds = kWindowBounds, .onScreen = true,
                                             .layer = 0, .ownerPID = 777});
        shareForFiveMinutes("Claude");
        const auto panelsBefore = panels.records().size();
        c.spoil();
        auto again = look("Claude");
        // Up to 6 s of 100 ms steps are allowed for the panel to appear, since it can follow a
        // still-picture wait.
        for (int step = 0; step < 60 && panels.records().size() == panelsBefore; ++step) main.advance(100ms);
        ASSERT_EQ(panels.records().size(), panelsBefore + 1) << "the user is asked";
        EXPECT_FALSE(again->done) << "no error for the agent";
        answer(LookAnswer::declined());
        EXPECT_EQ(again->errorText(), Looking::kDeclinedText);
        share.endStream();
    }
}

// With Share for 5 Minutes, both a zero-size window (no stream made) and a stream with no frames
// (one stream) give kNotOnScreenText. No share, capture, picker or open flag is left behind.
TEST_F(LookingTest, AnErrorAfterShareForFiveMinutesLeavesNoCaptureRunning) {
    const struct {
        std::string_view name;
        platform::Rect window;
        std::size_t streams;
    } kCases[] = {
        {"sharing fails: the window has no size", {100, 80, 0, 0}, 0},
        {"the picture fails: no frame comes", kWindowBounds, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        windowList.move(kWindowID, c.window);
        auto outcome = look();
        answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes));
        picker.choose(content(c.window));
        for (int step = 0; step < 100 && !outcome->done; ++step) main.advance(100ms);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->errorText(), WindowShare::kNotOnScreenText);
        EXPECT_EQ(capture.streams().size(), c.streams);
        EXPECT_FALSE(share.sharing().get()) << "no share left";
        EXPECT_FALSE(capturing()) << "no capture left running";
        EXPECT_FALSE(picker.active());
        EXPECT_FALSE(looking.requestOpen());
    }
}

// Because makeError is set, making the capture fails. The look's error text equals that of a
// std::system_error built from the same code.
TEST_F(LookingTest, ACaptureThatCantBeMadePassesItsErrorOnUnchanged) {
    capture.makeError = std::make_error_code(std::errc::io_error);
    auto outcome = look();
    answer(LookAnswer::choose(platform::ShareGrant::fiveMinutes));
    choose();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->errorText(), std::system_error(capture.makeError).what());
    EXPECT_FALSE(share.sharing().get());
    EXPECT_FALSE(picker.active());
}

// Without a client, request does not offer the five-minute share, and choosing Share Once leaves
// no share afterwards.
TEST_F(LookingTest, TheUsersOwnTestOffersNoFiveMinuteShare) {
    auto outcome = run(looking.request("Try it: show a window", "This is a tes", std::nullopt));
    main.runUntilIdle();
    EXPECT_FALSE(panel().content.offersKeeping);
    answer(LookAnswer::choose(platform::ShareGrant::once));
    choose();
    deliver(outcome);
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_FALSE(share.sharing().get());
}

}  // namespace
}  // namespace app::test
