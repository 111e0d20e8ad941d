#include "platform/x11/x11_window_grabber.hpp"

#include "platform/capture_error.hpp"
#include "platform/x11/detail/paint_coverage.hpp"
#include "platform/x11/detail/xcb_error.hpp"
#include "platform/x11/x11_connection.hpp"

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr std::uint32_t kAllPlanes = 0xFFFFFFFF;
constexpr std::uint32_t kOpaqueAlpha = 0xFF000000;
// A window with more subwindows than this has the rest left unexposed.
constexpr std::size_t kMostExposedWindows = 256;

bool versionAtLeast(unsigned major, unsigned minor, unsigned wantMajor, unsigned wantMinor) {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

// makeOpaque: alpha 255 in every pixel, a word at a time so that the compiler can do many at
// once.
void makeOpaque(std::uint8_t* pixels, std::size_t pixelCount) {
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, pixels + i * 4, 4);
        value |= kOpaqueAlpha;
        std::memcpy(pixels + i * 4, &value, 4);
    }
}

// copyPixels: the image out of the server's buffer, alpha set to opaque unless the window
// carries its own. The vector is made from the bytes themselves: filling it with zeros first
// would cost as much as the copy.
std::vector<std::uint8_t> copyPixels(const std::uint8_t* source, std::size_t pixelCount,
                                     bool hasAlpha) {
    std::vector<std::uint8_t> pixels(source, source + pixelCount * 4);
    if (!hasAlpha) makeOpaque(pixels.data(), pixelCount);
    return pixels;
}

using Rect = detail::PaintCoverage::Rect;

// rectangles: those of a shape, moved by (x, y).
std::vector<Rect> rectangles(const xcb_shape_get_rectangles_reply_t& reply, int x, int y) {
    std::vector<Rect> moved;
    const auto* first = xcb_shape_get_rectangles_rectangles(&reply);
    const int count = xcb_shape_get_rectangles_rectangles_length(&reply);
    moved.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) moved.push_back({x + first[i].x, y + first[i].y, first[i].width, first[i].height});
    return moved;
}

// addBorder: a window's border: what its outside (the bounding shape) holds beyond its inside
// (the clip shape). Nothing when that can't be told exactly.
void addBorder(X11WindowGrabber::Exposure& exposure, const std::vector<Rect>& outside,
               const std::vector<Rect>& inside) {
    detail::PaintCoverage border(outside);
    for (const auto& rect : inside) border.painted(rect);
    if (border.merged()) return;
    for (const auto& piece : border.unpainted()) {
        exposure.borders.push_back({piece.x, piece.y, piece.width, piece.height});
    }
}

}  // namespace

X11WindowGrabber::X11WindowGrabber(xcb_connection_t* connection, xcb_window_t window, bool expose)
    : connection_(connection), window_(window) {
    const auto* composite = xcb_get_extension_data(connection_, &xcb_composite_id);
    if (composite == nullptr || composite->present == 0) {
        throw std::system_error(CaptureError::extensionMissing);
    }
    const auto version = xcbReply(connection_, xcb_composite_query_version(connection_, 0, 4),
                                  xcb_composite_query_version_reply);
    if (!version || !versionAtLeast(version->major_version, version->minor_version, 0, 2)) {
        throw std::system_error(CaptureError::extensionMissing);
    }
    const auto* setup = xcb_get_setup(connection_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        throw std::system_error(CaptureError::captureFailed);
    }

    const auto error = detail::checkRequest(
        connection_, xcb_composite_redirect_window_checked(connection_, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (error) throw std::system_error(detail::captureErrorOf(*error));
    if (expose) exposeWindow();

    const auto* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (shm != nullptr && shm->present != 0) {
        const auto shmVersion = xcbReply(connection_, xcb_shm_query_version(connection_),
                                         xcb_shm_query_version_reply);
        // Segments are passed as file descriptors, which needs MIT-SHM 1.2.
        sharedMemory_ = shmVersion && versionAtLeast(shmVersion->major_version,
                                                     shmVersion->minor_version, 1, 2);
    }
    xcb_flush(connection_);
}

X11WindowGrabber::~X11WindowGrabber() {
    detachSegment();
    xcb_composite_unredirect_window(connection_, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(connection_);
}

X11WindowGrabber::Exposure X11WindowGrabber::exposeWindow() {
    // A window's Expose covers none of its subwindows (xterm draws in one, older toolkits in
    // many): each gets its own, a level of the tree at a time. Errors (an input-only window, one
    // destroyed meanwhile) come as events, which the owner of the connection passes over.
    struct Shown {
        xcb_window_t window;
        int x, y;  // its origin, inside its border, in the window's coordinates
    };
    Exposure exposure;
    // A shaped window's border follows its shape (the rounded buttons of some toolkits).
    const auto* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    const bool shaped = shape != nullptr && shape->present != 0;
    std::vector<Shown> level{{window_, 0, 0}};
    std::size_t exposed = 0;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        trees.reserve(level.size());
        for (const auto& shown : level) {
            exposure.sequence = xcb_clear_area(connection_, 1, shown.window, 0, 0, 0, 0).sequence;
            ++exposed;
            trees.push_back(xcb_query_tree(connection_, shown.window));
        }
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
            const auto reply = xcbReply(connection_, trees[i], xcb_query_tree_reply);
            if (!reply) continue;
            const auto* ids = xcb_query_tree_children(reply.get());
            const int count = xcb_query_tree_children_length(reply.get());
            for (int k = 0; k < count && exposed + children.size() < kMostExposedWindows; ++k) {
                Child child{&level[i], ids[k], xcb_get_window_attributes(connection_, ids[k]),
                            xcb_get_geometry(connection_, ids[k])};
                if (shaped) {
                    child.extents = xcb_shape_query_extents(connection_, ids[k]);
                    child.bounding = xcb_shape_get_rectangles(connection_, ids[k], XCB_SHAPE_SK_BOUNDING);
                    child.clip = xcb_shape_get_rectangles(connection_, ids[k], XCB_SHAPE_SK_CLIP);
                }
                children.push_back(child);
            }
        }
        std::vector<Shown> next;
        for (const auto& child : children) {
            const auto attributes = xcbReply(connection_, child.attributes, xcb_get_window_attributes_reply);
            const auto geometry = xcbReply(connection_, child.geometry, xcb_get_geometry_reply);
            XCBPtr<xcb_shape_query_extents_reply_t> extents;
            XCBPtr<xcb_shape_get_rectangles_reply_t> bounding, clip;
            if (shaped) {
                extents = xcbReply(connection_, child.extents, xcb_shape_query_extents_reply);
                bounding = xcbReply(connection_, child.bounding, xcb_shape_get_rectangles_reply);
                clip = xcbReply(connection_, child.clip, xcb_shape_get_rectangles_reply);
            }
            // Unmapped and input-only windows show nothing of their own.
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                continue;
            }
            const int border = geometry->border_width;
            const int x = child.parent->x + geometry->x + border;
            const int y = child.parent->y + geometry->y + border;
            const int width = geometry->width;
            const int height = geometry->height;
            // The shapes of a window that has none, as the server reports them, leave out a
            // border's width on the right and at the bottom: those come from the geometry.
            std::vector<Rect> outside{{x - border, y - border, width + 2 * border, height + 2 * border}};
            std::vector<Rect> inside{{x, y, width, height}};
            bool known = !shaped;
            if (extents && bounding && clip) {
                if (extents->bounding_shaped != 0) outside = rectangles(*bounding, x, y);
                if (extents->clip_shaped != 0) inside = rectangles(*clip, x, y);
                known = true;
            }
            if (known) addBorder(exposure, outside, inside);
            next.push_back({child.window, x, y});
        }
        level = std::move(next);
    }
    return exposure;
}

