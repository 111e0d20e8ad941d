#include "platform/x11/detail/view_on_screen.hpp"

#include <xcb/damage.h>

namespace platform::detail {

std::vector<PaintCoverage::Rect> partsInView(xcb_connection_t* c, xcb_window_t window,
                                             std::vector<XCBPtr<xcb_generic_event_t>>& otherEvents) {
    const auto* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (extension == nullptr || extension->present == 0) return {};
    const auto damageNotify = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);

    // A DAMAGE object on a window starts by reporting the window's visible region, one report a
    // rectangle with raw rectangles; the reply to a later request comes after all of them.
    const auto damage = xcb_generate_id(c);
    const auto created = xcb_damage_create_checked(c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const auto fence = xcb_get_input_focus(c);
    xcb_damage_destroy(c, damage);
    XCBPtr<xcb_generic_error_t> failed{xcb_request_check(c, created)};
    const auto fenced = xcbReply(c, fence, xcb_get_input_focus_reply);

    std::vector<PaintCoverage::Rect> parts;
    while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_queued_event(c)}) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
        if ((event->response_type & 0x7F) == damageNotify && notify->damage == damage) {
            parts.push_back({notify->area.x, notify->area.y, notify->area.width, notify->area.height});
        } else {
            otherEvents.push_back(std::move(event));
        }
    }
    if (failed || !fenced) return {};
    return parts;
}

}  // namespace platform::detail
