#pragma once

#include "platform/capture_error.hpp"
#include "platform/capture_stream.hpp"
#include "platform/frame.hpp"
#include "platform/x11/detail/drawing_reports.hpp"
#include "platform/x11/detail/first_image_rule.hpp"
#include "platform/x11/detail/redraw_request.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_window_grabber.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail {

// WindowCapture: the X side of one capture stream: its connection, the window's redirection,
// its DAMAGE objects and what the last frame showed. Used only on the stream's thread.
//
// The capture redirects the window itself, so that covered parts keep their content; the
// window's new pixmap starts as a copy of the screen at its place. When its first image, or the
// first after the window got a new pixmap (shown again, resized), may be taken is
// FirstImageRule's to say: WindowCapture tells it what was in view at the redirection (found
// with the server grabbed, so that the two agree), follows all painting with a DAMAGE object made
// before the redirection, asks the window to redraw (askToRedraw, which changes nothing on the
// screen), and feeds the rule what the server says. It never clears or paints anything of the
// window. Until the image is due ticks give nothing; from FirstImageRule::kFirstPaintWait on they
// give blank, never an image of what was on the screen.
class WindowCapture {
public:
    using Clock = std::chrono::steady_clock;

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

    // readEvents: takes in what the server sent (damage, destruction, the window shown,
    // hidden or resized) without blocking.
    void readEvents();
    // ended: why the capture can't go on (the window was destroyed, the connection broke);
    // none while it can.
    std::optional<CaptureError> ended() const;
    // tick: the frame for now (see X11CaptureStream); none while the image waits for the
    // window's drawing. Meaningless once ended() is set.
    std::optional<FrameSample> tick();
    // imageDue: an image that waited for the window's drawing may be taken now rather than at
    // the next tick. Never while the window is hidden.
    bool imageDue(Clock::time_point now) const;
    // nextCheck: when imageDue may turn true, or the ticks turn blank, with nothing more from
    // the server; none when that can't happen.
    std::optional<Clock::time_point> nextCheck() const;

private:
    struct Cursor;
    std::optional<Cursor> readCursor(xcb_window_t root, int windowWidth, int windowHeight);
    bool redirectedBefore();
    // redirect: redirects the window, with the paint DAMAGE object made first, and says what of
    // it was in view then (nothing when its content was kept).
    std::vector<FirstImageRule::Rect> redirect(bool kept);
    // followAncestors: listens to the structure events of the window's ancestors below the
    // root, the ones it has now.
    void followAncestors();
    bool isAncestor(xcb_window_t window) const;
    // take: one event from the server; true when it marks the window's content as changed.
    bool take(const xcb_generic_event_t& event);
    // resizes: the configuration changes the window's size.
    bool resizes(const xcb_configure_notify_event_t& configure) const;
    // noteStructure: tells reports_ what the event (other than a report of painting) changed.
    void noteStructure(const xcb_generic_event_t& event);
    // takeDrawing: feeds the rule the reports that count as drawing.
    void takeDrawing();
    // followShapes: hears of the shape changes of the top-level windows there are now, and
    // followShape of one of them (a new one), up to kMostShapesFollowed.
    void followShapes();
    void followShape(xcb_window_t window);
    // askToRedraw: asks the window to redraw itself and has the rule wait for its drawing.
    void askToRedraw();
    // paintReported: the paint DAMAGE object reports drawing, with the number of the last
    // request the server had handled then.
    void paintReported(const FirstImageRule::Rect& area, unsigned int sequence);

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
    std::optional<FirstImageRule> rule_;
    // paintDamage_: reports every drawing, for the rule; made before the redirection, so that
    // the server's painting of what it exposes is reported too. Its greeting comes with the
    // number of the request that made it, kept in greeting_ until a later report.
    std::uint32_t paintDamage_ = 0;
    std::optional<unsigned int> greeting_;
    // earlyEvents_: events read while the capture was being set up, to be taken before the
    // rest.
    std::vector<XCBPtr<xcb_generic_event_t>> earlyEvents_;
    std::vector<xcb_window_t> ancestors_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    // reports_: which reports of the paint DAMAGE object are drawing.
    DrawingReports reports_;
    std::uint8_t shapeNotify_ = 0;
    static constexpr int kMostShapesFollowed = 1 << 14;
    int shapesFollowed_ = 0;
    // bitGravity_: what of the window's content stays in place when it is resized.
    int bitGravity_ = 0;
};

}  // namespace platform::detail
