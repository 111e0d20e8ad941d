// vantor_test_window: a window of one known colour at a known place, for the desktop tests.
//
//   vantor_test_window [--title T] [--geometry WxH+X+Y] [--color RRGGBB] [--typed-color RRGGBB]
//                      [--opacity 0xAAAAAAAA] [--type normal|dialog|utility|dock|desktop]
//                      [--above] [--undecorated] [--override-redirect]
//                      [--background-none] [--paint-delay MIN-MAX | --no-paint | --paint-once]
//                      [--subwindow RRGGBB] [--subwindows N] [--background RRGGBB] [--depth32]
//                      [--shaped] [--paint-every MS] [--answer-in-two MS | --stop-mid-answer]
//                      [--first-strip PX] [--draws-labels] [--hangs-after-first-paint]
//                      [--other-connection-subwindow RRGGBB [--other-connection-every MS]]
//
// Once the window is shown and painted it prints its id ("0x…") on a line of its own. Every key
// pressed in it switches its colour between --color and --typed-color and paints it again. It
// ends when its standard input closes or the X server goes away.
//
// Like the windows of most toolkits, a window with --background-none has no background for the
// X server to paint: where nothing is painted it keeps whatever was on the screen there. With
// --paint-delay it paints MIN to MAX milliseconds (at random) after an Expose, as a busy program
// does; with --no-paint it never paints at all (and prints its id once it is first exposed);
// with --paint-once it paints in answer to its first Expose only.
// --subwindow adds a subwindow of that colour in its top left quarter, as older toolkits make
// their buttons: the server paints its background and its border (kBorderColour, kBorderWidth
// pixels wide), and its shape cuts a notch out of its bottom right corner.
// --subwindows N adds N small subwindows of kTileColour in rows, which no one draws: the server
// paints their background.
// --background gives the window a background of its own that the server paints, whatever colour
// it paints itself. --depth32 makes it a window of 32 bits per pixel with an alpha channel, its
// background transparent unless --background gives one, as translucent programs make them.
// --shaped gives it the shape of an ellipse, and it draws only inside it.
// --paint-every MS makes it hear no exposures at all: it paints every MS milliseconds on its own
// schedule, as some animations and custom-drawn programs do.
// --answer-in-two MS makes it answer every Expose after its first full paint in two pieces, as
// a busy or loading program does: it draws its left half, is busy for MS milliseconds (hearing
// nothing), then draws its right half. With --stop-mid-answer it stops itself (SIGSTOP) between
// the two pieces instead, as a program that hangs half way through its answer; continued, it
// draws the right half. Both are meant with --background, so that what the server paints
// differs from what the window draws. With --paint-delay too, the late answer comes in the two
// pieces. --first-strip PX makes the first piece a strip PX pixels tall across its top and the
// second the rest below it.
// --draws-labels makes it draw only a few small labels in its colour, in its top left corner,
// leaving the rest to the background the server paints, as most Xaw programs do; meant with
// --background.
// --hangs-after-first-paint makes it stop handling its events once it has painted itself, as a
// program whose user interface thread hangs; its second connection (below) goes on drawing.
// --other-connection-subwindow adds a subwindow in its middle, made by a second connection of
// the program that hears no exposures, with a black background (kOtherConnectionBackground),
// as players show their video: that connection draws it in the colour once, after the window's
// first paint, and with --other-connection-every MS again every MS milliseconds.
// A line "minimize-after-paint" on its standard input makes it ask to be minimized right after
// its next paint, as a user's click just then would; it answers "armed" on a line of its own.

#include <xcb/xcb.h>
#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string title = "Vantor Test Window";
    int x = 100, y = 100, width = 400, height = 300;
    std::uint32_t color = 0x3366CC;
    std::uint32_t typedColor = 0xCC6633;
    std::string opacity;
    std::string type;
    bool above = false;
    bool undecorated = false;
    bool overrideRedirect = false;
    bool backgroundNone = false;
    int paintDelayMin = 0, paintDelayMax = 0;
    bool paints = true;
    bool paintsOnce = false;
    std::optional<std::uint32_t> subwindow;
    int subwindows = 0;
    std::optional<std::uint32_t> background;
    bool depth32 = false;
    bool shaped = false;
    int paintEveryMs = 0;
    int answerInTwoMs = 0;
    bool stopsMidAnswer = false;
    int firstStrip = 0;
    bool drawsLabels = false;
    bool hangsAfterFirstPaint = false;
    std::optional<std::uint32_t> otherConnectionSubwindow;
    int otherConnectionEveryMs = 0;
};

