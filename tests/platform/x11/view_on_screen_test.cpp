#include "platform/x11/detail/view_on_screen.hpp"

#include "platform/x11/x11_connection.hpp"
#include "tests/support/x11/x_session.hpp"

#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// What the screen shows of a window, read from the server for windows the test places itself:
// every pixel counts, so each case compares the whole set of pixels in view with the one its
// geometry gives.
namespace platform::detail {
namespace {

using Rect = PaintCoverage::Rect;

constexpr int kRoot = -1;

// Made: a window that a case makes. Windows made later lie above the earlier ones of the same
// parent.
struct Made {
    int parent = kRoot;  // the index of an earlier window of the case, or the root
    Rect box;            // its place in its parent's inside, and its size inside its border
    int border = 0;
    bool mapped = true;
    bool round = false;  // shaped as the disc (or ellipse) within its box, its border none
};

struct ViewCase {
    std::string name;
    std::vector<Made> windows;
    int looked = 0;  // the window asked about
    // What the screen shows of it, in its coordinates: seen, less hidden and the disc within
    // hiddenDisc.
    std::vector<Rect> seen;
    std::vector<Rect> hidden = {};
    std::optional<Rect> hiddenDisc = {};
};

// discRows: the ellipse within a box of width × height at the origin, a row at a time, as a
// round window's shape.
std::vector<Rect> discRows(int width, int height) {
    std::vector<Rect> rows;
    const double a = width / 2.0, b = height / 2.0;
    for (int y = 0; y < height; ++y) {
        const double dy = (y + 0.5 - b) / b;
        const double half = a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
        const int left = static_cast<int>(std::lround(a - half));
        const int right = static_cast<int>(std::lround(a + half));
        if (right > left) rows.push_back({left, y, right - left, 1});
    }
    return rows;
}

// Mask: a set of pixels of a window's inside, width × height.
class Mask {
public:
    Mask(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}

    void set(const Rect& rect, bool value) {
        for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, height_); ++y) {
            for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, width_); ++x) {
                pixels_[static_cast<std::size_t>(y * width_ + x)] = value;
            }
        }
    }

    // differences: how many pixels differ from other's, and the first of them.
    std::string differences(const Mask& other) const {
        int count = 0;
        std::ostringstream first;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const auto at = static_cast<std::size_t>(y * width_ + x);
                if (pixels_[at] == other.pixels_[at]) continue;
                if (count++ > 0) continue;
                first << " (the first at " << x << "," << y << ": " << (pixels_[at] ? "in view" : "not in view") << ")";
            }
        }
        if (count == 0) return {};
        return std::to_string(count) + " pixels differ" + first.str();
    }

private:
    int width_, height_;
    std::vector<bool> pixels_;
};

std::string describe(const std::vector<Rect>& rects) {
    std::ostringstream text;
    for (const auto& r : rects) text << " (" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
    return rects.empty() ? " nothing" : text.str();
}

std::vector<ViewCase> viewCases(int screenWidth) {
    return {
        {"with a border, inside a parent with a border, at an offset, with a subwindow of its own",
         {{kRoot, {200, 150, 500, 400}, 5}, {0, {30, 40, 200, 100}, 7}, {1, {10, 10, 50, 50}, 2}},
         1,
         {{0, 0, 200, 100}}},
        // Its inside starts past its own border, at 307,207 in its parent's inside of 400 × 300.
        {"clipped by the inside of its parent",
         {{kRoot, {200, 150, 400, 300}, 5}, {0, {300, 200, 200, 150}, 7}},
         1,
         {{0, 0, 93, 93}}},
        // Its inside starts at 306,306 on the screen; its grandparent's ends at 402,402.
        {"clipped by the inside of its grandparent",
         {{kRoot, {100, 100, 300, 300}, 2}, {0, {200, 200, 300, 300}, 3}, {1, {0, 0, 200, 200}, 1}},
         2,
         {{0, 0, 96, 96}}},
        // Its inside starts 134 pixels before the screen's right edge.
        {"clipped by the right edge of the screen",
         {{kRoot, {screenWidth - 150, 100, 300, 200}, 4}, {0, {10, 10, 250, 150}, 2}},
         1,
         {{0, 0, 134, 150}}},
        // Its inside starts at -57,-37.
        {"clipped by the top left corner of the screen",
         {{kRoot, {-60, -40, 300, 200}, 3}},
         0,
         {{57, 37, 243, 163}}},
        // Its inside lies at 54,54 in its parent's and at 154,154 on the screen. Below it a
        // sibling that hides nothing, above it one among its siblings and one above its parent,
        // both with borders, and an unmapped window that hides nothing either.
        {"under windows with borders, one among its siblings and one above its parent",
         {{kRoot, {100, 100, 600, 400}},
          {0, {0, 0, 600, 400}},
          {0, {50, 50, 400, 300}, 4},
          {0, {300, 250, 100, 100}, 6},
          {kRoot, {120, 120, 80, 60}, 10},
          {kRoot, {0, 0, 800, 600}, 0, false}},
         2,
         {{0, 0, 400, 300}},
         {{246, 196, 112, 112}, {-34, -34, 100, 80}}},
        // Its inside starts at 305,305; the round window's box at 500,400 on the screen.
        {"under a round window: the corners of its box are in view",
         {{kRoot, {300, 300, 400, 300}, 5}, {kRoot, {500, 400, 160, 160}, 0, true, true}},
         0,
         {{0, 0, 400, 300}},
         {},
         Rect{195, 95, 160, 160}},
        {"under an elliptic window wholly over it",
         {{kRoot, {300, 300, 400, 300}}, {kRoot, {350, 380, 240, 120}, 0, true, true}},
         0,
         {{0, 0, 400, 300}},
         {},
         Rect{50, 80, 240, 120}},
        {"mapped inside a parent that isn't",
         {{kRoot, {100, 100, 300, 200}, 0, false}, {0, {10, 10, 100, 100}}},
         1,
         {}},
        {"not mapped", {{kRoot, {100, 100, 300, 200}, 2, false}}, 0, {}},
    };
}