bool X11WindowGrabber::has32BitPixels(int depth) const {
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); it.rem > 0;
         xcb_format_next(&it)) {
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    }
    return false;
}

bool X11WindowGrabber::attachSegment(std::size_t size) {
    if (mapped_ != nullptr && mappedSize_ >= size) return true;
    detachSegment();
    const int fd = memfd_create("vantor-capture", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* mapped = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (mapped == MAP_FAILED) {
        close(fd);
        return false;
    }
    const auto segment = xcb_generate_id(connection_);
    // xcb sends the descriptor and closes it; the mapping stays valid without it.
    // Whatever the server's reason, the capture falls back to copying through the socket.
    if (detail::checkRequest(connection_, xcb_shm_attach_fd_checked(connection_, segment, fd, 0))) {
        munmap(mapped, size);
        return false;
    }
    segment_ = segment;
    mapped_ = mapped;
    mappedSize_ = size;
    return true;
}

void X11WindowGrabber::detachSegment() {
    if (mapped_ == nullptr) return;
    xcb_shm_detach(connection_, segment_);
    munmap(mapped_, mappedSize_);
    mapped_ = nullptr;
    mappedSize_ = 0;
}

std::optional<std::vector<std::uint8_t>> X11WindowGrabber::grab(int borderWidth, int width,
                                                                int height, int depth) {
    if (width <= 0 || height <= 0 || !has32BitPixels(depth)) return std::nullopt;
    const auto pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto size = pixelCount * 4;
    const auto x = static_cast<std::int16_t>(borderWidth);
    const auto y = static_cast<std::int16_t>(borderWidth);
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    const bool hasAlpha = depth == 32;

    const auto pixmap = xcb_generate_id(connection_);
    xcb_composite_name_window_pixmap(connection_, window_, pixmap);
    std::optional<std::vector<std::uint8_t>> pixels;
    if (sharedMemory_ && attachSegment(size)) {
        const auto reply = xcbReply(connection_,
                                    xcb_shm_get_image(connection_, pixmap, x, y, w, h, kAllPlanes,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                    xcb_shm_get_image_reply);
        if (reply && reply->size >= size) {
            pixels = copyPixels(static_cast<const std::uint8_t*>(mapped_), pixelCount, hasAlpha);
        }
    } else {
        const auto reply = xcbReply(connection_,
                                    xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap,
                                                  x, y, w, h, kAllPlanes),
                                    xcb_get_image_reply);
        if (reply && static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) >= size) {
            pixels = copyPixels(xcb_get_image_data(reply.get()), pixelCount, hasAlpha);
        }
    }
    xcb_free_pixmap(connection_, pixmap);
    return pixels;
}

}  // namespace platform
