#include "platform/x11/detail/view_on_screen.hpp"

#include "platform/x11/x11_connection.hpp"

#include <vector>

namespace platform::detail {

namespace {

// coverBy: takes from the view what the windows stacked above `window` among its parent's
// children hide, with the window's own origin at (x, y) in the parent. False when a request
// failed.
bool coverBy(xcb_connection_t* c, const xcb_query_tree_reply_t& siblings, xcb_window_t window, int x, int y,
             PaintCoverage& view) {
    const auto* ids = xcb_query_tree_children(&siblings);
    const int count = xcb_query_tree_children_length(&siblings);
    // Children come from the lowest to the highest.
    int above = 0;
    while (above < count && ids[above] != window) ++above;
    if (above == count) return false;
    struct Sibling {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Sibling> requests;
    for (int k = above + 1; k < count; ++k) {
        requests.push_back({xcb_get_window_attributes(c, ids[k]), xcb_get_geometry(c, ids[k])});
    }
    for (const auto& request : requests) {
        const auto attributes = xcbReply(c, request.attributes, xcb_get_window_attributes_reply);
        const auto geometry = xcbReply(c, request.geometry, xcb_get_geometry_reply);
        // A window destroyed meanwhile hides nothing; input-only and unmapped windows never do.
        if (!attributes || !geometry) continue;
        if (attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const int border = geometry->border_width;
        view.painted({geometry->x - x, geometry->y - y, geometry->width + 2 * border, geometry->height + 2 * border});
    }
    return true;
}

}  // namespace

std::vector<PaintCoverage::Rect> partsInView(xcb_connection_t* c, xcb_window_t window) {
    const auto own = xcbReply(c, xcb_get_geometry(c, window), xcb_get_geometry_reply);
    if (!own) return {};
    // `view` holds what is still in view: what is taken from it counts as "painted".
    PaintCoverage view(own->width, own->height);
    // The window's origin in the coordinates of the inside of `current`'s parent, level by level.
    int x = 0, y = 0;
    xcb_window_t current = window;
    for (;;) {
        const auto tree = xcbReply(c, xcb_query_tree(c, current), xcb_query_tree_reply);
        if (!tree) return {};
        if (tree->parent == XCB_WINDOW_NONE) break;
        const auto geometryRequest = xcb_get_geometry(c, current);
        const auto parentGeometryRequest = xcb_get_geometry(c, tree->parent);
        const auto siblingsRequest = xcb_query_tree(c, tree->parent);
        const auto geometry = xcbReply(c, geometryRequest, xcb_get_geometry_reply);
        const auto parentGeometry = xcbReply(c, parentGeometryRequest, xcb_get_geometry_reply);
        const auto siblings = xcbReply(c, siblingsRequest, xcb_query_tree_reply);
        if (!geometry || !parentGeometry || !siblings) return {};
        x += geometry->x + geometry->border_width;
        y += geometry->y + geometry->border_width;
        view.keepWithin({{-x, -y, parentGeometry->width, parentGeometry->height}});
        if (!coverBy(c, *siblings, current, x, y, view)) return {};
        if (view.merged()) return {};
        current = tree->parent;
    }
    return view.unpainted();
}

}  // namespace platform::detail