constexpr std::uint32_t kBorderColour = 0x000080;
constexpr std::uint32_t kTileColour = 0x8040C0;
constexpr int kTileSize = 12;
constexpr int kBorderWidth = 3;
constexpr std::uint32_t kOtherConnectionBackground = 0x000000;

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "vantor_test_window: %s\n", problem);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("an option lacks its value");
            return argv[++i];
        };
        if (arg == "--title") {
            options.title = value();
        } else if (arg == "--geometry") {
            if (std::sscanf(value(), "%dx%d+%d+%d", &options.width, &options.height, &options.x,
                            &options.y) != 4) {
                usage("--geometry takes WxH+X+Y");
            }
        } else if (arg == "--color") {
            options.color = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 16));
        } else if (arg == "--typed-color") {
            options.typedColor = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 16));
        } else if (arg == "--opacity") {
            options.opacity = value();
        } else if (arg == "--type") {
            options.type = value();
        } else if (arg == "--above") {
            options.above = true;
        } else if (arg == "--undecorated") {
            options.undecorated = true;
        } else if (arg == "--override-redirect") {
            options.overrideRedirect = true;
        } else if (arg == "--background-none") {
            options.backgroundNone = true;
        } else if (arg == "--paint-delay") {
            if (std::sscanf(value(), "%d-%d", &options.paintDelayMin, &options.paintDelayMax) != 2 ||
                options.paintDelayMin < 0 || options.paintDelayMax < options.paintDelayMin) {
                usage("--paint-delay takes MIN-MAX in milliseconds");
            }
        } else if (arg == "--no-paint") {
            options.paints = false;
        } else if (arg == "--paint-once") {
            options.paintsOnce = true;
        } else if (arg == "--subwindow") {
            options.subwindow = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 16));
        } else if (arg == "--subwindows") {
            options.subwindows = std::atoi(value());
        } else if (arg == "--background") {
            options.background = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 16));
        } else if (arg == "--depth32") {
            options.depth32 = true;
        } else if (arg == "--shaped") {
            options.shaped = true;
        } else if (arg == "--paint-every") {
            options.paintEveryMs = std::atoi(value());
            if (options.paintEveryMs <= 0) usage("--paint-every takes a number of milliseconds");
        } else if (arg == "--answer-in-two") {
            options.answerInTwoMs = std::atoi(value());
            if (options.answerInTwoMs <= 0) usage("--answer-in-two takes a number of milliseconds");
        } else if (arg == "--stop-mid-answer") {
            options.stopsMidAnswer = true;
        } else if (arg == "--first-strip") {
            options.firstStrip = std::atoi(value());
            if (options.firstStrip <= 0) usage("--first-strip takes a number of pixels");
        } else if (arg == "--draws-labels") {
            options.drawsLabels = true;
        } else if (arg == "--hangs-after-first-paint") {
            options.hangsAfterFirstPaint = true;
        } else if (arg == "--other-connection-subwindow") {
            options.otherConnectionSubwindow = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 16));
        } else if (arg == "--other-connection-every") {
            options.otherConnectionEveryMs = std::atoi(value());
            if (options.otherConnectionEveryMs <= 0) usage("--other-connection-every takes a number of milliseconds");
        } else {
            usage("unknown option");
        }
    }
    return options;
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

void setCardinals(xcb_connection_t* c, xcb_window_t w, std::string_view name, xcb_atom_t type,
                  const std::vector<std::uint32_t>& values) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, name), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
}

void describe(xcb_connection_t* c, xcb_window_t w, const Options& o) {
    xcb_icccm_set_wm_name(c, w, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(o.title.size()),
                          o.title.c_str());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"),
                        8, static_cast<std::uint32_t>(o.title.size()), o.title.c_str());
    static constexpr char kClass[] = "vantor_test_window\0VantorTestWindow";
    xcb_icccm_set_wm_class(c, w, sizeof kClass, kClass);
    setCardinals(c, w, "_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(getpid())});

    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, o.x, o.y);
    xcb_icccm_size_hints_set_size(&hints, 1, o.width, o.height);
    xcb_icccm_set_wm_normal_hints(c, w, &hints);

    if (!o.opacity.empty()) {
        setCardinals(c, w, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL,
                     {static_cast<std::uint32_t>(std::strtoul(o.opacity.c_str(), nullptr, 0))});
    }
    if (!o.type.empty()) {
        std::string name = "_NET_WM_WINDOW_TYPE_";
        for (const char ch : o.type) name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        setCardinals(c, w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {atom(c, name)});
    }
    if (o.above) setCardinals(c, w, "_NET_WM_STATE", XCB_ATOM_ATOM, {atom(c, "_NET_WM_STATE_ABOVE")});
    if (o.undecorated) {
        // _MOTIF_WM_HINTS: flags (decorations given), functions, decorations (none), ...
        const xcb_atom_t hintsAtom = atom(c, "_MOTIF_WM_HINTS");
        setCardinals(c, w, "_MOTIF_WM_HINTS", hintsAtom, {2, 0, 0, 0, 0});
    }
}

