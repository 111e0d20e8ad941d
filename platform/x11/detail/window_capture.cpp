#include "platform/x11/detail/window_capture.hpp"

#include "platform/x11/detail/cursor_blend.hpp"
#include "platform/x11/detail/xcb_error.hpp"
#include "platform/x11/detail/xcb_property.hpp"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace platform::detail {

struct WindowCapture::Cursor {
    XCBPtr<xcb_xfixes_get_cursor_image_reply_t> reply;
    CursorImage image;  // in the window's coordinates
    std::uint64_t key;  // position and shape, to notice a change
};

WindowCapture::WindowCapture(const std::string& displayName, xcb_window_t window,
                             const StreamConfiguration& configuration)
    : connection_([&] {
          try {
              return X11Connection(displayName);
          } catch (const Error&) {
              throw std::system_error(CaptureError::connectionFailed);
          }
      }()),
      window_(window),
      configuration_(configuration) {
    auto* c = connection_.get();
    // The window's destruction reaches us as one of its structure events.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const auto error =
        checkRequest(c, xcb_change_window_attributes_checked(c, window_, XCB_CW_EVENT_MASK, &events));
    if (error) throw std::system_error(captureErrorOf(*error));

    if (!connection_.hasExtension(&xcb_damage_id)) throw std::system_error(CaptureError::extensionMissing);
    const auto damageVersion =
        xcbReply(c, xcb_damage_query_version(c, 1, 1), xcb_damage_query_version_reply);
    if (!damageVersion) throw std::system_error(CaptureError::extensionMissing);
    damageNotify_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;

    // Under a compositing manager the window (or its frame) is redirected already: its pixmap
    // holds what it drew, and the first image can be taken at once.
    redirectedBefore_ = redirectedBefore();
    grabber_ = std::make_unique<X11WindowGrabber>(c, window_, /*expose=*/false);
    if (redirectedBefore_) {
        grabber_->exposeWindow();
    } else {
        awaitPaint();
    }
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);

    if (connection_.hasExtension(&xcb_xfixes_id)) {
        canReadCursor_ = static_cast<bool>(
            xcbReply(c, xcb_xfixes_query_version(c, 4, 0), xcb_xfixes_query_version_reply));
    }
    constexpr std::array<std::string_view, 2> kNames = {"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
    const auto atoms = connection_.atoms(kNames);
    state_ = atoms[0];
    stateHidden_ = atoms[1];
    xcb_flush(c);
}

WindowCapture::~WindowCapture() {
    if (!gone_) {
        xcb_damage_destroy(connection_.get(), damage_);
        if (firstPaint_) xcb_damage_destroy(connection_.get(), firstPaint_->damage);
    }
    grabber_.reset();
}

bool WindowCapture::redirectedBefore() {
    auto* c = connection_.get();
    // Naming the pixmap of a window succeeds only for a window that is redirected itself.
    // Compositing managers redirect the frames that window managers put around clients.
    constexpr int kMostLevels = 32;
    xcb_window_t window = window_;
    for (int level = 0; level < kMostLevels && window != XCB_WINDOW_NONE; ++level) {
        const auto pixmap = xcb_generate_id(c);
        if (!checkRequest(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))) {
            xcb_free_pixmap(c, pixmap);
            return true;
        }
        const auto tree = xcbReply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree || tree->parent == tree->root) return false;
        window = tree->parent;
    }
    return false;
}

void WindowCapture::awaitPaint() {
    auto* c = connection_.get();
    if (firstPaint_) xcb_damage_destroy(c, firstPaint_->damage);
    // Made after the pixmap, so that its start from the screen isn't counted as drawing; before
    // the Expose, so that no drawing of the window's answer is missed. Its first report, the
    // whole window, is the server's greeting, not drawing: what comes with the number of its own
    // request doesn't count.
    const auto damage = xcb_generate_id(c);
    const auto created = xcb_damage_create(c, damage, window_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES).sequence;
    const auto geometry = xcbReply(c, xcb_get_geometry(c, window_), xcb_get_geometry_reply);
    const int width = geometry ? geometry->width : 0;
    const int height = geometry ? geometry->height : 0;
    firstPaint_.emplace(FirstPaint{.damage = damage,
                                   .countsFrom = created + 1,
                                   .since = Clock::now(),
                                   .coverage = PaintCoverage(width, height),
                                   .width = width,
                                   .height = height});
    const auto exposure = grabber_->exposeWindow();
    firstPaint_->exposedAt = exposure.sequence;
    // The server painted the subwindows' borders as it showed them, and again where the
    // redirection uncovered them: they are the window's own.
    for (const auto& [x, y, w, h] : exposure.borders) firstPaint_->coverage.painted({x, y, w, h});
    xcb_flush(c);
}

