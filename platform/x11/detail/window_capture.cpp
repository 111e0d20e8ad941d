#include "platform/x11/detail/window_capture.hpp"

#include "platform/x11/detail/cursor_blend.hpp"
#include "platform/x11/detail/redraw_request.hpp"
#include "platform/x11/detail/view_on_screen.hpp"
#include "platform/x11/detail/xcb_error.hpp"
#include "platform/x11/detail/xcb_property.hpp"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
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
    if (connection_.hasExtension(&xcb_shape_id)) {
        shapeNotify_ = xcb_get_extension_data(c, &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY;
    }

    // Under a compositing manager the window (or its frame) is redirected already: its pixmap
    // holds what it drew, and the new one the redirection below gives it starts as a copy of it.
    followAncestors();
    const bool kept = redirectedBefore();
    const auto inView = redirect(kept);
    const auto geometry = xcbReply(c, xcb_get_geometry(c, window_), xcb_get_geometry_reply);
    const int width = geometry ? geometry->width : 0;
    const int height = geometry ? geometry->height : 0;
    rule_.emplace(kept, width, height);
    if (!kept) rule_->renewed(width, height, inView);
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    if (rule_->redrawNeeded()) askToRedraw();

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
        xcb_damage_destroy(connection_.get(), paintDamage_);
    }
    grabber_.reset();
}

std::vector<FirstImageRule::Rect> WindowCapture::redirect(bool kept) {
    auto* c = connection_.get();
    const auto attributes = xcbReply(c, xcb_get_window_attributes(c, window_), xcb_get_window_attributes_reply);
    if (attributes) bitGravity_ = attributes->bit_gravity;
    // What is in view and the redirection that copies it are one step for the other clients: no
    // window moves over this one in between. The DAMAGE object made before the redirection
    // reports the server's painting of what it exposes; it comes after partsInView's own, whose
    // first report would reach it as drawing.
    xcb_grab_server(c);
    std::vector<FirstImageRule::Rect> inView;
    try {
        if (!kept) inView = partsInView(c, window_, earlyEvents_);
        paintDamage_ = xcb_generate_id(c);
        greeting_ = xcb_damage_create(c, paintDamage_, window_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES).sequence;
        grabber_ = std::make_unique<X11WindowGrabber>(c, window_);
    } catch (...) {
        xcb_ungrab_server(c);
        xcb_flush(c);
        throw;
    }
    xcb_ungrab_server(c);
    return inView;
}

void WindowCapture::followAncestors() {
    auto* c = connection_.get();
    // A window manager may unmap a window's frame alone, leaving the window mapped inside it:
    // the window then loses its pixmap without hearing of it. Its ancestors tell.
    constexpr int kMostLevels = 32;
    ancestors_.clear();
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_window_t window = window_;
    for (int level = 0; level < kMostLevels; ++level) {
        const auto tree = xcbReply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree || tree->parent == XCB_WINDOW_NONE) return;
        if (tree->parent == tree->root) {
            // The other top-level windows going away, moving, restacking or taking a smaller
            // shape uncover parts of this one: see DrawingReports.
            root_ = tree->root;
            const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootEvents);
            followShapes();
            return;
        }
        window = tree->parent;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &events);
        ancestors_.push_back(window);
    }
}

