#include "platform/x11/x11_input_clock.hpp"

#include "tests/support/x11/x_session.hpp"

#include "platform/x11/x11_connection.hpp"

#include <xcb/xinput.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace platform {
namespace {

// TypedKeys: the key presses made on the display, with the X server's times: XInput 2's raw
// key presses, which come whichever window has the focus.
class TypedKeys {
public:
    explicit TypedKeys(const std::string& display) : connection_(display) {
        auto* c = connection_.get();
        const auto* extension = xcb_get_extension_data(c, &xcb_input_id);
        if (extension == nullptr || extension->present == 0) {
            ADD_FAILURE() << "the X server should have the XInput extension";
            return;
        }
        opcode_ = extension->major_opcode;
        const auto version = xcbReply(c, xcb_input_xi_query_version(c, 2, 0), xcb_input_xi_query_version_reply);
        if (!version || version->major_version < 2) {
            ADD_FAILURE() << "the X server's XInput extension should be of version 2";
            return;
        }
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
        xcb_input_xi_select_events(c, connection_.root(), 1, &mask.head);
        // Once the server has handled the selection, every later press is reported.
        xcbReply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    }

    // times: the times of the presses reported so far.
    const std::vector<InputClock::Time>& times() {
        while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
            if ((event->response_type & 0x7F) != XCB_GE_GENERIC) continue;
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if (generic->extension != opcode_ || generic->event_type != XCB_INPUT_RAW_KEY_PRESS) continue;
            times_.push_back(reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get())->time);
        }
        return times_;
    }

private:
    X11Connection connection_;
    std::uint8_t opcode_ = 0;
    std::vector<InputClock::Time> times_;
};

class X11InputClockTest : public test_support::XTest {};

// The clock's time divides the input the server stamps: a key pressed before it is asked has
// that time or an earlier one, a key pressed after it has answered that time or a later one.
// Shift, which types nothing in the window that has the focus.
TEST_F(X11InputClockTest, KeysPressedBeforeItsTimeAreStampedNoLaterAndThoseAfterNoEarlier) {
    TypedKeys keys(session().display);
    X11InputClock clock(session().display);
    std::optional<InputClock::Time> earlier;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        session().runChecked({"xdotool", "key", "shift"});
        ASSERT_TRUE(test_support::eventually([&] { return keys.times().size() == std::size_t(2 * round + 1); }))
            << "the press before should be reported";
        const auto time = clock.now();
        ASSERT_TRUE(time) << "the server should tell its time";
        session().runChecked({"xdotool", "key", "shift"});
        ASSERT_TRUE(test_support::eventually([&] { return keys.times().size() == std::size_t(2 * round + 2); }))
            << "the press after should be reported";
        const auto before = keys.times()[2 * round];
        const auto after = keys.times()[2 * round + 1];
        EXPECT_TRUE(madeSince(*time, before)) << "pressed at " << before << ", before the time " << *time;
        EXPECT_TRUE(madeSince(after, *time)) << "pressed at " << after << ", after the time " << *time;
        if (earlier) {
            EXPECT_TRUE(madeSince(*time, *earlier)) << "the clock went back from " << *earlier << " to " << *time;
        }
        earlier = time;
    }
}

}  // namespace
}  // namespace platform