void WindowCapture::restartFirstPaint(int width, int height, unsigned int from) {
    if (!firstPaint_) return;
    firstPaint_->countsFrom = from;
    firstPaint_->coverage = PaintCoverage(width, height);
    firstPaint_->width = width;
    firstPaint_->height = height;
    firstPaint_->coveredAt.reset();
}

bool WindowCapture::firstPaintDone(Clock::time_point now) const {
    if (!firstPaint_) return true;
    const auto& paint = *firstPaint_;
    if (!paint.coverage.complete()) return false;
    // All of it drawn, though perhaps only by the server (a background) or before the window
    // saw the Expose: the window's own pixels, if maybe not all it will draw.
    if (now - paint.since >= kFirstPaintWait) return true;
    if (!paint.paintedAfterExpose || !paint.coveredAt) return false;
    return now - paint.lastPaint >= kPaintPause || now - *paint.coveredAt >= kLongestPaint;
}

bool WindowCapture::imageDue(Clock::time_point now) const {
    return firstPaint_ && firstPaintDone(now);
}

std::optional<WindowCapture::Clock::time_point> WindowCapture::nextCheck() const {
    if (!firstPaint_) return std::nullopt;
    const auto& paint = *firstPaint_;
    std::optional<Clock::time_point> next;
    // Until the wait is over; after it, only drawing changes anything.
    if (const auto end = paint.since + kFirstPaintWait; Clock::now() < end) next = end;
    if (paint.coverage.complete() && paint.paintedAfterExpose && paint.coveredAt) {
        const auto done = std::min(paint.lastPaint + kPaintPause, *paint.coveredAt + kLongestPaint);
        next = next ? std::min(*next, done) : done;
    }
    return next;
}

int WindowCapture::fd() const { return xcb_get_file_descriptor(connection_.get()); }

void WindowCapture::setConfiguration(const StreamConfiguration& configuration) {
    configuration_ = configuration;
    fresh_ = true;
}

std::optional<CaptureError> WindowCapture::ended() const {
    if (connection_.broken()) return CaptureError::connectionFailed;
    if (gone_) return CaptureError::windowGone;
    return std::nullopt;
}

void WindowCapture::readEvents() {
    auto* c = connection_.get();
    bool damaged = false;
    while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const auto type = event->response_type & 0x7F;
        if (type == XCB_DESTROY_NOTIFY) {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
            if (destroyed->window == window_) gone_ = true;
        } else if (type == damageNotify_) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
            if (firstPaint_ && notify->damage == firstPaint_->damage) {
                notePaint(notify->area, event->full_sequence);
            } else {
                damaged = true;
            }
        } else if (type == XCB_MAP_NOTIFY) {
            // Mapped again (after being minimized, on another desktop): a new pixmap, started
            // from the screen, even if no tick saw the window unmapped.
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window == window_) {
                shownAgain_ = !redirectedBefore_;
            }
        } else if (type == XCB_CONFIGURE_NOTIFY && firstPaint_) {
            // Resized: a new pixmap, of which only what the window's gravity keeps is its own.
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
            if (configure->window == window_ &&
                (configure->width != firstPaint_->width || configure->height != firstPaint_->height)) {
                restartFirstPaint(configure->width, configure->height, event->full_sequence);
            }
        }
        // Errors of requests sent without waiting (a pixmap named while the window was being
        // unmapped) need nothing: the next tick asks again.
    }
    if (damaged && !gone_) {
        // Emptying the damage re-arms the notification for the next change.
        xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
        xcb_flush(c);
        fresh_ = true;
    }
}

void WindowCapture::notePaint(const xcb_rectangle_t& area, unsigned int sequence) {
    auto& paint = *firstPaint_;
    if (sequence < paint.countsFrom) return;
    const auto now = Clock::now();
    paint.coverage.painted({area.x, area.y, area.width, area.height});
    // The sequence number is that of our last request the server had taken when it drew.
    if (sequence > paint.exposedAt) {
        paint.paintedAfterExpose = true;
        paint.lastPaint = now;
    }
    if (paint.coverage.complete() && !paint.coveredAt) paint.coveredAt = now;
}