// pixelOf: the pixel value of a colour 0xRRGGBB, opaque.
std::uint32_t pixelOf(std::uint32_t colour, const Options& o) { return o.depth32 ? 0xFF000000 | colour : colour; }

void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint32_t colour,
           const Options& o) {
    const std::uint32_t pixel = pixelOf(colour, o);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
    // Unless told otherwise, its background follows its colour, but for a window of 32 bits,
    // whose background stays transparent.
    if (!o.backgroundNone && !o.background && !o.depth32) {
        xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &pixel);
    }
    if (o.drawsLabels) {
        // Three lines of a label's size, clear of the rest of the window.
        const xcb_rectangle_t labels[] = {{10, 10, 60, 8}, {10, 26, 90, 8}, {10, 42, 40, 8}};
        xcb_poly_fill_rectangle(c, w, gc, 3, labels);
    } else {
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(o.width), static_cast<std::uint16_t>(o.height)};
        xcb_poly_fill_rectangle(c, w, gc, 1, &all);
    }
    xcb_flush(c);
}

enum class Piece { first, second };

// paintPiece: one piece of an answer in two: the left and the right half, or a strip across the
// top and the rest below it.
void paintPiece(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint32_t colour, const Options& o,
                Piece piece) {
    const std::uint32_t pixel = pixelOf(colour, o);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
    xcb_rectangle_t area{0, 0, static_cast<std::uint16_t>(o.width), static_cast<std::uint16_t>(o.height)};
    if (o.firstStrip > 0) {
        const int strip = std::min(o.firstStrip, o.height);
        area.y = static_cast<std::int16_t>(piece == Piece::first ? 0 : strip);
        area.height = static_cast<std::uint16_t>(piece == Piece::first ? strip : o.height - strip);
    } else {
        area.x = static_cast<std::int16_t>(piece == Piece::first ? 0 : o.width / 2);
        area.width = static_cast<std::uint16_t>(piece == Piece::first ? o.width / 2 : o.width - o.width / 2);
    }
    xcb_poly_fill_rectangle(c, w, gc, 1, &area);
    xcb_flush(c);
}

// OtherConnection: the second connection of a program and the subwindow it draws, which hears no
// exposures.
struct OtherConnection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t subwindow = XCB_WINDOW_NONE;
    xcb_gcontext_t gc = 0;
};

// roundTrip: returns once the server has handled all the connection sent before.
void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void drawOtherConnection(const OtherConnection& other, const Options& o) {
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(o.width / 2), static_cast<std::uint16_t>(o.height / 2)};
    xcb_poly_fill_rectangle(other.connection, other.subwindow, other.gc, 1, &all);
    xcb_flush(other.connection);
    roundTrip(other.connection);
}

// hang: what is left of a program whose user interface thread hangs: its second connection, if
// any, goes on drawing on a thread of its own until the standard input closes.
void hang(const std::optional<OtherConnection>& other, const Options& o) {
    std::jthread drawing;
    if (other && o.otherConnectionEveryMs > 0) {
        drawing = std::jthread([&other, &o](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(o.otherConnectionEveryMs));
                drawOtherConnection(*other, o);
            }
        });
    }
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

// addOtherConnection: the subwindow of --other-connection-subwindow, shown (its background
// painted by then) and drawn once.
OtherConnection addOtherConnection(xcb_window_t parent, std::uint32_t colour, const Options& o) {
    OtherConnection other;
    other.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other.connection) != 0) usage("can't connect to the X server a second time");
    auto* c = other.connection;
    other.subwindow = xcb_generate_id(c);
    const std::uint32_t values[] = {kOtherConnectionBackground, 0};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other.subwindow, parent, static_cast<std::int16_t>(o.width / 4),
                      static_cast<std::int16_t>(o.height / 4), static_cast<std::uint16_t>(o.width / 2),
                      static_cast<std::uint16_t>(o.height / 2), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, other.subwindow);
    other.gc = xcb_generate_id(c);
    const std::uint32_t pixel = pixelOf(colour, o);
    xcb_create_gc(c, other.gc, other.subwindow, XCB_GC_FOREGROUND, &pixel);
    roundTrip(c);
    drawOtherConnection(other, o);
    return other;
}

