/*
 * Turns spots given in the pixels of the last picture into rings on screen, then reports what the
 * user did with them. checkSpots rejects the call when the picture is too old or any spot lies
 * outside it. point brings the window forward and lets placementOf judge whether the first spot is
 * clear, covered or off screen. It then builds one Pointer::Mark per spot, whose place function
 * maps the picture pixel to a logical screen point through spotOf and screenPointOf at every call,
 * and may wait for the user. tryIt runs the same flow once as a test.
 */
#include "app/looking/looking.hpp"

#include "app/common/tool_error.hpp"

#include "platform/sleep.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace app {

namespace {

// wholeNumberText: the number cut toward zero, without a decimal point or an exponent.
std::string wholeNumberText(double value) {
    // trunc cuts toward zero: 12.9 becomes 12, and -0.5 becomes -0.0, which the integer cast below
    // prints as "0".
    const double whole = std::trunc(value);
    // Both bounds are exact doubles; the upper one is 2^63 itself, just out of range.
    if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
        return std::to_string(static_cast<std::int64_t>(whole));
    }
    // NaN and the infinities fail the range test above and land here.
    if (std::isnan(whole)) return "0";
    if (std::isinf(whole)) return whole < 0 ? "-inf" : "inf";
    // The largest finite double has 309 integer digits, so with a sign and the terminator it fits;
    // "%.0f" never uses an exponent.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", whole);
    return text;
}

}  // namespace

std::string outsideText(const PointSpot& spot, PixelSize size) {
    return "The spot " + wholeNumberText(spot.x) + ", " + wholeNumberText(spot.y) +
           " is outside the picture, which is " + std::to_string(size.width) + " \u00D7 " +
           std::to_string(size.height) + " pixels. x and y count from its top left corner.";
}

std::string coveredNote(const WindowShare::Window& window) {
    // An empty title falls back to the app's name, so the note always names the window somehow.
    const auto& name = window.title.empty() ? window.app : window.title;
    return "Another window seems to lie over that spot, so the ring may be on the wrong window. If the user "
           "doesn't see it where you mean, ask them to click the window \"" +
           name + "\" to bring it to the front, then point again.";
}

std::optional<platform::Point> spotOf(platform::WindowSystem& windows, platform::Point pixel,
                                      const WindowShare::Pictured& pictured) {
    // The true flag asks for bounds only while the window is on screen, so a closed or hidden
    // window yields none.
    const auto bounds = platform::windowBounds(windows, pictured.window.id, true);
    if (!bounds) return std::nullopt;
    // Dividing by the scale turns picture pixels back into device pixels: at scale 0.5, picture
    // pixel 100 lies 200 past the window's origin.
    return platform::Point{bounds->x + pixel.x / pictured.scale, bounds->y + pixel.y / pictured.scale};
}

std::optional<platform::Point> screenPointOf(platform::WindowSystem& windows, const platform::PixelSpace& space,
                                             platform::Point pixel, const WindowShare::Pictured& pictured) {
    const auto spot = spotOf(windows, pixel, pictured);
    if (!spot) return std::nullopt;
    // The conversion goes through the screen that holds the device point, so each spot uses its
    // own screen's scaling.
    return space.toLogical(*spot);
}

Looking::Looking(WindowShare& share, RequestPanel& panel, Guidance guidance)
    : share_(share), panel_(panel), guidance_(guidance) {}

const Looking::Guidance& Looking::guidance() const {
    // Every step of the point flow goes through here, so a Looking built without guidance fails at
    // its first point call.
    if (!guidance_) throw std::logic_error("Looking: the point flow needs its guidance");
    return *guidance_;
}

WindowShare::Pictured Looking::checkSpots(const std::vector<Spot>& spots) const {
    const auto& guide = guidance();
    const auto pictured = share_.pictured();
    // The check is >=, so a picture is already too old at exactly kPictureLifetime (600 s).
    if (!pictured || guide.main.now() - pictured->at >= kPictureLifetime) throw ToolError(std::string(kNoPictureText));
    if (spots.empty()) throw ToolError(std::string(kNoSpotsText));
    // Every spot is checked before anything shows, so one bad spot rejects the whole call. The
    // bounds are inclusive: x equal to the width passes.
    for (const auto& spot : spots) {
        // Written so that a NaN coordinate counts as outside too.
        const bool inside = spot.x >= 0 && spot.y >= 0 && spot.x <= pictured->size.width &&
                            spot.y <= pictured->size.height;
        if (!inside) throw ToolError(outsideText(spot, pictured->size));
    }
    return *pictured;
}