std::optional<WindowCapture::Cursor> WindowCapture::readCursor(xcb_window_t root, int windowWidth,
                                                               int windowHeight) {
    auto* c = connection_.get();
    const auto cursorRequest = xcb_xfixes_get_cursor_image(c);
    const auto originRequest = xcb_translate_coordinates(c, window_, root, 0, 0);
    auto reply = xcbReply(c, cursorRequest, xcb_xfixes_get_cursor_image_reply);
    const auto origin = xcbReply(c, originRequest, xcb_translate_coordinates_reply);
    if (!reply || !origin || origin->same_screen == 0) return std::nullopt;

    const auto* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const auto length = static_cast<std::size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()));
    CursorImage image{reply->x - reply->xhot - origin->dst_x, reply->y - reply->yhot - origin->dst_y,
                      reply->width, reply->height, {pixels, length}};
    if (!overlaps(image, windowWidth, windowHeight)) return std::nullopt;
    const auto key = (std::uint64_t{reply->cursor_serial} << 32) |
                     (std::uint64_t{static_cast<std::uint16_t>(image.left)} << 16) |
                     std::uint64_t{static_cast<std::uint16_t>(image.top)};
    return Cursor{std::move(reply), image, key};
}

std::optional<FrameSample> WindowCapture::tick() {
    auto* c = connection_.get();
    const auto attributesRequest = xcb_get_window_attributes(c, window_);
    const auto geometryRequest = xcb_get_geometry(c, window_);
    const auto stateRequest = requestProperty(c, window_, state_, XCB_ATOM_ATOM);
    const auto attributes = xcbReply(c, attributesRequest, xcb_get_window_attributes_reply);
    const auto geometry = xcbReply(c, geometryRequest, xcb_get_geometry_reply);
    const auto states = propertyValues(c, stateRequest);
    if (!attributes || !geometry) {
        // The destruction's event may still be on its way; the request's failure says enough.
        gone_ = !connection_.broken();
        return FrameSample{FrameStatus::stopped, std::nullopt};
    }

    const bool hidden = states && std::find(states->begin(), states->end(), stateHidden_) != states->end();
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || hidden) {
        fresh_ = true;
        // Shown again, it gets a new pixmap, started from the screen.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE && !redirectedBefore_) shownAgain_ = true;
        return FrameSample{FrameStatus::suspended, std::nullopt};
    }

    const int width = geometry->width;
    const int height = geometry->height;
    // Shown again, or resized since the last image (its pixmap made anew, what it gained taken
    // from the screen): like the first image, the next one waits for the window's paint.
    const bool resized = lastWidth_ != 0 && (width != lastWidth_ || height != lastHeight_);
    if (shownAgain_ || (resized && !firstPaint_ && !redirectedBefore_)) {
        shownAgain_ = false;
        awaitPaint();
    }
    if (firstPaint_) {
        if (!firstPaintDone(Clock::now())) {
            if (Clock::now() - firstPaint_->since < kFirstPaintWait) return std::nullopt;
            return FrameSample{FrameStatus::blank, std::nullopt};
        }
        xcb_damage_destroy(c, firstPaint_->damage);
        firstPaint_.reset();
        fresh_ = true;
    }
    std::optional<Cursor> cursor;
    if (configuration_.showsCursor && canReadCursor_) cursor = readCursor(geometry->root, width, height);
    const std::optional<std::uint64_t> cursorKey =
        cursor ? std::optional<std::uint64_t>(cursor->key) : std::nullopt;
    const bool changed = fresh_ || width != lastWidth_ || height != lastHeight_ || cursorKey != lastCursor_;
    if (!changed) return FrameSample{FrameStatus::idle, std::nullopt};

    auto pixels = grabber_->grab(geometry->border_width, width, height, geometry->depth);
    if (!pixels) {
        // Unmapped between the two requests, or a depth we can't read: nothing to show now.
        fresh_ = true;
        return FrameSample{FrameStatus::suspended, std::nullopt};
    }
    if (cursor) blendCursor(*pixels, width, height, width * 4, cursor->image);

    const auto status = first_ ? FrameStatus::started : FrameStatus::complete;
    first_ = false;
    fresh_ = false;
    lastWidth_ = width;
    lastHeight_ = height;
    lastCursor_ = cursorKey;
    return FrameSample{status, FrameImage{width, height, width * 4,
                                          std::make_shared<const std::vector<std::uint8_t>>(std::move(*pixels))}};
}

}  // namespace platform::detail
