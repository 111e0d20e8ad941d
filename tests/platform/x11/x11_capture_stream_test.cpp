#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "platform/latest_frame.hpp"
#include "platform/x11/detail/first_image_rule.hpp"
#include "platform/x11/x11_window_system.hpp"
#include "tests/support/x11/x_session.hpp"

#include <xcb/composite.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>

namespace platform::capture_test {
namespace {

using test_support::ChildProcess;

TEST_F(X11CaptureStreamTest, FirstFrameIsStartedWithTheWholeWindowThenIdle) {
    const TestWindow window(session(), {.bounds = {100, 100, 320, 240}, .color = 0x3366CC});
    const auto stream = startCapture(window.id());

    const auto first = recorder_->samples().front().frame;
    ASSERT_EQ(first.status, FrameStatus::started);
    ASSERT_TRUE(first.image);
    EXPECT_EQ(first.image->width, 320);
    EXPECT_EQ(first.image->height, 240);
    EXPECT_EQ(first.image->bytesPerRow, 320 * 4);
    session().saveScreenshot(*first.image, "capture-first-frame");
    EXPECT_TRUE(allPixels(*first.image, bgra(0x3366CC)));
    EXPECT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::idle); }))
        << "a still window gives idle frames";

    std::promise<void> stopped;
    stream->stop([&](std::error_code error) {
        EXPECT_FALSE(error);
        stopped.set_value();
    });
    EXPECT_EQ(stopped.get_future().wait_for(test_support::kLongWait), std::future_status::ready);
    EXPECT_FALSE(recorder_->waitForStop(300ms)) << "the delegate hears only of ends by themselves";
}

TEST_F(X11CaptureStreamTest, CoveredHalfIsCapturedWithItsOwnColour) {
    const TestWindow window(session(), {.bounds = {100, 100, 400, 300}, .color = 0xCC3333,
                                        .undecorated = true});
    const TestWindow cover(session(), {.title = "Cover", .bounds = {300, 100, 200, 300},
                                       .color = 0x33CC33, .undecorated = true});
    X11WindowSystem windows(session().display);
    ASSERT_TRUE(test_support::eventually(
        [&] { return isCoveredAt(windows, window.id(), getpid(), {350, 200}); }));
    session().saveScreen("screen-right-half-covered");

    // Started while covered: the capture still gets the covered half.
    const auto stream = startCapture(window.id());
    const auto whole = recorder_->waitForFrame(
        [](const FrameSample& f) { return f.image && allPixels(*f.image, bgra(0xCC3333)); }, 0);
    ASSERT_TRUE(whole) << "no frame showed the window's own colour all over";
    session().saveScreenshot(*whole->image, "capture-covered-right-half");

    // Covered after the start: a new full frame still shows only the window's colour.
    session().runChecked({"xdotool", "windowmove", cover.idText(), "100", "100"});
    ASSERT_TRUE(test_support::eventually(
        [&] { return isCoveredAt(windows, window.id(), getpid(), {150, 200}); }));
    session().saveScreen("screen-left-half-covered");
    const auto reconfigured = recorder_->mark();
    std::promise<void> configured;
    stream->updateConfiguration(streamConfiguration(400, 300), [&](std::error_code) { configured.set_value(); });
    EXPECT_EQ(configured.get_future().wait_for(test_support::kLongWait), std::future_status::ready);
    const auto full = recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::complete); },
                                              reconfigured);
    ASSERT_TRUE(full && full->image) << "a new configuration gives a complete frame; "
                                     << recorder_->seenSince(reconfigured);
    session().saveScreenshot(*full->image, "capture-covered-left-half");
    EXPECT_TRUE(allPixels(*full->image, bgra(0xCC3333)));
}