class ViewOnScreenTest : public test_support::XTest {
protected:
    void SetUp() override {
        XTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        x_.emplace(session().display);
        auto* c = x_->get();
        ASSERT_TRUE(x_->hasExtension(&xcb_damage_id));
        ASSERT_TRUE(xcbReply(c, xcb_damage_query_version(c, 1, 1), xcb_damage_query_version_reply));
        ASSERT_TRUE(x_->hasExtension(&xcb_shape_id));
    }

    // make: the windows, shown (or not) as they say by the time it returns; the top-level ones
    // are left alone by the window manager.
    std::vector<xcb_window_t> make(const std::vector<Made>& windows) {
        auto* c = x_->get();
        std::vector<xcb_window_t> made;
        for (const auto& w : windows) {
            const auto id = xcb_generate_id(c);
            const bool topLevel = w.parent == kRoot;
            const std::uint32_t values[] = {0x808080, 0x202020, topLevel ? 1u : 0u};
            const auto parent = topLevel ? x_->root() : made.at(static_cast<std::size_t>(w.parent));
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent,
                              static_cast<std::int16_t>(w.box.x), static_cast<std::int16_t>(w.box.y),
                              static_cast<std::uint16_t>(w.box.width), static_cast<std::uint16_t>(w.box.height),
                              static_cast<std::uint16_t>(w.border), XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            if (w.round) {
                std::vector<xcb_rectangle_t> rows;
                for (const auto& row : discRows(w.box.width, w.box.height)) {
                    rows.push_back({static_cast<std::int16_t>(row.x), static_cast<std::int16_t>(row.y),
                                    static_cast<std::uint16_t>(row.width), 1});
                }
                xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, id, 0, 0,
                                     static_cast<std::uint32_t>(rows.size()), rows.data());
            }
            if (w.mapped) xcb_map_window(c, id);
            made.push_back(id);
        }
        roundTrip();
        return made;
    }

    void destroy(const std::vector<Made>& windows, const std::vector<xcb_window_t>& made) {
        auto* c = x_->get();
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (windows[i].parent == kRoot) xcb_destroy_window(c, made[i]);
        }
        roundTrip();
    }

    void roundTrip() {
        auto* c = x_->get();
        xcbReply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    }

    int screenWidth() {
        auto* c = x_->get();
        const auto root = xcbReply(c, xcb_get_geometry(c, x_->root()), xcb_get_geometry_reply);
        return root ? root->width : 0;
    }

    std::optional<X11Connection> x_;
};

TEST_F(ViewOnScreenTest, TellsExactlyWhatTheScreenShowsOfTheWindow) {
    const int width = screenWidth();
    ASSERT_GT(width, 0);
    for (const auto& c : viewCases(width)) {
        SCOPED_TRACE(c.name);
        const auto made = make(c.windows);
        const auto& looked = c.windows[static_cast<std::size_t>(c.looked)];
        std::vector<XCBPtr<xcb_generic_event_t>> otherEvents;
        const auto parts = partsInView(x_->get(), made[static_cast<std::size_t>(c.looked)], otherEvents);

        Mask got(looked.box.width, looked.box.height);
        for (const auto& part : parts) got.set(part, true);
        Mask want(looked.box.width, looked.box.height);
        for (const auto& rect : c.seen) want.set(rect, true);
        for (const auto& rect : c.hidden) want.set(rect, false);
        if (c.hiddenDisc) {
            for (const auto& row : discRows(c.hiddenDisc->width, c.hiddenDisc->height)) {
                want.set({c.hiddenDisc->x + row.x, c.hiddenDisc->y + row.y, row.width, row.height}, false);
            }
        }
        const auto differences = got.differences(want);
        EXPECT_TRUE(differences.empty()) << differences << "; in view:" << describe(parts);
        destroy(c.windows, made);
    }
}

// The capture reads what is in view in the middle of its own setup: events that come meanwhile
// (the window destroyed, resized) are its to take, every one and in their order, whether handed
// back or left on the connection; the reports that told what is in view are not.
TEST_F(ViewOnScreenTest, EventsThatComeMeanwhileAreNeitherLostNorReordered) {
    auto* c = x_->get();
    const std::vector<Made> windows = {{kRoot, {100, 100, 200, 100}}};
    const auto made = make(windows);
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, made[0], XCB_CW_EVENT_MASK, &structure);
    for (const std::uint32_t x : {110u, 120u, 130u}) xcb_configure_window(c, made[0], XCB_CONFIG_WINDOW_X, &x);
    xcb_flush(c);

    std::vector<XCBPtr<xcb_generic_event_t>> events;
    const auto parts = partsInView(c, made[0], events);
    EXPECT_FALSE(parts.empty());
    roundTrip();
    while (XCBPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) events.push_back(std::move(event));

    const auto damageNotify = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    std::vector<int> moves;
    for (const auto& event : events) {
        const auto type = event->response_type & 0x7F;
        EXPECT_NE(type, damageNotify) << "a report of what is in view reached the caller";
        if (type != XCB_CONFIGURE_NOTIFY) continue;
        moves.push_back(reinterpret_cast<const xcb_configure_notify_event_t*>(event.get())->x);
    }
    EXPECT_EQ(moves, (std::vector<int>{110, 120, 130}));
    destroy(windows, made);
}

}  // namespace
}  // namespace platform::detail
