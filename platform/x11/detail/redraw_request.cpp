#include "platform/x11/detail/redraw_request.hpp"

#include "platform/x11/x11_connection.hpp"

#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform::detail {

namespace {

using Rect = FirstImageRule::Rect;

// rectangles: those of a shape, moved by (x, y).
std::vector<Rect> rectangles(const xcb_shape_get_rectangles_reply_t& reply, int x, int y) {
    std::vector<Rect> moved;
    const auto* first = xcb_shape_get_rectangles_rectangles(&reply);
    const int count = xcb_shape_get_rectangles_rectangles_length(&reply);
    moved.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) moved.push_back({x + first[i].x, y + first[i].y, first[i].width, first[i].height});
    return moved;
}

// within: the pixels of pieces that lie within area (rectangles that don't overlap).
std::vector<Rect> within(const std::vector<Rect>& pieces, const std::vector<Rect>& area) {
    PaintCoverage kept(pieces);
    kept.keepWithin(area);
    return kept.unpainted();
}

// borderOf: what outside (the bounding shape) holds beyond inside (the clip shape). Nothing when
// that can't be told exactly.
std::vector<Rect> borderOf(const std::vector<Rect>& outside, const std::vector<Rect>& inside) {
    PaintCoverage border(outside);
    for (const auto& rect : inside) border.painted(rect);
    if (border.merged()) return {};
    return border.unpainted();
}

bool drawsItself(const xcb_get_window_attributes_reply_t& attributes) {
    return (attributes.all_event_masks & XCB_EVENT_MASK_EXPOSURE) != 0;
}

void sendExpose(xcb_connection_t* c, xcb_window_t window, int width, int height) {
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = window;
    expose.width = static_cast<std::uint16_t>(width);
    expose.height = static_cast<std::uint16_t>(height);
    // The request carries 32 bytes, more than the event's own structure holds.
    std::array<char, 32> event{};
    std::memcpy(event.data(), &expose, sizeof expose);
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_EXPOSURE, event.data());
}

}  // namespace

