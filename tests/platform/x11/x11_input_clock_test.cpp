#include "platform/x11/x11_input_clock.hpp"

#include "tests/support/x11/shown_windows.hpp"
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

class X11InputClockTest : public test_support::XTest {
protected:
    // answerTo: the clock's answer to ask, once it has come.
    static std::optional<InputClock::Time> answerTo(X11InputClock& clock, InputClock::Ask ask) {
        std::optional<InputClock::Time> answer;
        test_support::eventually([&] { return (answer = clock.focusSince(ask)).has_value(); });
        return answer;
    }

    // pressShift: Shift pressed, which types nothing in the window that has the focus; returns
    // the time the server stamped on it.
    std::optional<InputClock::Time> pressShift(TypedKeys& keys) {
        const auto before = keys.times().size();
        session().runChecked({"xdotool", "key", "shift"});
        if (!test_support::eventually([&] { return keys.times().size() > before; })) return std::nullopt;
        return keys.times()[before];
    }
};

// An ask about a window the clock doesn't see get the focus is answered with the time the server
// took it: a key pressed before the ask has that time or an earlier one, a key pressed after the
// answer has that time or a later one. Asks answered late, each after the next was asked, are
// each answered with their own time, never an earlier ask's.
TEST_F(X11InputClockTest, EachAskIsAnsweredWithTheTimeTheServerTookIt) {
    TypedKeys keys(session().display);
    X11InputClock clock(session().display);
    const X11Connection x(session().display);
    const auto root = static_cast<WindowID>(x.root());
    std::optional<InputClock::Time> earlier;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto before = pressShift(keys);
        ASSERT_TRUE(before) << "the press before should be reported";
        const auto first = clock.askFocus(root);
        ASSERT_TRUE(first) << "the clock should be asked";
        // The first answer is left unread while a key is pressed and the second ask made.
        const auto between = pressShift(keys);
        ASSERT_TRUE(between) << "the press between should be reported";
        const auto second = clock.askFocus(root);
        ASSERT_TRUE(second);
        const auto firstTime = answerTo(clock, *first);
        const auto secondTime = answerTo(clock, *second);
        ASSERT_TRUE(firstTime && secondTime) << "the server should tell its time";
        const auto after = pressShift(keys);
        ASSERT_TRUE(after) << "the press after should be reported";
        EXPECT_TRUE(madeSince(*firstTime, *before)) << "pressed at " << *before << ", before the time " << *firstTime;
        EXPECT_TRUE(madeSince(*between, *firstTime)) << "pressed at " << *between << ", after the time " << *firstTime;
        EXPECT_TRUE(madeSince(*secondTime, *between))
            << "pressed at " << *between << ", before the second ask's time " << *secondTime;
        EXPECT_TRUE(madeSince(*after, *secondTime)) << "pressed at " << *after << ", after the time " << *secondTime;
        if (earlier) {
            EXPECT_TRUE(madeSince(*firstTime, *earlier)) << "the clock went back from " << *earlier << " to " << *firstTime;
        }
        earlier = secondTime;
    }
}

// Asked about a watched window once it has the focus, however late, the clock answers with the
// time the focus came, not with the time it was asked: a key pressed after the focus came and
// before the ask was made is stamped no earlier than the answer.
TEST_F(X11InputClockTest, AWatchedWindowIsAnsweredWithTheTimeItGotTheFocus) {
    TypedKeys keys(session().display);
    X11InputClock clock(session().display);
    const X11Connection x(session().display);
    test_support::TestWindow other(session(), {.title = "Elsewhere", .bounds = {50, 50, 200, 150}});
    test_support::TestWindow watched(session(), {.title = "Watched", .bounds = {300, 50, 200, 150}});
    clock.watchFocus(watched.id());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        session().runChecked({"xdotool", "windowactivate", "--sync", other.idText()});
        const auto before = pressShift(keys);
        ASSERT_TRUE(before);
        session().runChecked({"xdotool", "windowactivate", "--sync", watched.idText()});
        ASSERT_TRUE(test_support::eventually(
            [&] { return test_support::focusedWindow(x.get()) == xcb_window_t(watched.id()); }));
        const auto afterFocus = pressShift(keys);
        ASSERT_TRUE(afterFocus);
        const auto ask = clock.askFocus(watched.id());
        ASSERT_TRUE(ask);
        const auto since = answerTo(clock, *ask);
        ASSERT_TRUE(since) << "the server should tell its time";
        EXPECT_TRUE(madeSince(*since, *before)) << "pressed at " << *before << ", before the focus came at " << *since;
        EXPECT_TRUE(madeSince(*afterFocus, *since))
            << "pressed at " << *afterFocus << " with the window focused, before the answer " << *since;
    }
}

// A clock that can't reach the server is made all the same, and never asked: the program starts,
// and its guard judges the input by when it reads it.
TEST_F(X11InputClockTest, AClockThatCantReachTheServerIsNeverAsked) {
    X11InputClock clock(":4747");
    clock.watchFocus(1);
    EXPECT_FALSE(clock.askFocus(1));
    EXPECT_FALSE(clock.focusSince(1));
}

}  // namespace
}  // namespace platform
