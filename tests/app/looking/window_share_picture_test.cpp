/*
 * Checks how WindowShare takes a picture of the shared window on the test scheduler. Each test
 * starts a share on a one-screen desktop, makes the test stream report frames, and runs
 * share.picture() while elapse moves the clock in 100 ms steps, so each search's length can be
 * compared exactly. The tests cover the picture's size and scale, setting the capture up again
 * after a resize, and how long the frame search waits on each kind of stream report. They also
 * cover the errors a picture gives once the share is gone or a step fails, the still-picture wait,
 * and a clean tear-down after each failing capture operation.
 */
#include "app/looking/window_share.hpp"

#include "tests/app/looking/window_share_fixture.hpp"

#include "platform/sleep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::FrameStatus;
using platform::solidImage;

// Two distinct solid pixel values, so that frames of one can be told from frames of the other when
// the still-picture wait compares them.
constexpr std::uint32_t kBlue = 0xFF3366CC;
constexpr std::uint32_t kOrange = 0xFFCC6633;

class WindowSharePictureTest : public WindowShareTest {
protected:
    // shareOnScreen: shares the test window, now bounds in points, on a screen of scale.
    void shareOnScreen(platform::Rect bounds, double scale) {
        // The window is moved before the screens and the share are set, so the share reads the new
        // bounds. The single 4000 x 3000 screen holds every bounds these tests use.
        windowList.move(kWindowID, bounds);
        desktop.setScreens({platform::Screen{{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, scale}});
        auto outcome = run(share.share(content(bounds, scale), platform::ShareGrant::fiveMinutes, "Claude"));
        main.runUntilIdle();
        ASSERT_FALSE(outcome->error) << outcome->errorText();
    }

    // elapse: moves the clock in steps of 100 ms, calling each before every step, until the
    // task is done (or 10 s passed); returns the time it took.
    template <class T>
    platform::Scheduler::Clock::duration elapse(const std::shared_ptr<Outcome<T>>& outcome,
                                                const std::function<void()>& each = [] {}) {
        // The first runUntilIdle lets a task that needs no waiting finish at 0 ms. After that the
        // result is a multiple of 100 ms, at most 10 s, so tests compare it with exact values such
        // as 1500ms.
        const auto start = main.now();
        main.runUntilIdle();
        while (!outcome->done && main.now() - start < 10s) {
            each();
            main.advance(100ms);
        }
        return main.now() - start;
    }

    // keepDelivering: a stream that keeps reporting the window unchanged, as a running one does.
    std::function<void()> keepDelivering() {
        // Used where a picture is taken long after the last frame, so the search sees a stream
        // that keeps reporting rather than one that reports nothing.
        return [this] { stream().emit(FrameStatus::idle); };
    }
};

TEST_F(WindowSharePictureTest, ALargeFrameGivesAPictureOf1568PixelsAndItsRecord) {
    // 1568 x 980 points at scale 2 make a 3136 x 1960 pixel window, which the started frame
    // matches. The picture is brought down to 1568 pixels wide.
    shareOnScreen({100, 80, 1568, 980}, 2);
    stream().emit(FrameStatus::started, solidImage(3136, 1960));
    auto first = run(share.picture());
    main.runUntilIdle();
    ASSERT_TRUE(first->done);
    ASSERT_FALSE(first->error) << first->errorText();
    EXPECT_EQ(first->value->width, 1568);
    EXPECT_EQ(first->value->height, 980);
    EXPECT_EQ(first->value->mimeType, "image/png");
    EXPECT_EQ(first->value->data, std::vector<std::uint8_t>(codec.pngBytes, 'P'));
    EXPECT_EQ(first->value->window, share.sharing().get()->window);
    EXPECT_TRUE(first->value->titleIsCurrent);
    EXPECT_TRUE(stream().updates().empty()) << "the window didn't change";
    ASSERT_TRUE(share.pictured());
    EXPECT_EQ(share.pictured()->at, main.now());
    EXPECT_EQ(share.pictured()->scale, 0.5) << "1568 picture pixels over the window's 3136 device pixels";
    EXPECT_EQ(share.pictured()->size, (PixelSize{1568, 980}));

    // Two seconds later, the second picture is searched for while the stream keeps reporting idle.
    // Afterwards given() counts both pictures.
    main.advance(2s);
    auto second = run(share.picture());
    elapse(second, keepDelivering());
    ASSERT_FALSE(second->error) << second->errorText();
    EXPECT_FALSE(second->value->titleIsCurrent);
    EXPECT_EQ(share.given(), 2);
}

TEST_F(WindowSharePictureTest, AResizeOfMoreThanOnePointSetsTheCaptureUpAnew) {
    struct Case {
        std::string_view name;
        platform::Rect now;
        double scale;
        bool reconfigures;
        PixelSize stream;
    };
    // The share starts at 700 x 450 points at scale 1. A change of exactly 1 point, or a move
    // alone, keeps the stream at 700 x 450. A width of 701.5 points rounds to a 702 pixel stream,
    // and scale 2 gives 1400 x 900.
    const Case kCases[] = {
        {"grown by exactly 1 point", {100, 80, 701, 451}, 1, false, {700, 450}},
        {"moved only", {300, 200, 700, 450}, 1, false, {700, 450}},
        {"grown by 1.5 points", {100, 80, 701.5, 450}, 1, true, {702, 450}},
        {"moved to a double-density screen", {100, 80, 700, 450}, 2, true, {1400, 900}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        shareOnScreen({100, 80, 700, 450}, 1);
        stream().emit(FrameStatus::started, solidImage(700, 450));
        windowList.move(kWindowID, c.now);
        desktop.setScreens({platform::Screen{{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, c.scale}});

        auto picture = run(share.picture());
        main.runUntilIdle();
        EXPECT_EQ(stream().updates().size(), c.reconfigures ? 1u : 0u);
        EXPECT_EQ(share.streamSize(), c.stream);
        // After the capture is set up anew, the picture waits for a frame of the new size, so one
        // is emitted before the clock moves.
        if (c.reconfigures) {
            EXPECT_EQ(stream().configuration(), platform::streamConfiguration(c.stream.width, c.stream.height));
            EXPECT_FALSE(picture->done) << "the frame of the old size is not used";
            stream().emit(FrameStatus::complete, solidImage(c.stream.width, c.stream.height));
        }
        elapse(picture);
        ASSERT_FALSE(picture->error) << picture->errorText();
        EXPECT_EQ(picture->value->width, c.stream.width);
        // In the 1 point case the picture stays 700 wide over a 701 pixel window: 700 / 701 ≈
        // 0.9986, within the tolerance of 1.
        EXPECT_NEAR(share.pictured()->scale, 1, 1e-2) << "the picture has the window's own pixels";
    }
}

TEST_F(WindowSharePictureTest, TheFrameSearchFollowsTheStreamsReports) {
    struct Case {
        std::string_view name;
        // deliver: what the stream reports before every check.
        std::function<void(platform::FakeCaptureStream&)> deliver;
        platform::Scheduler::Clock::duration wantTime;
        bool wantPicture;
    };
    // Each check is one 100 ms step, so check n ends at n × 100 ms. A frame 797 wide is refused
    // until check 15 (1500 ms). Blank and suspended reports end the search at 500 ms, and silence
    // ends it at 4000 ms.
    const Case kCases[] = {
        {"a frame of the right size is taken at once",
         [](auto& s) { s.emit(FrameStatus::complete, solidImage(800, 500)); }, 0ms, true},
        {"two pixels off still counts as the right size",
         [](auto& s) { s.emit(FrameStatus::complete, solidImage(802, 498)); }, 0ms, true},
        {"three pixels narrower is refused until check 15",
         [](auto& s) { s.emit(FrameStatus::complete, solidImage(797, 500)); }, 1500ms, true},
        {"a blank window ends the search at check 5",
         [](auto& s) { s.emit(FrameStatus::blank); }, 500ms, false},
        {"a minimized window ends the search at check 5",
         [](auto& s) { s.emit(FrameStatus::suspended); }, 500ms, false},
        {"a stream that reports nothing ends it after 40 checks", [](auto&) {}, 4000ms, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        shareOnScreen(kWindowBounds, 1);
        // Delivering once before the picture is asked for lets a frame of the right size be taken
        // at 0 ms, before any step.
        c.deliver(stream());
        auto picture = run(share.picture());
        const auto took = elapse(picture, [&] { c.deliver(stream()); });
        ASSERT_TRUE(picture->done);
        EXPECT_EQ(took, c.wantTime);
        if (c.wantPicture) {
            EXPECT_FALSE(picture->error) << picture->errorText();
        } else {
            EXPECT_EQ(picture->errorText(), WindowShare::kNotOnScreenText);
        }
    }
}

TEST_F(WindowSharePictureTest, AStaleFrameIsNotTaken) {
    shareOnScreen(kWindowBounds, 1);
    // This is the only frame. It is 1500 ms old when the picture is asked for and none follows, so
    // the search ends with the not-on-screen text instead of taking it.
    stream().emit(FrameStatus::complete, solidImage(800, 500));
    main.advance(1500ms);
    auto picture = run(share.picture());
    elapse(picture);
    EXPECT_EQ(picture->errorText(), WindowShare::kNotOnScreenText);
}

TEST_F(WindowSharePictureTest, APictureWithoutAShareGivesTheAgentsTexts) {
    struct Case {
        std::string_view name;
        // before: how long the share ran before the picture.
        platform::Scheduler::Clock::duration before;
        std::function<void()> during;
    };
    // Each picture is asked for, the clock moves 300 ms into its search, and then the share ends.
    // It ends by stop, by a new share, or, with the share started kKeptGrant − 200 ms earlier, by
    // its grant running out inside those 300 ms.
    const Case kCases[] = {
        {"the share stopped during the search", 0ms, [this] { share.stop(); }},
        {"the share was replaced during the search", 0ms, [this] { shareOnScreen(kWindowBounds, 1); }},
        {"the grant ran out during the search", WindowShare::kKeptGrant - 200ms, [] {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        shareOnScreen(kWindowBounds, 1);
        main.advance(c.before);
        auto picture = run(share.picture());
        main.advance(300ms);
        c.during();
        elapse(picture);
        EXPECT_EQ(picture->errorText(), WindowShare::kNoLongerSharedText);
    }
}

TEST_F(WindowSharePictureTest, APictureOfAGoneWindowEndsTheShare) {
    picker.setActive(true);
    shareOnScreen(kWindowBounds, 1);
    stream().emit(FrameStatus::complete, solidImage(800, 500));
    // With the window closed, the picture ends the share itself: the record is cleared, the stream
    // is stopped once and the picker made inactive. A later picture finds no share and gives the
    // same text.
    windowList.close(kWindowID);
    auto picture = run(share.picture());
    main.runUntilIdle();
    EXPECT_EQ(picture->errorText(), WindowShare::kNoWindowSharedText);
    EXPECT_FALSE(share.sharing().get());
    EXPECT_EQ(stream().stops(), 1);
    EXPECT_FALSE(picker.active());

    auto none = run(share.picture());
    main.runUntilIdle();
    EXPECT_EQ(none->errorText(), WindowShare::kNoWindowSharedText);
}

TEST_F(WindowSharePictureTest, AFailedPictureKeepsTheLastRecord) {
    shareOnScreen(kWindowBounds, 1);
    stream().emit(FrameStatus::complete, solidImage(800, 500));
    auto good = run(share.picture());
    main.runUntilIdle();
    ASSERT_FALSE(good->error) << good->errorText();
    const auto record = share.pictured();

    // A failing encoder makes the picture fail after its frame search. The record from the good
    // picture and the count of given pictures stay as they were.
    codec.pngFails = true;
    main.advance(1s);
    auto bad = run(share.picture());
    elapse(bad, keepDelivering());
    EXPECT_EQ(bad->errorText(), WindowShare::kPictureFailedText);
    EXPECT_EQ(share.pictured(), record);
    EXPECT_EQ(share.given(), 1);
}

TEST_F(WindowSharePictureTest, ACaptureThatCantBeSetUpAnewFailsThePictureButKeepsTheShare) {
    shareOnScreen(kWindowBounds, 1);
    // Moving the window to 900 x 600 needs the stream set up anew, and that update is made to
    // fail. The error code reaches the picture, while the share and its new sizes remain.
    stream().updateError = platform::CaptureError::captureFailed;
    windowList.move(kWindowID, {100, 80, 900, 600});
    auto picture = run(share.picture());
    main.runUntilIdle();
    ASSERT_TRUE(picture->done);
    try {
        std::rethrow_exception(picture->error);
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), platform::CaptureError::captureFailed);
    }
    EXPECT_TRUE(share.sharing().get());
    EXPECT_EQ(share.windowSize(), (platform::Size{900, 600})) << "the new sizes stay";
    EXPECT_EQ(share.streamSize(), (PixelSize{900, 600}));
}

TEST_F(WindowSharePictureTest, ACancelledSearchEndsWithTheCancellation) {
    shareOnScreen(kWindowBounds, 1);
    std::stop_source stop;
    // The stop is requested 300 ms into the search, and the picture then ends with Cancelled
    // rather than with a not-on-screen result.
    auto picture = run(share.picture(stop.get_token()));
    main.advance(300ms);
    stop.request_stop();
    main.runUntilIdle();
    ASSERT_TRUE(picture->done);
    EXPECT_THROW(std::rethrow_exception(picture->error), platform::Cancelled);
}

TEST_F(WindowSharePictureTest, TheStillPictureWaitFollowsTheWindowsChanges) {
    struct Case {
        std::string_view name;
        bool captured;
        // changeUntil: the window changes at every step before this time.
        platform::Scheduler::Clock::duration changeUntil;
        platform::Scheduler::Clock::duration want;
    };
    // Each step before changeUntil emits a frame that alternates orange and blue, so every such
    // frame differs from the one before. With changeUntil at 500 ms, frames come at 0, 100, 200,
    // 300 and 400 ms, and the wait ends at 1400 ms, 1000 ms after the last change.
    const Case kCases[] = {
        {"a still window", true, 0ms, 1200ms},
        {"a window that changed for a while", true, 500ms, 1400ms},
        {"a window that keeps changing", true, 1h, 4000ms},
        {"nothing captured", false, 0ms, 100ms},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.captured) {
            shareOnScreen(kWindowBounds, 1);
            stream().emit(FrameStatus::started, solidImage(800, 500, kBlue));
        } else {
            // Without a stream there is nothing to wait on, so the wait ends at the first step.
            share.endStream();
        }
        main.advance(1s);
        const auto start = main.now();
        bool orange = false;
        auto wait = run(share.waitForStillPicture());
        const auto took = elapse(wait, [&] {
            if (main.now() - start >= c.changeUntil) return;
            orange = !orange;
            stream().emit(FrameStatus::complete, solidImage(800, 500, orange ? kOrange : kBlue));
        });
        EXPECT_EQ(took, c.want);
    }
}

// Each capture operation of sharing a window and picturing it after a resize fails in turn
// (make, start, update, stop: n = 0, 1, 2…) until the sequence goes through. Every run ends
// with the failing step's error from the call that made it, and the tear-down's stop() leaves
// nothing behind.
TEST_F(WindowSharePictureTest, EachFailingCaptureOperationFailsItsCallAndLeavesNothing) {
    // failsIn: the call that reports the n-th operation's failure; the last (stop) fails quietly.
    constexpr std::string_view kFailsIn[] = {"share", "share", "picture", ""};
    constexpr int kOperations = std::size(kFailsIn);
    // capture.failures->operations counts the operations performed. The loop ends on the first n
    // that the sequence never reaches, which is the run where nothing failed.
    for (int n = 0;; ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        const auto streamsBefore = capture.streams().size();
        *capture.failures = {.failAt = n, .error = platform::CaptureError::captureFailed};
        // Restores the window's bounds, because the previous run's picture moved it to 900 x 600.
        windowList.move(kWindowID, kWindowBounds);

        std::string failedIn;
        std::exception_ptr error;
        auto shared = run(share.share(content(), platform::ShareGrant::fiveMinutes, "Claude"));
        main.runUntilIdle();
        ASSERT_TRUE(shared->done);
        if (shared->error) {
            failedIn = "share";
            error = shared->error;
        } else {
            stream().emit(FrameStatus::started, solidImage(800, 500));
            // The move to 900 x 600 makes the picture update the stream, which is the third
            // operation.
            windowList.move(kWindowID, {100, 80, 900, 600});
            auto picture = run(share.picture());
            main.runUntilIdle();
            // If the update went through, the picture is waiting for a frame of the new size.
            if (!picture->done) stream().emit(FrameStatus::complete, solidImage(900, 600));
            elapse(picture);
            ASSERT_TRUE(picture->done);
            if (picture->error) {
                failedIn = "picture";
                error = picture->error;
            }
        }
        // stop() runs on every path, so the checks below cover the tear-down as well as the
        // failing call.
        share.stop();
        main.runUntilIdle();

        // failing is true when the n-th operation was reached and so was made to fail. The ASSERT
        // keeps kFailsIn from being read past its end.
        const bool failing = capture.failures->operations > n;
        if (failing) {
            ASSERT_LT(n, kOperations) << "an operation the sequence shouldn't have";
            EXPECT_EQ(failedIn, kFailsIn[n]);
        } else {
            EXPECT_EQ(failedIn, "");
        }
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), platform::CaptureError::captureFailed);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unexpected error: " << e.what();
            }
        }
        EXPECT_FALSE(share.sharing().get());
        EXPECT_FALSE(picker.active());
        // No timer may be left, and every stream made in this run must have been stopped exactly
        // once.
        EXPECT_EQ(main.pendingTimers(), 0u);
        for (auto i = streamsBefore; i < capture.streams().size(); ++i) EXPECT_EQ(capture.streams()[i]->stops(), 1);
        if (!failing) break;
    }
}

}  // namespace
}  // namespace app::test