// What the screen showed of the window at the start is its own at once; the part that was under
// another window is not, and waits for the program's drawing however soon the rest answers: here
// a second connection keeps drawing a subwindow in view while the window itself, without a
// background, answers its exposures late.
TEST_F(X11CaptureStreamTest, APartThatWasUnderAnotherWindowWaitsForItsOwnDrawing) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    constexpr std::uint32_t kVideo = 0xE0C040;
    constexpr std::uint32_t kCover = 0xCC3333;
    const TestWindow window(session(), {.title = "Late Beside A Video", .bounds = {100, 100, 400, 300}, .color = kOwn,
                                        .undecorated = true, .backgroundNone = true, .paintDelayMs = std::pair{600, 700},
                                        .otherConnectionSubwindow = kVideo, .otherConnectionEveryMs = 50});
    // Over its right quarter, clear of the subwindow in its middle.
    const TestWindow cover(session(), {.title = "Cover", .bounds = {400, 100, 200, 300}, .color = kCover,
                                       .undecorated = true, .overrideRedirect = true});
    ASSERT_TRUE(test_support::eventually(
        [&] { return countPixels(session().shownOf(window.id()), bgra(kCover)) > 0; }));
    recorder_ = std::make_shared<Recorder>();
    const auto stream = startStream(window.id());
    // A busy machine may hold the window's drawing past the first image's wait: blank frames come
    // first then.
    const auto first = recorder_->waitForFrame([](const FrameSample& f) { return f.image.has_value(); }, 0);
    ASSERT_TRUE(first) << recorder_->seenSince(0);
    const auto& image = *first->image;
    const auto own = countPixels(image, bgra(kOwn)) + countPixels(image, bgra(kVideo));
    if (own != static_cast<std::size_t>(image.width) * image.height) {
        session().saveScreenshot(image, "capture-part-under-another-window");
        ADD_FAILURE() << "the image holds other pixels than the window's own: " << countPixels(image, bgra(kCover))
                      << " of the cover's, " << own << " of " << image.width * image.height << " its own";
    }
}

// Most toolkits' windows have no background for the server to paint: right after the
// redirection the window's pixmap holds what the screen showed there (the picker that just
// closed, the window covering part of it) until the window has painted itself. Older toolkits'
// subwindows have backgrounds and borders that the server paints, following their shape.
TEST_F(X11CaptureStreamTest, TheFirstImageOfALatePainterHoldsOnlyItsOwnPaint) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    constexpr std::uint32_t kButton = 0xE0C040;
    const struct {
        const char* name;
        std::optional<std::uint32_t> subwindow;
    } kCases[] = {
        {"a window of one colour", std::nullopt},
        {"with a shaped subwindow that has a border", kButton},
    };
    X11WindowSystem windows(session().display);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const TestWindow window(session(), {.title = "Late Painter", .bounds = {100, 100, 500, 360},
                                            .color = kOwn, .undecorated = true, .backgroundNone = true,
                                            .paintDelayMs = std::pair{10, 60}, .subwindow = c.subwindow});
        const TestWindow cover(session(), {.title = "Cover", .bounds = {450, 300, 300, 250},
                                           .color = 0xCC3333, .undecorated = true});
        ASSERT_TRUE(test_support::eventually(
            [&] { return isCoveredAt(windows, window.id(), getpid(), {500, 400}); }));
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            recorder_ = std::make_shared<Recorder>();
            // The picker stands over the window and closes just before the capture starts.
            TestWindow picker(session(), {.title = "Stand-in Picker", .bounds = {150, 120, 360, 240},
                                          .color = 0xEEEEEE, .undecorated = true});
            ASSERT_TRUE(test_support::eventually(
                [&] { return isCoveredAt(windows, window.id(), getpid(), {300, 200}); }));
            picker.kill();
            const auto stream = startCapture(window.id());
            const auto samples = recorder_->samples();
            ASSERT_FALSE(samples.empty());
            const auto first = samples.front().frame;
            ASSERT_TRUE(first.image) << "the window painted itself, yet " << recorder_->seenSince(0);
            EXPECT_EQ(first.status, FrameStatus::started);
            const auto own = countPixels(*first.image, bgra(kOwn));
            const auto button = countPixels(*first.image, bgra(kButton));
            const auto border = countPixels(*first.image, bgra(test_support::kSubwindowBorderColour));
            if (own + button + border != static_cast<std::size_t>(first.image->width) * first.image->height) {
                session().saveScreenshot(*first.image, "capture-late-painter-first");
                ADD_FAILURE() << "the first image holds other pixels than the window's own: " << own << " + "
                              << button << " + " << border << " of " << first.image->width * first.image->height;
            }
            EXPECT_EQ(button > 0 && border > 0, c.subwindow.has_value());
        }
    }
}