void addSubwindow(xcb_connection_t* c, const xcb_screen_t* screen, xcb_window_t parent, std::uint32_t colour,
                  const Options& o) {
    const xcb_window_t child = xcb_generate_id(c);
    const std::uint32_t values[] = {colour, kBorderColour};
    const auto width = static_cast<std::uint16_t>(o.width / 2);
    const auto height = static_cast<std::uint16_t>(o.height / 2);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, child, parent, 20, 20, width, height, kBorderWidth,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL,
                      values);
    // The bounding shape, border included (its origin is inside the border): all but a notch.
    const std::int16_t outer = -kBorderWidth;
    const auto outerWidth = static_cast<std::uint16_t>(width + 2 * kBorderWidth);
    const auto outerHeight = static_cast<std::uint16_t>(height + 2 * kBorderWidth);
    const xcb_rectangle_t shape[] = {
        {outer, outer, outerWidth, static_cast<std::uint16_t>(outerHeight - 20)},
        {outer, static_cast<std::int16_t>(outer + outerHeight - 20), static_cast<std::uint16_t>(outerWidth - 20), 20},
    };
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, child, 0, 0, 2, shape);
    xcb_map_window(c, child);
}

void addTiles(xcb_connection_t* c, const xcb_screen_t* screen, xcb_window_t parent, const Options& o) {
    const int columns = std::max(1, (o.width - kTileSize) / (2 * kTileSize));
    for (int i = 0; i < o.subwindows; ++i) {
        const xcb_window_t tile = xcb_generate_id(c);
        const auto x = static_cast<std::int16_t>(kTileSize + (i % columns) * 2 * kTileSize);
        const auto y = static_cast<std::int16_t>(kTileSize + (i / columns) * 2 * kTileSize);
        const std::uint32_t values[] = {kTileColour};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, tile, parent, x, y, kTileSize, kTileSize, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    }
    xcb_map_subwindows(c, parent);
}

// shapeAsEllipse: the window's bounding shape, the ellipse inside its rectangle, a row at a time.
void shapeAsEllipse(xcb_connection_t* c, xcb_window_t w, const Options& o) {
    std::vector<xcb_rectangle_t> rows;
    const double a = o.width / 2.0, b = o.height / 2.0;
    for (int y = 0; y < o.height; ++y) {
        const double dy = (y + 0.5 - b) / b;
        const double half = a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
        const int left = static_cast<int>(std::lround(a - half));
        const int right = static_cast<int>(std::lround(a + half));
        if (right > left) {
            rows.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(right - left), 1});
        }
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, w, 0, 0,
                         static_cast<std::uint32_t>(rows.size()), rows.data());
}

// visual32: a visual of 32 bits per pixel with alpha; 0 when the screen has none.
xcb_visualid_t visual32(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return visuals.data->visual_id;
        }
    }
    return 0;
}