platform::Task<Pointed> Looking::point(std::vector<Spot> spots, std::optional<std::string> message, bool wait,
                                       std::string client) {
    const auto& guide = guidance();
    // A copy: the rings follow the window of this picture even when a later look replaces it.
    const auto pictured = checkSpots(spots);

    // The window is asked to the front before the cover check, which polls over about a second and
    // so sees the result.
    guide.activation.activateWindow(pictured.window.id);
    // Only the first spot decides whether the call counts as covered or off screen.
    auto placing = placementOf(spots.front(), pictured);
    const auto placement = co_await std::move(placing);

    std::vector<Pointer::Mark> marks;
    marks.reserve(spots.size());
    for (std::size_t index = 0; index < spots.size(); ++index) {
        const auto& spot = spots[index];
        // The closure copies the space function and the picture record but keeps the window system
        // by reference. It re-reads the space at every call and uses a default PixelSpace when
        // none is given.
        auto place = [&windows = guide.windows, space = guide.space, pixel = platform::Point{spot.x, spot.y},
                      record = pictured] {
            return screenPointOf(windows, space ? space() : platform::PixelSpace(), pixel, record);
        };
        std::optional<int> number;
        // Numbers appear only when there are several spots: index 0 becomes 1. A lone spot's label
        // carries no number.
        if (spots.size() > 1) number = static_cast<int>(index) + 1;
        marks.push_back(Pointer::Mark{spot.label, spot.text, number, std::move(place)});
    }

    // The status box gets the client and message before the rings appear.
    guide.status.client().set(client);
    guide.status.message().set(std::move(message));
    const bool shown = guide.pointer.show(std::move(marks));
    // A show that placed no ring is treated like an off-screen window, and the same text reaches
    // the agent.
    if (placement == Placement::offScreen || !shown) {
        // No ring may stay over a window the agent is told isn't there.
        if (shown) guide.pointer.clear();
        throw ToolError(std::string(kPointOffScreenText));
    }

    Pointed pointed;
    // A covered spot still gets its rings; only the note warns the agent.
    if (placement == Placement::covered) pointed.note = coveredNote(pictured.window);
    // Without waiting, done stays absent, which tells the caller the call didn't wait.
    if (!wait) co_return pointed;

    // The start time makes only a stop during this wait count, not one from before the call.
    const auto start = guide.main.now();
    pointed.done = co_await guide.pointer.handled(kPointWaitLimit);
    if (const auto stopped = share_.stoppedByUser(); stopped && *stopped > start) {
        pointed.stopped = true;
        co_return pointed;
    }
    if (!client.empty()) guide.status.start(client);
    // The rings went with the window: the agent hears why at once, not on its next call.
    if (guide.pointer.windowLeft()) throw ToolError(std::string(kPointOffScreenText));
    // The share is checked again after waiting for a still picture, because it may end during that
    // wait.
    if (*pointed.done && share_.hasStandingShare(client)) {
        co_await share_.waitForStillPicture();
        if (share_.hasStandingShare(client)) {
            try {
                pointed.picture = co_await share_.picture();
            } catch (const std::exception&) {
                // The agent can look again; a failed extra picture is not its concern.
            }
        }
    }
    co_return pointed;
}

// Looks up to kCoveredChecks (12) times, 100 ms apart, and returns clear at the first clear look.
// Otherwise the last look decides: off screen at first, then covered on looks 2–12, gives covered.
platform::Task<Looking::Placement> Looking::placementOf(Spot spot, WindowShare::Pictured pictured) {
    const auto& guide = guidance();
    auto state = Placement::offScreen;
    for (int check = 0; check < kCoveredChecks; ++check) {
        if (check > 0) co_await platform::sleep(guide.main, kCoveredCheckInterval);
        // In device pixels, as the windows above it are counted.
        const auto point = spotOf(guide.windows, {spot.x, spot.y}, pictured);
        if (!point) {
            state = Placement::offScreen;
        } else if (platform::isCoveredAt(guide.windows, pictured.window.id, guide.ownPID, *point)) {
            state = Placement::covered;
        } else {
            co_return Placement::clear;
        }
    }
    co_return state;
}

// Returns false only when the request fails. Once a picture arrives the test counts as run, and
// the picture is forgotten.
platform::Task<bool> Looking::tryIt() {
    std::optional<WindowShare::Picture> picture;
    try {
        std::string title(kTryItTitle);
        std::string reason(kTryItReason);
        auto asking = request(std::move(title), std::move(reason), std::nullopt);
        picture = co_await std::move(asking);
    } catch (const std::exception&) {
        co_return false;
    }
    try {
        // The ring goes in the picture's middle: a 1568 × 1046 picture puts it at 784, 523.
        std::vector<Spot> spots{Spot{picture->width * 0.5, picture->height * 0.5, std::string(kTryItLabel), {}}};
        // With no wait the call returns once the rings show, and the empty client makes it skip
        // status.start.
        auto pointing = point(std::move(spots), std::nullopt, false, "");
        co_await std::move(pointing);
    } catch (const std::exception&) {
        // The ring is only a demonstration: whatever keeps it from showing, the test ran.
    }
    // The test picture is dropped, so a later point call has no picture to aim at.
    share_.forgetPicture();
    co_return true;
}

}  // namespace app