// Shown again after being minimized, or resized, a window gets a new pixmap, started from what
// the screen shows there: the first image since waits for the window's paint as the very first
// one does.
TEST_F(X11CaptureStreamTest, TheFirstImageAfterTheWindowIsShownAgainOrResizedHoldsOnlyItsOwnPaint) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    const TestWindow below(session(), {.title = "Below", .bounds = {80, 80, 700, 500}, .color = 0xCC3333,
                                       .undecorated = true});
    const TestWindow window(session(), {.title = "Late Painter", .bounds = {100, 100, 500, 360},
                                        .color = kOwn, .undecorated = true, .backgroundNone = true,
                                        .paintDelayMs = std::pair{200, 300}});
    const auto stream = startCapture(window.id());
    const struct {
        const char* name;
        std::function<void()> hide;  // what happens before the window shows again; may be none
        std::vector<std::string> show;
        std::optional<std::pair<int, int>> size;  // the new size, if it changes
    } kCases[] = {
        {"minimized and shown again",
         [&] {
             const auto minimizing = recorder_->mark();
             session().runChecked({"xdotool", "windowminimize", window.idText()});
             ASSERT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::suspended); },
                                                 minimizing))
                 << recorder_->seenSince(minimizing);
         },
         {"xdotool", "windowactivate", window.idText()}},
        {"made larger", nullptr, {"xdotool", "windowsize", window.idText(), "600", "420"}, std::pair{600, 420}},
        {"made smaller", nullptr, {"xdotool", "windowsize", window.idText(), "450", "300"}, std::pair{450, 300}},
    };
    std::pair size{500, 360};
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            if (c.hide) c.hide();
            if (HasFatalFailure()) return;
            if (c.size) size = *c.size;
            const auto showing = recorder_->mark();
            session().runChecked(c.show);
            const auto shown = recorder_->waitForFrame(
                [&](const FrameSample& f) {
                    return f.image && f.image->width == size.first && f.image->height == size.second;
                },
                showing);
            ASSERT_TRUE(shown) << recorder_->seenSince(showing);
            expectOwnPixels(*shown->image, kOwn, "capture-shown-again");
        }
    }
}

// A compositing manager redirects every frame, so that a window's pixmap holds what it drew:
// the first image is taken at once, without waiting for a paint.
TEST_F(X11CaptureStreamTest, UnderACompositingManagerTheFirstImageIsTakenAtOnce) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    // What a compositing manager does, but for painting the frames onto the screen, which
    // nothing here needs. Closing the connection undoes it.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> compositor(
        xcb_connect(session().display.c_str(), nullptr), xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(compositor.get()), 0);
    auto* c = compositor.get();
    std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* refused = xcb_request_check(
        c, xcb_composite_redirect_subwindows_checked(c, root, XCB_COMPOSITE_REDIRECT_MANUAL));
    std::free(refused);
    ASSERT_FALSE(refused) << "another compositing manager runs";

    // Made after, so that its frame's pixmap holds its one paint.
    const TestWindow window(session(), {.title = "Painted Once", .bounds = {100, 100, 400, 300},
                                        .color = kOwn, .undecorated = true, .backgroundNone = true,
                                        .paintsOnce = true});
    const auto stream = startCapture(window.id());
    const auto samples = recorder_->samples();
    ASSERT_FALSE(samples.empty());
    const auto first = samples.front().frame;
    ASSERT_TRUE(first.image) << "the window's content was there; " << recorder_->seenSince(0);
    EXPECT_EQ(first.status, FrameStatus::started);
    EXPECT_TRUE(allPixels(*first.image, bgra(kOwn)));
}

// A window that never paints itself gives blank frames, never an image of the screen.
TEST_F(X11CaptureStreamTest, AWindowThatNeverPaintsGivesBlankAndNoImage) {
    const TestWindow window(session(), {.title = "Never Painted", .bounds = {100, 100, 400, 300},
                                        .undecorated = true, .backgroundNone = true, .paints = false});
    TestWindow picker(session(), {.title = "Stand-in Picker", .bounds = {150, 120, 300, 200},
                                  .color = 0xEEEEEE, .undecorated = true});
    X11WindowSystem windows(session().display);
    ASSERT_TRUE(test_support::eventually(
        [&] { return isCoveredAt(windows, window.id(), getpid(), {300, 200}); }));
    picker.kill();
    const auto started = Clock::now();
    const auto stream = startCapture(window.id());
    const auto blank = recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::blank); }, 0);
    ASSERT_TRUE(blank) << recorder_->seenSince(0);
    recorder_->waitFor([](const auto& samples) { return samples.size() >= 3; });
    const auto samples = recorder_->samples();
    EXPECT_GE(samples.front().at - started, detail::FirstImageRule::kFirstPaintWait)
        << "nothing comes before the window had time to paint";
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.frame.status, FrameStatus::blank);
        EXPECT_FALSE(sample.frame.image) << "an image of what was on the screen";
    }
    EXPECT_FALSE(recorder_->frames.state().buffer);
}