// minimize: asks the window manager to minimize the window, as ICCCM says.
void minimize(xcb_connection_t* c, const xcb_screen_t* screen, xcb_window_t w) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = atom(c, "WM_CHANGE_STATE");
    message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) usage("can't connect to the X server");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    const xcb_window_t window = xcb_generate_id(c);
    std::uint32_t color = options.color;
    // A window of 32 bits without a background of its own is transparent where it hasn't drawn.
    const std::uint32_t backPixel = options.background ? pixelOf(*options.background, options)
                                    : options.depth32  ? 0
                                                       : color;
    std::uint8_t depth = XCB_COPY_FROM_PARENT;
    xcb_visualid_t visual = screen->root_visual;
    // XCB_CW_BACK_PIXMAP comes before XCB_CW_BACK_PIXEL, and both before the others: values go
    // in the order of their masks.
    std::vector<std::uint32_t> values;
    std::uint32_t mask = 0;
    if (options.backgroundNone) {
        mask |= XCB_CW_BACK_PIXMAP;
        values.push_back(XCB_BACK_PIXMAP_NONE);
    } else {
        mask |= XCB_CW_BACK_PIXEL;
        values.push_back(backPixel);
    }
    if (options.depth32) {
        visual = visual32(screen);
        if (visual == 0) usage("the screen has no visual of depth 32");
        depth = 32;
        // A window of another depth than its parent needs a border pixel and a colormap of its own.
        mask |= XCB_CW_BORDER_PIXEL;
        values.push_back(0);
    }
    mask |= XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    values.push_back(options.overrideRedirect ? 1u : 0u);
    values.push_back((options.paintEveryMs > 0 ? 0u : std::uint32_t{XCB_EVENT_MASK_EXPOSURE}) |
                     XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    if (options.depth32) {
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        mask |= XCB_CW_COLORMAP;
        values.push_back(colormap);
    }
    xcb_create_window(c, depth, window, screen->root,
                      static_cast<std::int16_t>(options.x), static_cast<std::int16_t>(options.y),
                      static_cast<std::uint16_t>(options.width), static_cast<std::uint16_t>(options.height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values.data());
    describe(c, window, options);
    if (options.subwindow) addSubwindow(c, screen, window, *options.subwindow, options);
    if (options.subwindows > 0) addTiles(c, screen, window, options);
    if (options.shaped) shapeAsEllipse(c, window, options);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &color);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool announced = false;
    const auto announce = [&] {
        if (announced) return;
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::printf("0x%08x\n", window);
        std::fflush(stdout);
        announced = true;
    };
    // answer: the paint an Expose asked for.
    bool minimizesAfterPaint = false;
    std::optional<OtherConnection> other;
    Clock::time_point otherPaintDue{};
    const auto answer = [&] {
        paint(c, window, gc, color, options);
        if (options.otherConnectionSubwindow && !other) {
            other = addOtherConnection(window, *options.otherConnectionSubwindow, options);
            otherPaintDue = Clock::now() + std::chrono::milliseconds(options.otherConnectionEveryMs);
        }
        announce();
        if (minimizesAfterPaint) minimize(c, screen, window);
        minimizesAfterPaint = false;
    };
    // The paint that an Expose asked for, when it is to be done late.
    bool paintPending = false;
    Clock::time_point paintDue{};
    std::minstd_rand random(static_cast<unsigned>(getpid()));
    const auto paintOnItsOwn = [&] {
        if (options.paintEveryMs <= 0) return;
        paintPending = true;
        paintDue = Clock::now() + std::chrono::milliseconds(options.paintEveryMs);
    };
    paintOnItsOwn();
    const bool answersInTwo = options.answerInTwoMs > 0 || options.stopsMidAnswer;
    const auto answerInTwo = [&] {
        paintPiece(c, window, gc, color, options, Piece::first);
        if (options.stopsMidAnswer) {
            raise(SIGSTOP);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.answerInTwoMs));
        }
        paintPiece(c, window, gc, color, options, Piece::second);
    };
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7F) {
            case XCB_EXPOSE:
                if (!options.paints || (options.paintsOnce && announced)) {
                    announce();
                } else if (options.paintDelayMax > 0) {
                    if (!paintPending) {
                        std::uniform_int_distribution<int> delay(options.paintDelayMin, options.paintDelayMax);
                        paintDue = Clock::now() + std::chrono::milliseconds(delay(random));
                        paintPending = true;
                    }
                } else if (answersInTwo && announced) {
                    answerInTwo();
                } else {
                    answer();
                }
                break;
            case XCB_KEY_PRESS:
                color = color == options.color ? options.typedColor : options.color;
                if (options.paints) paint(c, window, gc, color, options);
                break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                options.width = configure->width;
                options.height = configure->height;
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0) break;
        if (options.hangsAfterFirstPaint && announced) {
            hang(other, options);
            break;
        }
        int timeout = -1;
        if (paintPending) {
            const auto now = Clock::now();
            if (now >= paintDue) {
                paintPending = false;
                if (answersInTwo && announced) {
                    answerInTwo();
                } else {
                    answer();
                }
                paintOnItsOwn();
                continue;
            }
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(paintDue - now).count());
        }
        if (other && options.otherConnectionEveryMs > 0) {
            const auto now = Clock::now();
            if (now >= otherPaintDue) {
                drawOtherConnection(*other, options);
                otherPaintDue = now + std::chrono::milliseconds(options.otherConnectionEveryMs);
                continue;
            }
            const int untilOther =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(otherPaintDue - now).count());
            timeout = timeout < 0 ? untilOther : std::min(timeout, untilOther);
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0) continue;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[64];
            const auto count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) break;
            if (std::string_view(buffer, static_cast<std::size_t>(count)).find("minimize-after-paint") !=
                std::string_view::npos) {
                minimizesAfterPaint = true;
                std::printf("armed\n");
                std::fflush(stdout);
            }
        }
    }
    if (other) xcb_disconnect(other->connection);
    xcb_disconnect(c);
    return 0;
}