RedrawAsk askToRedraw(xcb_connection_t* c, xcb_window_t window) {
    RedrawAsk ask;
    auto& layout = ask.layout;
    const auto* shapeExtension = xcb_get_extension_data(c, &xcb_shape_id);
    const bool shaped = shapeExtension != nullptr && shapeExtension->present != 0;

    const auto attributesRequest = xcb_get_window_attributes(c, window);
    const auto geometryRequest = xcb_get_geometry(c, window);
    xcb_shape_query_extents_cookie_t extentsRequest{};
    xcb_shape_get_rectangles_cookie_t shapeRequest{};
    if (shaped) {
        extentsRequest = xcb_shape_query_extents(c, window);
        shapeRequest = xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING);
    }
    const auto attributes = xcbReply(c, attributesRequest, xcb_get_window_attributes_reply);
    const auto geometry = xcbReply(c, geometryRequest, xcb_get_geometry_reply);
    if (shaped) {
        const auto extents = xcbReply(c, extentsRequest, xcb_shape_query_extents_reply);
        const auto shape = xcbReply(c, shapeRequest, xcb_shape_get_rectangles_reply);
        if (extents && shape && extents->bounding_shaped != 0) layout.shape = rectangles(*shape, 0, 0);
    }
    if (!attributes || !geometry) return ask;
    layout.width = geometry->width;
    layout.height = geometry->height;
    // The parts as found, a level at a time, each with its children's places in `found`.
    struct Found {
        FirstImageRule::Part part;
        RedrawAsk::PartWindow window;
        std::vector<std::size_t> children;
    };
    std::vector<Found> found;
    found.push_back({{.inside = {{0, 0, layout.width, layout.height}}, .drawsItself = drawsItself(*attributes)},
                     {window, 0, 0},
                     {}});
    if (found.front().part.drawsItself) sendExpose(c, window, layout.width, layout.height);

    // A window's Expose covers none of its subwindows (xterm draws in one, older toolkits in
    // many): each gets its own, a level of the tree at a time.
    struct Shown {
        xcb_window_t window;
        Rect inside;  // inside its border, in the window's coordinates
        std::size_t found;
    };
    std::vector<Shown> level{{window, {0, 0, layout.width, layout.height}, 0}};
    std::size_t seen = 1;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        trees.reserve(level.size());
        for (const auto& shown : level) trees.push_back(xcb_query_tree(c, shown.window));
        struct Child {
            const Shown* parent;
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_shape_query_extents_cookie_t extents{};
            xcb_shape_get_rectangles_cookie_t bounding{};
            xcb_shape_get_rectangles_cookie_t clip{};
        };
        std::vector<Child> children;
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const auto reply = xcbReply(c, trees[i], xcb_query_tree_reply);
            if (!reply) continue;
            const auto* ids = xcb_query_tree_children(reply.get());
            const int count = xcb_query_tree_children_length(reply.get());
            // Children come from the lowest to the highest, the order the server paints them in.
            for (int k = 0; k < count && seen < kMostWindows; ++k, ++seen) {
                Child child{&level[i], ids[k], xcb_get_window_attributes(c, ids[k]), xcb_get_geometry(c, ids[k])};
                if (shaped) {
                    child.extents = xcb_shape_query_extents(c, ids[k]);
                    child.bounding = xcb_shape_get_rectangles(c, ids[k], XCB_SHAPE_SK_BOUNDING);
                    child.clip = xcb_shape_get_rectangles(c, ids[k], XCB_SHAPE_SK_CLIP);
                }
                children.push_back(child);
            }
        }
        std::vector<Shown> next;
        for (const auto& child : children) {
            const auto childAttributes = xcbReply(c, child.attributes, xcb_get_window_attributes_reply);
            const auto childGeometry = xcbReply(c, child.geometry, xcb_get_geometry_reply);
            XCBPtr<xcb_shape_query_extents_reply_t> extents;
            XCBPtr<xcb_shape_get_rectangles_reply_t> bounding, clip;
            if (shaped) {
                extents = xcbReply(c, child.extents, xcb_shape_query_extents_reply);
                bounding = xcbReply(c, child.bounding, xcb_shape_get_rectangles_reply);
                clip = xcbReply(c, child.clip, xcb_shape_get_rectangles_reply);
            }
            // Input-only windows show nothing at all.
            if (!childAttributes || !childGeometry || childAttributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                continue;
            }
            const int border = childGeometry->border_width;
            const int x = child.parent->inside.x + childGeometry->x + border;
            const int y = child.parent->inside.y + childGeometry->y + border;
            const int width = childGeometry->width;
            const int height = childGeometry->height;
            // The shapes of a window that has none, as the server reports them, leave out a
            // border's width on the right and at the bottom: those come from the geometry.
            std::vector<Rect> outside{{x - border, y - border, width + 2 * border, height + 2 * border}};
            std::vector<Rect> inside{{x, y, width, height}};
            if (extents && bounding && clip) {
                if (extents->bounding_shaped != 0) outside = rectangles(*bounding, x, y);
                if (extents->clip_shaped != 0) inside = rectangles(*clip, x, y);
            }
            inside = within(inside, outside);
            FirstImageRule::Part part{.inside = within(inside, {child.parent->inside}),
                                      .border = within(borderOf(outside, inside), {child.parent->inside}),
                                      .viewable = childAttributes->map_state == XCB_MAP_STATE_VIEWABLE,
                                      .drawsItself = drawsItself(*childAttributes)};
            found[child.parent->found].children.push_back(found.size());
            // Only the shown windows' children can show anything.
            if (part.viewable) {
                if (part.drawsItself) sendExpose(c, child.window, width, height);
                next.push_back({child.window, {x, y, width, height}, found.size()});
            }
            found.push_back({std::move(part), {child.window, x, y}, {}});
        }
        level = std::move(next);
    }

    // The server paints a window, then each of its children with all of theirs, the lowest first.
    std::vector<std::size_t> order{0};
    while (!order.empty()) {
        auto& next = found[order.back()];
        order.pop_back();
        layout.parts.push_back(std::move(next.part));
        ask.windows.push_back(next.window);
        order.insert(order.end(), next.children.rbegin(), next.children.rend());
    }
    return ask;
}

void clearAreas(xcb_connection_t* c, const std::vector<RedrawAsk::PartWindow>& windows,
                const std::vector<FirstImageRule::Clear>& clears) {
    for (const auto& clear : clears) {
        if (clear.part >= windows.size()) continue;
        const auto& part = windows[clear.part];
        const auto& area = clear.area;
        // A width or height of 0 would clear to the window's edge.
        if (area.width <= 0 || area.height <= 0) continue;
        xcb_clear_area(c, 0, part.window, static_cast<std::int16_t>(area.x - part.x),
                       static_cast<std::int16_t>(area.y - part.y), static_cast<std::uint16_t>(area.width),
                       static_cast<std::uint16_t>(area.height));
    }
}

}  // namespace platform::detail