// A window without a background that hears no exposures, drawing on its own schedule: nothing
// the capture asks makes it paint, and its new pixmap starts with what covered it. Its first
// image waits for its own painting and never holds the covering window's pixels.
TEST_F(X11CaptureStreamTest, AWindowThatHearsNoExposuresIsPicturedOnlyWithItsOwnPaint) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    const TestWindow window(session(), {.title = "Deaf Painter", .bounds = {100, 100, 400, 300}, .color = kOwn,
                                        .undecorated = true, .backgroundNone = true, .paintEveryMs = 500});
    // A quarter of it covered, as another program's window would.
    const TestWindow cover(session(), {.title = "Cover", .bounds = {300, 250, 300, 250}, .color = 0xCC3333,
                                       .undecorated = true});
    X11WindowSystem windows(session().display);
    ASSERT_TRUE(test_support::eventually(
        [&] { return isCoveredAt(windows, window.id(), getpid(), {400, 300}); }));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(window.id());
        const auto first = firstImageOrBlank();
        ASSERT_TRUE(first && first->image) << "the window paints twice a second, yet " << recorder_->seenSince(0);
        expectOwnPixels(*first->image, kOwn, "capture-deaf-painter-first");
    }
}

// A window's first image holds what it drew itself, with or without a compositing manager:
// neither the background the server paints for it nor, in a window of 32 bits, the transparent
// black it starts as. Asking it to redraw doesn't wipe it, so what a compositing manager kept of
// it is its own drawing at once.
TEST_F(X11CaptureStreamTest, TheFirstImageHoldsWhatTheWindowDrewWithOrWithoutACompositingManager) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    const struct {
        const char* name;
        test_support::TestWindowOptions options;
    } kCases[] = {
        {"a depth-32 window, transparent where it hasn't drawn, drawing late",
         {.title = "Own Drawing", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
          .paintDelayMs = std::pair{200, 300}, .depth32 = true}},
        {"a window with a background of its own, drawing late",
         {.title = "Own Drawing", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
          .paintDelayMs = std::pair{200, 300}, .background = 0xF6F5F4}},
        {"a window that draws at once", {.title = "Own Drawing", .bounds = {100, 100, 400, 300}, .color = kOwn}},
    };
    onBothDesktops([&](bool composited) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            const TestWindow window(session(), c.options);
            recorder_ = std::make_shared<Recorder>();
            const auto started = Clock::now();
            const auto stream = startStream(window.id());
            const auto first = firstImageAfter(started, composited, c.name);
            ASSERT_TRUE(first && first->image) << recorder_->seenSince(0);
            expectOwnPixels(*first->image, kOwn, "capture-own-drawing");
        }
    });
}

// A window that painted itself and then stops drawing (a busy or hung program) is left as the
// user sees it, and gives no image at all rather than its background passed off as the window.
TEST_F(X11CaptureStreamTest, AWindowThatStopsDrawingIsNeitherWipedNorPicturedFlat) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    const TestWindow window(session(), {.title = "Stopped Drawing", .bounds = {100, 100, 400, 300}, .color = kOwn,
                                        .undecorated = true, .paintsOnce = true, .background = 0xF6F5F4});
    const auto stream = startStream(window.id());
    const auto first = firstImageOrBlank();
    ASSERT_TRUE(first) << recorder_->seenSince(0);
    if (first->image) expectOwnPixels(*first->image, kOwn, "capture-stopped-drawing");
    const auto screen = session().shownOf(window.id());
    ASSERT_TRUE(screen.pixels);
    if (!allPixels(screen, bgra(kOwn))) {
        session().saveScreen("screen-stopped-drawing");
        ADD_FAILURE() << "the window was wiped on the screen: " << countPixels(screen, bgra(kOwn)) << " of "
                      << screen.width * screen.height << " pixels still show what it drew";
    }
}

