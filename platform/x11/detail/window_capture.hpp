#pragma once

#include "platform/capture_error.hpp"
#include "platform/capture_stream.hpp"
#include "platform/frame.hpp"
#include "platform/x11/detail/paint_coverage.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_window_grabber.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::detail {

// WindowCapture: the X side of one capture stream: its connection, the window's redirection,
// its DAMAGE object and what the last frame showed. Used only on the stream's thread.
//
// Where no one redirected the window before (no compositing manager runs), its new pixmap
// starts with what the screen showed at its place: for a window without a background (most
// toolkits make them so) that is whatever lay on top of it last, the window picker that just
// closed, and other windows where it is covered. So the first image waits until the window has
// painted itself in answer to the Expose it is sent after the redirection: every pixel drawn
// since the redirection (as DAMAGE reports each drawing), some of it after the Expose (the
// server paints a window's background before the client draws), then a short pause in the
// drawing. Until then ticks give nothing; from kFirstPaintWait on they give blank, never an
// image of what was on the screen. The same holds for the first image after the window was
// unmapped (minimized, on another desktop) and shown again, or resized: it gets a new pixmap.
class WindowCapture {
public:
    using Clock = std::chrono::steady_clock;
    // kFirstPaintWait: how long the first image waits for the window to paint itself before the
    // ticks say blank (a later paint still gives the image).
    static constexpr Clock::duration kFirstPaintWait = std::chrono::seconds(2);
    // kPaintPause: the pause in the drawing after which the first paint counts as done.
    static constexpr Clock::duration kPaintPause = std::chrono::milliseconds(40);
    // kLongestPaint: a window that keeps drawing (an animation) counts as painted this long
    // after every pixel was first drawn, paused or not.
    static constexpr Clock::duration kLongestPaint = std::chrono::milliseconds(300);

    // Connects and sets the capture up. Throws std::system_error with a CaptureError.
    WindowCapture(const std::string& displayName, xcb_window_t window,
                  const StreamConfiguration& configuration);
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // fd: readable when the server has sent something; readEvents() then takes it in.
    int fd() const;
    const StreamConfiguration& configuration() const { return configuration_; }
    // setConfiguration: the next frame is a full one, whatever changed.
    void setConfiguration(const StreamConfiguration& configuration);

    // readEvents: takes in what the server sent (damage, destruction) without blocking.
    void readEvents();
    // ended: why the capture can't go on (the window was destroyed, the connection broke);
    // none while it can.
    std::optional<CaptureError> ended() const;
    // tick: the frame for now (see X11CaptureStream); none while the window has yet to paint
    // itself for the first image. Meaningless once ended() is set.
    std::optional<FrameSample> tick();
    // imageDue: the window has just finished its first paint, so the first image is to be
    // taken now rather than at the next tick.
    bool imageDue(Clock::time_point now) const;
    // nextCheck: when imageDue may turn true, or the ticks turn blank, with nothing more from
    // the server; none when that can't happen.
    std::optional<Clock::time_point> nextCheck() const;

private:
    struct Cursor;
    // FirstPaint: the window's drawing since its redirection, while the first image waits for it.
    struct FirstPaint {
        std::uint32_t damage = 0;        // a DAMAGE object that reports every drawing
        unsigned int exposedAt = 0;      // the sequence number of the last Expose request
        unsigned int countsFrom = 0;     // drawing reported with an older number doesn't count
        Clock::time_point since;
        PaintCoverage coverage;
        int width = 0, height = 0;       // the window's size that coverage is for
        bool paintedAfterExpose = false;
        Clock::time_point lastPaint;
        std::optional<Clock::time_point> coveredAt;
    };
    std::optional<Cursor> readCursor(xcb_window_t root, int windowWidth, int windowHeight);
    bool redirectedBefore();
    // awaitPaint: the window has a new pixmap (just redirected, or shown again): asks it to
    // paint itself and follows its drawing until it has.
    void awaitPaint();
    void notePaint(const xcb_rectangle_t& area, unsigned int sequence);
    // firstPaintDone: whether the first image may be taken at now.
    bool firstPaintDone(Clock::time_point now) const;
    // restartFirstPaint: the window got a new pixmap (resized) while the first image waits:
    // all of it is to be painted again.
    void restartFirstPaint(int width, int height, unsigned int from);

    X11Connection connection_;
    xcb_window_t window_;
    StreamConfiguration configuration_;
    std::unique_ptr<X11WindowGrabber> grabber_;
    std::uint32_t damage_ = 0;
    std::uint8_t damageNotify_ = 0;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t stateHidden_ = XCB_ATOM_NONE;
    bool canReadCursor_ = false;

    bool gone_ = false;
    bool first_ = true;
    // fresh_: something changed since the last image, or there has been none yet.
    bool fresh_ = true;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    // Where the pointer was drawn in the last frame; none when it wasn't over the window.
    std::optional<std::uint64_t> lastCursor_;
    // redirectedBefore_: a compositing manager redirected the window or its frame before us.
    bool redirectedBefore_ = false;
    // shownAgain_: the window was unmapped since the last image, so its next pixmap starts
    // from the screen.
    bool shownAgain_ = false;
    std::optional<FirstPaint> firstPaint_;
};

}  // namespace platform::detail
