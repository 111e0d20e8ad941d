/*
 * askToRedraw asks a window and its shown subwindows to redraw by sending them synthetic Expose
 * events, and reads its bounding shape on the way. The sequence number of its first request
 * becomes firstRequest, so drawing reported from that request on comes after it. Replies are
 * gathered a tree level at a time: each level's requests are all sent before any reply is read,
 * which costs a round trip per level rather than per window. kMostWindows caps how many subwindows
 * are visited.
 */
#include "platform/x11/detail/redraw_request.hpp"

#include "platform/x11/x11_connection.hpp"

#include <xcb/shape.h>

#include <array>
#include <cstring>
#include <vector>

namespace platform::detail {

namespace {

using Rect = PaintCoverage::Rect;

bool drawsItself(const xcb_get_window_attributes_reply_t& attributes) {
    // all_event_masks joins the masks of every client, so this is false when no client listens for
    // exposures on the window.
    return (attributes.all_event_masks & XCB_EVENT_MASK_EXPOSURE) != 0;
}

void sendExpose(xcb_connection_t* c, xcb_window_t window, int width, int height) {
    // The event is zeroed, so it covers the whole window from 0,0 with a count of 0, the last of
    // its run.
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
    // Without the shape extension ask.shape stays empty, which the caller reads as a window
    // without a bounding shape.
    const auto* shapeExtension = xcb_get_extension_data(c, &xcb_shape_id);
    const bool shaped = shapeExtension != nullptr && shapeExtension->present != 0;

    const auto attributesRequest = xcb_get_window_attributes(c, window);
    ask.firstRequest = attributesRequest.sequence;
    // These requests are all sent before any reply is awaited, so they share one round trip.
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
        // bounding_shaped of 0 means no bounding shape is set, so the rectangles are ignored and
        // the shape stays empty.
        if (extents && shape && extents->bounding_shaped != 0) {
            const auto* first = xcb_shape_get_rectangles_rectangles(shape.get());
            const int count = xcb_shape_get_rectangles_rectangles_length(shape.get());
            for (int i = 0; i < count; ++i) ask.shape.push_back({first[i].x, first[i].y, first[i].width, first[i].height});
        }
    }
    // A window that can't be read gets no Expose, and its subwindows aren't visited.
    if (!attributes || !geometry) return ask;
    if (drawsItself(*attributes)) sendExpose(c, window, geometry->width, geometry->height);

    // A window's Expose covers none of its subwindows (xterm draws in one, older toolkits in
    // many): each gets its own, a level of the tree at a time. Only the shown windows' children
    // can show anything.
    std::vector<xcb_window_t> level{window};
    // seen counts the window itself, so at most kMostWindows − 1 subwindows are queued.
    std::size_t seen = 1;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        trees.reserve(level.size());
        for (const auto shown : level) trees.push_back(xcb_query_tree(c, shown));
        struct Child {
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
        };
        std::vector<Child> children;
        for (const auto& tree : trees) {
            const auto reply = xcbReply(c, tree, xcb_query_tree_reply);
            if (!reply) continue;
            const auto* ids = xcb_query_tree_children(reply.get());
            const int count = xcb_query_tree_children_length(reply.get());
            // Once the cap is reached, no more children are queued and the walk ends with the
            // level after.
            for (int k = 0; k < count && seen < kMostWindows; ++k, ++seen) {
                children.push_back({ids[k], xcb_get_window_attributes(c, ids[k]), xcb_get_geometry(c, ids[k])});
            }
        }
        std::vector<xcb_window_t> next;
        for (const auto& child : children) {
            const auto childAttributes = xcbReply(c, child.attributes, xcb_get_window_attributes_reply);
            const auto childGeometry = xcbReply(c, child.geometry, xcb_get_geometry_reply);
            // Input-only windows show nothing at all.
            if (!childAttributes || !childGeometry || childAttributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
                childAttributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                // A skipped child's subwindows are skipped too, since it doesn't join the next
                // level.
                continue;
            }
            if (drawsItself(*childAttributes)) sendExpose(c, child.window, childGeometry->width, childGeometry->height);
            next.push_back(child.window);
        }
        // The walk stops at the first level without a shown child.
        level = std::move(next);
    }
    return ask;
}

}  // namespace platform::detail