// A shaped window draws only inside its shape; subwindows that no one draws show what the server
// paints there, however many they are. Both give an image.
TEST_F(X11CaptureStreamTest, AShapedWindowAndAWindowOf300SubwindowsArePictured) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    constexpr int kWidth = 800, kHeight = 500;
    const struct {
        const char* name;
        test_support::TestWindowOptions options;
    } kCases[] = {
        {"shaped as an ellipse", {.title = "Shaped", .bounds = {100, 100, kWidth, kHeight}, .color = kOwn,
                                  .undecorated = true, .shaped = true}},
        {"with 300 subwindows", {.title = "Tiled", .bounds = {100, 100, kWidth, kHeight}, .color = kOwn,
                                 .undecorated = true, .tiles = 300}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const TestWindow window(session(), c.options);
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(window.id());
        const auto first = firstImageOrBlank();
        ASSERT_TRUE(first && first->image) << "the window drew all it shows, yet " << recorder_->seenSince(0);
        const auto& image = *first->image;
        const auto own = countPixels(image, bgra(kOwn));
        const auto tiles = countPixels(image, bgra(test_support::kTileColour));
        if (c.options.shaped) {
            // The ellipse holds π/4 of the rectangle; what lies outside it isn't the window's.
            EXPECT_GT(own, static_cast<std::size_t>(kWidth * kHeight * 0.78));
        } else {
            EXPECT_EQ(tiles, 300u * 12 * 12);
            EXPECT_EQ(own + tiles, static_cast<std::size_t>(kWidth) * kHeight);
        }
        if (HasFailure()) session().saveScreenshot(image, "capture-shaped-or-tiled");
    }
}

// Minimized just as it finished its first paint, a window leaves the stream ticking at its frame
// rate: suspended frames, five a second, not one after another.
TEST_F(X11CaptureStreamTest, AWindowMinimizedDuringItsFirstPaintCostsNoMoreThanTheFrameRate) {
    TestWindow window(session(), {.title = "Minimized Early", .bounds = {100, 100, 400, 300}, .undecorated = true});
    window.minimizeAfterNextPaint();
    const auto stream = startStream(window.id());
    ASSERT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::suspended); }, 0, 1min))
        << recorder_->seenSince(0);
    const auto from = recorder_->mark();
    const auto start = Clock::now();
    recorder_->waitFor([](const auto&) { return false; }, 2s);
    std::size_t frames = 0;
    for (const auto& sample : recorder_->samples()) {
        if (sample.at >= start && sample.at <= start + 2s) ++frames;
    }
    EXPECT_LE(frames, 30u) << "2 s at 5 frames a second is 10; " << recorder_->seenSince(from).substr(0, 200);
}

TEST_F(X11CaptureStreamTest, TypingGivesACompleteFrameAndMovesLastChange) {
    const TestWindow window(session(), {.bounds = {100, 100, 320, 240}, .color = 0x3366CC,
                                        .typedColor = 0xCC6633});
    const auto stream = startCapture(window.id());
    ASSERT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::idle); }));
    const auto before = recorder_->frames.lastChange();
    ASSERT_TRUE(before);

    const auto typing = recorder_->mark();
    type(window);
    const auto typed = recorder_->waitForFrame(
        [](const FrameSample& f) {
            return hasStatus(f, FrameStatus::complete) && f.image && allPixels(*f.image, bgra(0xCC6633));
        },
        typing);
    ASSERT_TRUE(typed) << "no complete frame in the typed colour; " << recorder_->seenSince(typing);
    session().saveScreenshot(*typed->image, "capture-after-typing");
    const auto state = recorder_->frames.state();
    ASSERT_TRUE(state.lastChange);
    EXPECT_GT(*state.lastChange, *before);
    ASSERT_TRUE(state.buffer);
    EXPECT_TRUE(allPixels(*state.buffer, bgra(0xCC6633)));
}

TEST_F(X11CaptureStreamTest, DeliversAtMostFiveFramesASecond) {
    const TestWindow window(session(), {.bounds = {100, 100, 320, 240}});
    const auto stream = startCapture(window.id());
    // Keep the window changing 25 times a second for longer than the count runs. The typist
    // must end by itself: killed between a key's press and release it would leave the key
    // down, repeating into the next test's window.
    ChildProcess typist({"xdotool", "key", "--window", window.idText(), "--delay", "40",
                         "--repeat", "90", "a"},
                        session().environment());
    const auto start = Clock::now();
    recorder_->waitFor([](const auto&) { return false; }, 3s);
    EXPECT_TRUE(typist.wait(test_support::kLongWait));
    std::size_t frames = 0;
    std::size_t images = 0;
    for (const auto& sample : recorder_->samples()) {
        if (sample.at < start || sample.at > start + 3s) continue;
        ++frames;
        if (sample.frame.image) ++images;
    }
    EXPECT_LE(frames, 16u) << "3 s at 5 frames a second, plus one at the edge";
    EXPECT_GE(frames, 13u) << "one frame per tick, changed or not";
    EXPECT_GE(images, 5u) << "the changing window gave new images";
}

