#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "platform/x11/x11_connection.hpp"
#include "tests/support/x11/x_session.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

// A window manager may hide a window by unmapping its frame alone: the window inside stays
// mapped and hears nothing, yet it loses what it showed, and shown again it gets a new pixmap
// that holds none of its drawing. Some mark the window hidden first.
namespace platform::capture_test {
namespace {

constexpr std::uint32_t kOwn = 0x2E8B57;
constexpr std::uint32_t kOther = 0xCC3333;
constexpr Rect kBounds{100, 100, 400, 300};

// Frame: what a window manager does to a window, on a connection of its own: the window put in a
// frame (a parent without a background, of the window's size), the frame unmapped and mapped
// again, the window marked hidden; and another window (of kOther) put where the window was while
// it was hidden, below the frame once that is shown again.
class Frame {
public:
    explicit Frame(const test_support::XSession& session) : x_(session.display) {
        auto* c = x_.get();
        constexpr std::array<std::string_view, 2> kNames = {"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
        const auto atoms = x_.atoms(kNames);
        state_ = atoms[0];
        hidden_ = atoms[1];
        frame_ = xcb_generate_id(c);
        const std::uint32_t frameValues[] = {XCB_BACK_PIXMAP_NONE, 1};
        create(frame_, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, frameValues);
        xcb_map_window(c, frame_);
        other_ = xcb_generate_id(c);
        const std::uint32_t otherValues[] = {kOther, 1};
        create(other_, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, otherValues);
        roundTrip();
    }
    ~Frame() {
        xcb_destroy_window(x_.get(), frame_);
        xcb_destroy_window(x_.get(), other_);
        roundTrip();
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void adopt(xcb_window_t window) {
        xcb_reparent_window(x_.get(), window, frame_, 0, 0);
        roundTrip();
    }

    void markHidden(xcb_window_t window, bool hidden) {
        xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, window, state_, XCB_ATOM_ATOM, 32, hidden ? 1 : 0,
                            &hidden_);
        roundTrip();
    }

    void unmap() {
        xcb_unmap_window(x_.get(), frame_);
        roundTrip();
    }

    // showOverOther: the other window where the frame was, and the frame mapped again above it.
    void showOverOther() {
        auto* c = x_.get();
        xcb_map_window(c, other_);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, frame_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_map_window(c, frame_);
        roundTrip();
    }

    // hideAndShowAtOnce: unmap and showOverOther with the server grabbed: no other client sees
    // the frame unmapped.
    void hideAndShowAtOnce() {
        xcb_grab_server(x_.get());
        xcb_unmap_window(x_.get(), frame_);
        showOverOther();
        xcb_ungrab_server(x_.get());
        roundTrip();
    }

private:
    void create(xcb_window_t window, std::uint32_t mask, const std::uint32_t* values) {
        xcb_create_window(x_.get(), XCB_COPY_FROM_PARENT, window, x_.root(), static_cast<std::int16_t>(kBounds.x),
                          static_cast<std::int16_t>(kBounds.y), static_cast<std::uint16_t>(kBounds.width),
                          static_cast<std::uint16_t>(kBounds.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, mask, values);
    }
    void roundTrip() { xcbReply(x_.get(), xcb_get_input_focus(x_.get()), xcb_get_input_focus_reply); }

    X11Connection x_;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t hidden_ = XCB_ATOM_NONE;
    xcb_window_t frame_ = XCB_WINDOW_NONE;
    xcb_window_t other_ = XCB_WINDOW_NONE;
};

class X11CaptureStreamParentTest : public X11CaptureStreamTest {};

// However the window learns nothing of it, its first image once shown again holds its own
// drawing: neither the other window's pixels nor whatever else its new pixmap starts with. The
// window, without a background, paints a while after it is exposed.
TEST_F(X11CaptureStreamParentTest, AWindowShownAgainByItsFrameAloneIsPicturedWithItsOwnDrawing) {
    const struct {
        const char* name;
        bool markedHidden;
        // seenUnmapped: a tick of the stream sees the window not viewable; else the frame is
        // unmapped and mapped again between two ticks.
        bool seenUnmapped;
    } kCases[] = {
        {"marked hidden, then its frame unmapped for a while", true, true},
        {"marked hidden, then its frame unmapped and mapped again at once", true, false},
        {"its frame unmapped and mapped again at once", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Frame frame(session());
        const TestWindow window(session(), {.title = "Framed", .bounds = kBounds, .color = kOwn,
                                            .overrideRedirect = true, .backgroundNone = true,
                                            .paintDelayMs = std::pair{400, 500}});
        frame.adopt(window.id());
        ASSERT_TRUE(test_support::eventually([&] { return allPixels(session().shownOf(window.id()), bgra(kOwn)); }));
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(window.id());
        const auto first = recorder_->waitForFrame([](const FrameSample& f) { return f.image.has_value(); }, 0);
        ASSERT_TRUE(first) << recorder_->seenSince(0);

        if (c.markedHidden) {
            const auto hiding = recorder_->mark();
            frame.markHidden(window.id(), true);
            ASSERT_TRUE(recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::suspended); },
                                                hiding))
                << recorder_->seenSince(hiding);
        }
        auto showing = recorder_->mark();
        if (c.seenUnmapped) {
            frame.unmap();
            // The second tick since began with the frame unmapped.
            const auto unmapped = recorder_->mark();
            ASSERT_TRUE(recorder_->waitFor([&](const auto& samples) { return samples.size() >= unmapped + 2; }))
                << recorder_->seenSince(unmapped);
            frame.showOverOther();
        } else {
            frame.hideAndShowAtOnce();
        }
        if (c.markedHidden) {
            showing = recorder_->mark();
            frame.markHidden(window.id(), false);
        }
        const auto shown = recorder_->waitForFrame([](const FrameSample& f) { return f.image.has_value(); }, showing);
        ASSERT_TRUE(shown) << recorder_->seenSince(showing);
        expectOwnPixels(*shown->image, kOwn, "capture-shown-again-by-its-frame");
    }
}

}  // namespace
}  // namespace platform::capture_test
