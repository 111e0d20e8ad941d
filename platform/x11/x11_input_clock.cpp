#include "platform/x11/x11_input_clock.hpp"

#include "platform/x11/detail/xcb_error.hpp"

#include <poll.h>

#include <array>
#include <string_view>

namespace platform {

X11InputClock::X11InputClock(const std::string& displayName) : connection_(displayName) {
    constexpr std::array<std::string_view, 1> kNames = {"_VANTOR_MCP_TIME"};
    property_ = connection_.atoms(kNames).front();
    auto* c = connection_.get();
    window_ = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    const auto error = detail::checkRequest(
        c, xcb_create_window_checked(c, 0, window_, connection_.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                     XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values));
    if (error) throw detail::errorOf("The X server refused a window to learn its time by", *error);
}

std::optional<InputClock::Time> X11InputClock::now() {
    auto* c = connection_.get();
    if (connection_.broken()) return std::nullopt;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    ++unanswered_;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    std::optional<Time> time;
    for (;;) {
        while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notice->window != window_ || notice->atom != property_ || unanswered_ == 0) continue;
            --unanswered_;
            time = notice->time;
        }
        // The server answers in the order it was asked: the last notice is this call's.
        if (unanswered_ == 0) return time;
        if (connection_.broken()) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
    }
}

}  // namespace platform
