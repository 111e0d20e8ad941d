#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "platform/x11/x11_connection.hpp"
#include "tests/support/x11/x_session.hpp"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// A window partly under another one when its capture starts: the capture's pixmap holds the other
// window's pixels there until the window's program draws it. However the other window goes (moved
// away, lowered, made smaller by its shape) or the window comes above it (the user clicks it to
// the front), the server reports that part as drawn though nothing drew it: those reports are not
// the program's drawing.
namespace platform::capture_test {
namespace {

constexpr std::uint32_t kOwn = 0x2E8B57;
constexpr std::uint32_t kCover = 0xCC3333;
constexpr Rect kWindowBounds{100, 100, 400, 300};
// Wholly over the window: 200 × 150 of its pixels.
constexpr Rect kCoverBounds{250, 200, 200, 150};

// Desk: what the user and the window manager do to the windows, on a connection of its own.
class Desk {
public:
    explicit Desk(const test_support::XSession& session) : x_(session.display) {}

    void moveAway(WindowID window) {
        const std::uint32_t place[] = {900, 600};
        xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        roundTrip();
    }

    void lower(WindowID window) {
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        roundTrip();
    }

    // shrinkShape: the window's shape only what lies within `kept` (in its coordinates), which
    // may hold none of it.
    void shrinkShape(WindowID window, const Rect& kept) {
        const xcb_rectangle_t rectangle{static_cast<std::int16_t>(kept.x), static_cast<std::int16_t>(kept.y),
                                        static_cast<std::uint16_t>(kept.width),
                                        static_cast<std::uint16_t>(kept.height)};
        xcb_shape_rectangles(x_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                             0, 1, &rectangle);
        roundTrip();
    }

    // raise: a window that no window manager manages, above every other.
    void raise(WindowID window) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        roundTrip();
    }

private:
    void roundTrip() { xcbReply(x_.get(), xcb_get_input_focus(x_.get()), xcb_get_input_focus_reply); }

    X11Connection x_;
};

class X11CaptureStreamUncoveredTest : public X11CaptureStreamTest {
protected:
    // coveredWindow: a window of kOwn without a background for the server to paint, its middle
    // under the cover when this returns. The cover is left to the window manager, or not, as
    // coverManaged says.
    std::unique_ptr<TestWindow> coveredWindow(const test_support::TestWindowOptions& options, bool coverManaged) {
        auto window = std::make_unique<TestWindow>(session(), options);
        cover_ = std::make_unique<TestWindow>(session(), test_support::TestWindowOptions{
                                                             .title = "Cover", .bounds = kCoverBounds,
                                                             .color = kCover, .undecorated = true,
                                                             .overrideRedirect = !coverManaged});
        EXPECT_TRUE(test_support::eventually(
            [&] { return countPixels(session().shownOf(window->id()), bgra(kCover)) > 0; }));
        return window;
    }

    // bringToFront: the window raised above the cover, by the window manager when it manages
    // the window (as when the user clicks it), else directly.
    void bringToFront(Desk& desk, const TestWindow& window, bool managed) {
        if (managed) {
            session().runChecked({"xdotool", "windowactivate", "--sync", window.idText()});
        } else {
            desk.raise(window.id());
        }
    }

    // expectOnlyOwnPixels: every image since the stream started holds the window's own pixels
    // only: neither the cover's nor black that nothing drew. The first that doesn't is saved as
    // <name>.png.
    void expectOnlyOwnPixels(const std::string& name) {
        for (const auto& sample : recorder_->samples()) {
            if (!sample.frame.image) continue;
            const auto& image = *sample.frame.image;
            const auto own = countPixels(image, bgra(kOwn));
            if (own == static_cast<std::size_t>(image.width) * image.height) continue;
            session().saveScreenshot(image, name);
            ADD_FAILURE() << "an image holds other pixels than the window's own: " << countPixels(image, bgra(kCover))
                          << " of the cover's, " << countPixels(image, bgra(0x000000)) << " black, " << own << " of "
                          << image.width * image.height << " its own";
            return;
        }
    }

    std::unique_ptr<TestWindow> cover_;
};

// A hung program draws nothing of what the cover hid: whatever takes the cover away from over its
// window, no image holds the cover's pixels there, nor black that nothing drew (none comes at all,
// as when the cover is unmapped).
TEST_F(X11CaptureStreamUncoveredTest, AHungWindowUncoveredAnyWayIsNeverPicturedWithTheCoversPixels) {
    enum class Uncover { moveCover, lowerCover, shrinkCover, raiseWindow };
    const struct {
        const char* name;
        Uncover uncover;
        bool managed;  // the window manager manages both windows
    } kCases[] = {
        {"the cover moved away", Uncover::moveCover, false},
        {"the cover lowered below it", Uncover::lowerCover, false},
        {"the cover's shape made smaller, to nothing", Uncover::shrinkCover, false},
        {"the window raised above the cover", Uncover::raiseWindow, false},
        {"the window brought to the front by the window manager", Uncover::raiseWindow, true},
    };
    Desk desk(session());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto window = coveredWindow({.title = "Hung", .bounds = kWindowBounds, .color = kOwn,
                                           .undecorated = true, .overrideRedirect = !c.managed,
                                           .backgroundNone = true, .hangsAfterFirstPaint = true},
                                          c.managed);
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(window->id());
        std::this_thread::sleep_for(200ms);
        switch (c.uncover) {
        case Uncover::moveCover: desk.moveAway(cover_->id()); break;
        case Uncover::lowerCover: desk.lower(cover_->id()); break;
        case Uncover::shrinkCover: desk.shrinkShape(cover_->id(), {0, 0, 0, 0}); break;
        case Uncover::raiseWindow: bringToFront(desk, *window, c.managed); break;
        }
        // The second tick since began after the stream had read what the server said of it.
        const auto uncovered = recorder_->mark();
        ASSERT_TRUE(recorder_->waitFor([&](const auto& samples) { return samples.size() >= uncovered + 2; }))
            << recorder_->seenSince(0);
        expectOnlyOwnPixels("capture-hung-uncovered");
        cover_.reset();
    }
}

// A program slow to draw (1.5 s after each exposure), raised above its cover just after the
// capture started: its first image waits for its drawing and holds only its own pixels.
TEST_F(X11CaptureStreamUncoveredTest, ALatePainterRaisedAboveItsCoverIsFirstPicturedWithItsOwnPixels) {
    Desk desk(session());
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "brought to the front by the window manager" : "raised directly");
        const auto window = coveredWindow({.title = "Slow Painter", .bounds = kWindowBounds, .color = kOwn,
                                           .undecorated = true, .overrideRedirect = !managed,
                                           .backgroundNone = true, .paintDelayMs = std::pair{1500, 1500}},
                                          managed);
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(window->id());
        std::this_thread::sleep_for(200ms);
        bringToFront(desk, *window, managed);
        // A busy machine may hold the window's drawing past the first image's wait: blank frames
        // come first then.
        const auto first = recorder_->waitForFrame([](const FrameSample& f) { return f.image.has_value(); }, 0);
        ASSERT_TRUE(first) << recorder_->seenSince(0);
        expectOwnPixels(*first->image, kOwn, "capture-late-painter-raised");
        cover_.reset();
    }
}

}  // namespace
}  // namespace platform::capture_test
