#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "tests/support/x11/x_session.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A window under a shaped window (a round notification, a clock, eyes) shows the user all of
// itself but what the shape covers: the corners of the covering window's box are the window's
// own on the screen, and nothing repaints them when the capture starts.
namespace platform::capture_test {
namespace {

constexpr std::uint32_t kLabels = 0x202020;
constexpr std::uint32_t kBackground = 0xDDDDDD;
constexpr std::uint32_t kCover = 0xCC3333;

class X11CaptureStreamShapesTest : public X11CaptureStreamTest {
protected:
    // expectOwnPixels: the image holds the window's labels, its background and its subwindows'
    // and nothing else; if not, it is saved as <name>.png.
    void expectOwnPixels(const FrameImage& image, const std::string& name) {
        const auto labels = countPixels(image, bgra(kLabels));
        const auto background = countPixels(image, bgra(kBackground));
        const auto tiles = countPixels(image, bgra(test_support::kTileColour));
        if (labels > 0 && labels + background + tiles == static_cast<std::size_t>(image.width) * image.height) return;
        session().saveScreenshot(image, name);
        ADD_FAILURE() << "the image holds other pixels than the window's own: " << labels << " + " << background
                      << " + " << tiles << " of " << image.width * image.height << " are its own, "
                      << countPixels(image, bgra(kCover)) << " the covering window's";
    }
};

// The window is made as Xaw programs make theirs: its program draws only its labels, and leaves
// the rest to the backgrounds the server paints, its own and those of the many subwindows its
// widgets are. Only the server's painting of what the shape hid, and what the screen showed
// around it, make the rest of its picture. It is pictured under the shaped window, and still
// once that window has gone.
TEST_F(X11CaptureStreamShapesTest, AWindowUnderAShapedWindowIsPicturedAndStaysPicturedOnceItGoes) {
    const struct {
        const char* name;
        Rect cover;
    } kCases[] = {
        {"a round window over its bottom right corner", {450, 300, 240, 240}},
        {"an elliptic window wholly over its middle", {200, 200, 300, 160}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const TestWindow window(session(), {.title = "Widgets", .bounds = {100, 100, 500, 360}, .color = kLabels,
                                            .undecorated = true, .tiles = 300, .background = kBackground,
                                            .drawsLabels = true});
        TestWindow cover(session(), {.title = "Round Cover", .bounds = c.cover, .color = kCover, .undecorated = true,
                                     .overrideRedirect = true, .shaped = true});
        ASSERT_TRUE(test_support::eventually(
            [&] { return countPixels(session().shownOf(window.id()), bgra(kCover)) > 0; }));
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(window.id());
        // A busy machine may hold the window's drawing past the first image's wait: blank frames
        // come first then.
        const auto first = recorder_->waitForFrame([](const FrameSample& f) { return f.image.has_value(); }, 0);
        if (first) {
            expectOwnPixels(*first->image, "capture-under-shaped-window");
        } else {
            ADD_FAILURE() << "no image of a window the user sees but for the shape over it; "
                          << recorder_->seenSince(0).substr(0, 200);
        }

        cover.kill();
        // The second tick since began after the covering window had gone.
        const auto gone = recorder_->mark();
        ASSERT_TRUE(recorder_->waitFor([&](const auto& samples) { return samples.size() >= gone + 2; }))
            << recorder_->seenSince(gone);
        const auto state = recorder_->frames.state();
        if (state.buffer) {
            expectOwnPixels(*state.buffer, "capture-once-shaped-window-gone");
        } else {
            ADD_FAILURE() << "no image once the shaped window has gone; " << recorder_->seenSince(gone);
        }
    }
}

}  // namespace
}  // namespace platform::capture_test