bool WindowCapture::isAncestor(xcb_window_t window) const {
    return std::find(ancestors_.begin(), ancestors_.end(), window) != ancestors_.end();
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

void WindowCapture::askToRedraw() {
    auto* c = connection_.get();
    const auto ask = detail::askToRedraw(c, window_);
    rule_->asked(ask.firstRequest, ask.shape, Clock::now());
    xcb_flush(c);
}

void WindowCapture::paintReported(const FirstImageRule::Rect& area, unsigned int sequence) {
    // The object's first report, the whole window, is the server's greeting, not drawing: it
    // comes with the number of its own request.
    if (greeting_) {
        if (static_cast<int>(sequence - *greeting_) <= 0) return;
        greeting_.reset();
    }
    rule_->drawn(area, sequence, Clock::now());
}

bool WindowCapture::imageDue(Clock::time_point now) const {
    return rule_->pending() && rule_->verdict(now) == FirstImageRule::Verdict::due;
}

std::optional<WindowCapture::Clock::time_point> WindowCapture::nextCheck() const {
    return rule_->nextCheck(Clock::now());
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
    for (auto& event : std::exchange(earlyEvents_, {})) damaged = take(*event) || damaged;
    while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) damaged = take(*event) || damaged;
    if (reports_.waiting()) {
        // A new shape or a circulation is told after the reports of what it uncovered, and the
        // server may send the notice later than them: the answer to a question asked now comes
        // after it, if there is one.
        const auto question = xcb_get_input_focus(c);
        xcbReply(c, question, xcb_get_input_focus_reply);
        while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) damaged = take(*event) || damaged;
        reports_.settledBefore(question.sequence);
    }
    takeDrawing();
    if (gone_) return;
    if (rule_->redrawNeeded()) askToRedraw();
    if (damaged) {
        // Emptying the damage re-arms the notification for the next change.
        xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
        xcb_flush(c);
        fresh_ = true;
    }
}

bool WindowCapture::take(const xcb_generic_event_t& event) {
    const auto type = event.response_type & 0x7F;
    if (type == damageNotify_) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(&event);
        if (notify->damage != paintDamage_) return true;
        const auto& area = notify->area;
        reports_.reported({{area.x, area.y, area.width, area.height}, event.full_sequence});
        return false;
    }
    // What the server reported before this event is decided by it: take it in first.
    noteStructure(event);
    takeDrawing();
    if (type == XCB_DESTROY_NOTIFY) {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(&event);
        if (destroyed->window == window_) gone_ = true;
    } else if (type == XCB_CREATE_NOTIFY) {
        followShape(reinterpret_cast<const xcb_create_notify_event_t*>(&event)->window);
    } else if (type == XCB_MAP_NOTIFY) {
        // Mapped again, it (or the frame it is in) gets a new pixmap, exposed all over.
        const auto mapped = reinterpret_cast<const xcb_map_notify_event_t*>(&event)->window;
        if (mapped == window_) rule_->shown();
        if (mapped == window_ || isAncestor(mapped)) rule_->renewed(rule_->width(), rule_->height(), {});
    } else if (type == XCB_UNMAP_NOTIFY) {
        // Even if no tick sees the window unmapped, it gets a new pixmap when shown again.
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(&event);
        if (unmap->window == window_ || isAncestor(unmap->window)) rule_->hidden(true);
    } else if (type == XCB_REPARENT_NOTIFY) {
        // Reparenting unmaps the window and maps it again in its new place.
        if (reinterpret_cast<const xcb_reparent_notify_event_t*>(&event)->window == window_) {
            followAncestors();
            rule_->hidden(true);
        }
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        // Reported before the server resizes the window: the painting of what the resize
        // exposes comes after it.
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(&event);
        if (configure->window == window_ && resizes(*configure)) {
            rule_->renewed(configure->width, configure->height,
                           keptByGravity(bitGravity_, rule_->width(), rule_->height(), configure->width,
                                         configure->height));
        }
    }
    // Errors of requests sent without waiting (a pixmap named while the window was being
    // unmapped) need nothing: the next tick asks again.
    return false;
}

bool WindowCapture::resizes(const xcb_configure_notify_event_t& configure) const {
    return configure.width != rule_->width() || configure.height != rule_->height();
}

