#include "platform/x11/x11_input_clock.hpp"

#include "platform/x11/detail/xcb_error.hpp"

#include <xcb/xinput.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace platform {

X11InputClock::X11InputClock(const std::string& displayName) {
    try {
        connection_.emplace(displayName);
        constexpr std::array<std::string_view, 1> kNames = {"_VANTOR_MCP_TIME"};
        property_ = connection_->atoms(kNames).front();
        auto* c = connection_->get();
        window_ = xcb_generate_id(c);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        const auto error = detail::checkRequest(
            c, xcb_create_window_checked(c, 0, window_, connection_->root(), 0, 0, 1, 1, 0,
                                         XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                         XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values));
        if (error) {
            connection_.reset();
            return;
        }
        const auto* extension = xcb_get_extension_data(c, &xcb_input_id);
        if (extension == nullptr || extension->present == 0) return;
        const auto version = xcbReply(c, xcb_input_xi_query_version(c, 2, 0), xcb_input_xi_query_version_reply);
        if (version && version->major_version >= 2) inputOpcode_ = extension->major_opcode;
    } catch (const Error&) {
        // Without the server's time the guard judges the input by when the program reads it.
        connection_.reset();
    }
}

bool X11InputClock::usable() const { return connection_ && !connection_->broken(); }

void X11InputClock::watchFocus(WindowID window) {
    if (!usable() || !inputOpcode_) return;
    auto* c = connection_->get();
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_FOCUS_IN | XCB_INPUT_XI_EVENT_MASK_FOCUS_OUT};
    // Unchecked: a window already gone answers with an error, which reading skips.
    xcb_input_xi_select_events(c, window, 1, &mask.head);
    xcb_flush(c);
    readAnswers();
}

std::optional<InputClock::Ask> X11InputClock::askFocus(WindowID window) {
    if (unanswered_.size() >= kUnanswered) readAnswers();
    if (!usable() || unanswered_.size() >= kUnanswered) return std::nullopt;
    auto* c = connection_->get();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    const Ask ask = nextAsk_++;
    unanswered_.push_back({ask, window});
    return ask;
}

std::optional<InputClock::Time> X11InputClock::focusSince(Ask ask) {
    readAnswers();
    const auto found =
        std::find_if(answers_.begin(), answers_.end(), [ask](const Answer& answer) { return answer.ask == ask; });
    if (found == answers_.end()) return std::nullopt;
    return found->since;
}

void X11InputClock::readAnswers() {
    if (!connection_) return;
    auto* c = connection_->get();
    while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const auto type = event->response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notice->window == window_ && notice->atom == property_) answer(notice->time);
            continue;
        }
        if (type != XCB_GE_GENERIC || !inputOpcode_) continue;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if (generic->extension != *inputOpcode_) continue;
        if (generic->event_type != XCB_INPUT_FOCUS_IN && generic->event_type != XCB_INPUT_FOCUS_OUT) continue;
        // Focus in and out share one layout.
        const auto* focus = reinterpret_cast<const xcb_input_focus_in_event_t*>(event.get());
        // The pointer's window gets these while the focus is on the root: not the focus.
        if (focus->detail == XCB_INPUT_NOTIFY_DETAIL_POINTER) continue;
        noteFocus(focus->event, generic->event_type == XCB_INPUT_FOCUS_IN, focus->time);
    }
}

void X11InputClock::noteFocus(WindowID window, bool focused, Time time) {
    std::erase_if(focusChanges_, [window](const FocusChange& change) { return change.window == window; });
    focusChanges_.push_back({window, focused, time});
    if (focusChanges_.size() > kKept) focusChanges_.pop_front();
}

void X11InputClock::answer(Time time) {
    // A notice nobody waits for any more (none are dropped while unanswered, but be sure).
    if (unanswered_.empty()) return;
    const auto asked = unanswered_.front();
    unanswered_.pop_front();
    Time since = time;
    const auto change = std::find_if(focusChanges_.begin(), focusChanges_.end(),
                                     [&](const FocusChange& seen) { return seen.window == asked.window; });
    // Seen come before the question was taken: the focus came then. A change that was the
    // focus going, or one stamped after the answer (never, but a wrong one would let input made
    // in the guard time through), leaves the time of the answer.
    if (change != focusChanges_.end() && change->focused && madeSince(time, change->time)) since = change->time;
    answers_.push_back({asked.ask, since});
    if (answers_.size() > kKept) answers_.pop_front();
}

}  // namespace platform