TEST_F(X11CaptureStreamTest, MinimizedWindowIsSuspendedUntilShownAgain) {
    const TestWindow window(session(), {.bounds = {100, 100, 320, 240}});
    const auto stream = startCapture(window.id());

    const auto minimizing = recorder_->mark();
    session().runChecked({"xdotool", "windowminimize", window.idText()});
    ASSERT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::suspended); },
                                        minimizing))
        << recorder_->seenSince(minimizing);
    EXPECT_FALSE(recorder_->frames.state().buffer) << "a suspended frame empties the holder";

    const auto showing = recorder_->mark();
    session().runChecked({"xdotool", "windowactivate", window.idText()});
    const auto shown = recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::complete); },
                                               showing);
    ASSERT_TRUE(shown && shown->image) << "the window shown again gives a complete frame; "
                                       << recorder_->seenSince(showing);
    EXPECT_TRUE(allPixels(*shown->image, bgra(0x3366CC)));
}

TEST_F(X11CaptureStreamTest, KilledWindowEndsTheStreamAndTellsTheDelegate) {
    TestWindow window(session(), {.bounds = {100, 100, 320, 240}});
    const auto stream = startCapture(window.id());
    window.kill();
    const auto stopped = recorder_->waitForStop();
    ASSERT_TRUE(stopped) << "the delegate wasn't told";
    EXPECT_EQ(*stopped, CaptureError::windowGone);
    const auto samples = recorder_->samples();
    EXPECT_EQ(samples.back().frame.status, FrameStatus::stopped);
    EXPECT_FALSE(recorder_->frames.state().buffer);

    bool done = false;
    stream->stop([&](std::error_code error) { done = !error; });
    EXPECT_TRUE(done) << "stopping an ended stream completes at once";
}

TEST_F(X11CaptureStreamTest, StartFailsForAWindowThatDoesNotExist) {
    TestWindow window(session(), {.bounds = {100, 100, 50, 50}});
    const auto id = window.id();
    window.kill();
    X11WindowSystem windows(session().display);
    ASSERT_TRUE(test_support::eventually([&] { return !windows.window(id); }));

    auto stream = X11CaptureFactory(session().display)
                      .makeStream(id, streamConfiguration(50, 50), recorder_, recorder_->sink());
    std::promise<std::error_code> started;
    stream->start([&](std::error_code error) { started.set_value(error); });
    auto result = started.get_future();
    ASSERT_EQ(result.wait_for(test_support::kLongWait), std::future_status::ready);
    EXPECT_EQ(result.get(), CaptureError::windowNotFound);
    EXPECT_TRUE(recorder_->samples().empty());
    EXPECT_THROW(stream->start(nullptr), std::logic_error);
}

TEST_F(X11CaptureStreamTest, PointerOverTheWindowIsPartOfThePicture) {
    const TestWindow window(session(), {.bounds = {100, 100, 320, 240}, .color = 0x3366CC,
                                        .undecorated = true});
    const auto stream = startCapture(window.id());
    ASSERT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::idle); }));

    const auto moving = recorder_->mark();
    session().runChecked({"xdotool", "mousemove", "260", "220"});
    const auto withPointer = recorder_->waitForFrame(
        [](const FrameSample& f) {
            return hasStatus(f, FrameStatus::complete) && f.image && !allPixels(*f.image, bgra(0x3366CC));
        },
        moving);
    ASSERT_TRUE(withPointer) << "no frame showed the pointer; " << recorder_->seenSince(moving);
    session().saveScreenshot(*withPointer->image, "capture-with-pointer");
    EXPECT_GT(countPixels(*withPointer->image, bgra(0x3366CC)), 320u * 240u * 9 / 10)
        << "the pointer covers a small spot only";
}

}  // namespace
}  // namespace platform::capture_test