void WindowCapture::noteStructure(const xcb_generic_event_t& event) {
    using Change = DrawingReports::Change;
    const auto type = event.response_type & 0x7F;
    // whoseChange: none for a window that is neither the captured one, one it lies in, nor
    // another top-level window (heard of on the root).
    const auto whoseChange = [&](xcb_window_t heardOn, xcb_window_t window) -> std::optional<Change::Whose> {
        if (window == window_) return Change::Whose::window;
        if (isAncestor(window)) return Change::Whose::ancestor;
        if (heardOn == root_ && root_ != XCB_WINDOW_NONE) return Change::Whose::other;
        return std::nullopt;
    };
    // The root hears of a top-level window's changes after the window itself: the window's own
    // notice stands for both.
    const auto rootsCopy = [&](xcb_window_t heardOn, xcb_window_t window) {
        return heardOn == root_ && (window == window_ || isAncestor(window));
    };
    // A notice another client sent (a window manager's word to a program it moved) changes
    // nothing on the screen.
    if ((event.response_type & 0x80) != 0) {
        reports_.otherEvent();
        return;
    }
    std::optional<Change> change;
    const unsigned int sequence = event.full_sequence;
    if (type == XCB_UNMAP_NOTIFY) {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(&event);
        if (rootsCopy(unmap->event, unmap->window)) return;
        if (const auto whose = whoseChange(unmap->event, unmap->window)) change = Change{*whose, Change::What::unmapped};
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(&event);
        if (rootsCopy(configure->event, configure->window)) return;
        if (const auto whose = whoseChange(configure->event, configure->window)) {
            change = Change{*whose, Change::What::configured,
                            *whose == Change::Whose::window && resizes(*configure)};
        }
    } else if (type == XCB_CIRCULATE_NOTIFY) {
        const auto* circulate = reinterpret_cast<const xcb_circulate_notify_event_t*>(&event);
        if (rootsCopy(circulate->event, circulate->window)) return;
        if (const auto whose = whoseChange(circulate->event, circulate->window)) {
            change = Change{*whose, Change::What::circulated};
        }
    } else if (shapeNotify_ != 0 && type == shapeNotify_) {
        // Selected on top-level windows only; a new input shape changes nothing on the screen.
        const auto* shape = reinterpret_cast<const xcb_shape_notify_event_t*>(&event);
        if (shape->shape_kind != XCB_SHAPE_SK_INPUT) {
            const auto whose = shape->affected_window == window_ ? Change::Whose::window
                               : isAncestor(shape->affected_window) ? Change::Whose::ancestor
                                                                    : Change::Whose::other;
            change = Change{whose, Change::What::reshaped};
        }
    }
    if (change) {
        reports_.changed(*change, sequence);
    } else {
        reports_.otherEvent();
    }
}

void WindowCapture::takeDrawing() {
    for (const auto& report : reports_.drawing()) paintReported(report.area, report.sequence);
}

void WindowCapture::followShape(xcb_window_t window) {
    if (shapeNotify_ == 0 || shapesFollowed_ >= kMostShapesFollowed) return;
    ++shapesFollowed_;
    xcb_shape_select_input(connection_.get(), window, 1);
}

void WindowCapture::followShapes() {
    auto* c = connection_.get();
    if (shapeNotify_ == 0 || root_ == XCB_WINDOW_NONE) return;
    const auto tree = xcbReply(c, xcb_query_tree(c, root_), xcb_query_tree_reply);
    if (!tree) return;
    const auto* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) followShape(children[i]);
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
        // Not viewable, it has no pixmap (its frame may be unmapped with it inside, which tells
        // it nothing); marked hidden but viewable, it keeps the one it has.
        rule_->hidden(attributes->map_state != XCB_MAP_STATE_VIEWABLE);
        return FrameSample{FrameStatus::suspended, std::nullopt};
    }

    const int width = geometry->width;
    const int height = geometry->height;
    rule_->shown();
    // Resized since the events were read: the pixmap of the new size waits for its notice.
    if (width != rule_->width() || height != rule_->height()) return std::nullopt;
    if (rule_->redrawNeeded()) askToRedraw();
    if (rule_->pending()) {
        switch (rule_->verdict(Clock::now())) {
        case FirstImageRule::Verdict::waiting:
            return std::nullopt;
        case FirstImageRule::Verdict::blank:
            return FrameSample{FrameStatus::blank, std::nullopt};
        case FirstImageRule::Verdict::due:
            break;
        }
        rule_->imageTaken();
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
