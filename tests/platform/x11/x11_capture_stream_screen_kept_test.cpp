#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "tests/support/x11/x_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// What a look leaves on the user's screen: windows whose programs draw in their own time, not
// when the capture asks (busy, hung, drawn by another connection or on a schedule), keep on the
// screen what they showed, and are pictured as they showed it.
namespace platform::capture_test {
namespace {

constexpr std::uint32_t kOwn = 0x2E8B57;
constexpr std::uint32_t kVideo = 0xE0C040;
// The background of Xt and Motif windows: what the server paints where such a window is cleared.
constexpr std::uint32_t kToolkitBackground = 0xDDDDDD;
// kLeastReads: the reads of the screen during a look and the second after it that tell whether
// it changed.
constexpr std::size_t kLeastReads = 10;

struct ProgramCase {
    const char* name;
    test_support::TestWindowOptions options;
    // pictured: an image must come; else there may be none, but no other image than the window
    // as it was shown.
    bool pictured;
    // wiped: the colour the window shows where it is cleared.
    std::uint32_t wiped;
};

const ProgramCase kPrograms[] = {
    {"answers an Expose in two pieces 1 s apart",
     {.title = "Two Pieces", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
      .background = kToolkitBackground, .answerInTwoMs = 1000},
     true, kToolkitBackground},
    {"stopped half way through its answer",
     {.title = "Stopped Half Way", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
      .background = kToolkitBackground, .stopsMidAnswer = true},
     false, kToolkitBackground},
    {"hears no exposures, has a background and draws every 500 ms",
     {.title = "Own Schedule", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
      .background = kToolkitBackground, .paintEveryMs = 500},
     true, kToolkitBackground},
    {"holds a subwindow of a second connection that hears no exposures, drawn once",
     {.title = "Paused Video", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
      .otherConnectionSubwindow = kVideo},
     true, test_support::kOtherConnectionBackground},
    {"holds a subwindow of a second connection that hears no exposures, drawn every 500 ms",
     {.title = "Playing Video", .bounds = {100, 100, 400, 300}, .color = kOwn, .undecorated = true,
      .otherConnectionSubwindow = kVideo, .otherConnectionEveryMs = 500},
     true, test_support::kOtherConnectionBackground},
};

class X11CaptureStreamScreenKeptTest : public X11CaptureStreamTest {};

// A look never changes what the user sees of the window: nothing of it is cleared, whether its
// program answers the ask late, never finishes its answer, or doesn't hear it at all. What the
// window showed is its own picture: the image, when one comes, is what the screen showed.
TEST_F(X11CaptureStreamScreenKeptTest, ALookLeavesTheWindowOnScreenAsItWasAndPicturesItSo) {
    onBothDesktops([&](bool composited) {
        for (const auto& c : kPrograms) {
            SCOPED_TRACE(c.name);
            const TestWindow window(session(), c.options);
            const auto before = settledScreenOf(window.id(), [](const FrameImage& shown) {
                return countPixels(shown, bgra(kOwn)) + countPixels(shown, bgra(kVideo)) ==
                       static_cast<std::size_t>(shown.width) * shown.height;
            });
            ASSERT_TRUE(before.pixels) << "the window never showed all it drew";
            recorder_ = std::make_shared<Recorder>();
            ScreenWatch watch(session(), window.id(), before);
            const auto started = Clock::now();
            auto stream = startStream(window.id());
            const auto first = firstImageAfter(started, composited, c.name);
            // The screen a second after the answer too: a wipe that lasts is as wrong as a flash.
            // A busy machine reads it seldom: the watch goes on until it has read enough to tell.
            recorder_->waitFor([](const auto&) { return false; }, 1s);
            EXPECT_TRUE(test_support::eventually([&] { return watch.reads() > kLeastReads; }))
                << "the screen was read too seldom to tell: " << watch.reads() << " reads";
            watch.stop();
            stream.reset();
            if (c.options.stopsMidAnswer) ::kill(window.pid(), SIGCONT);

            watch.expectUnchanged(session(), "screen-kept-changed");
            ASSERT_TRUE(first) << recorder_->seenSince(0);
            if (!first->image) {
                if (c.pictured) ADD_FAILURE() << "no image of a window in plain view; " << recorder_->seenSince(0);
                continue;
            }
            const auto& image = *first->image;
            ASSERT_EQ(image.width, before.width);
            ASSERT_EQ(image.height, before.height);
            if (const auto differing = differingPixels(image, before); differing != 0) {
                session().saveScreenshot(image, "capture-screen-kept");
                session().saveScreenshot(before, "capture-screen-kept-before");
                ADD_FAILURE() << "the image isn't what the screen showed before the look: " << differing << " of "
                              << image.width * image.height << " pixels differ, "
                              << countPixels(image, bgra(c.wiped)) << " of them cleared";
            }
        }
    });
}

}  // namespace
}  // namespace platform::capture_test
