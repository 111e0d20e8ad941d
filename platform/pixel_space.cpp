/*
 * Carries device-pixel points and rects into logical pixels by one screen per value, the first
 * containing it or else the nearest, keeping that screen's top-left corner and dividing offsets
 * from it by its ratio. screenPixels builds those screens from toolkit screens and server
 * monitors.
 */
#include "platform/pixel_space.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// distanceTo: how far the point lies outside the rect; 0 inside it.
double distanceTo(const Rect& rect, Point p) {
    // Each axis takes the gap past whichever edge the point lies beyond; a point between the edges
    // gives 0.
    const double dx = std::max({rect.x - p.x, 0.0, p.x - rect.right()});
    const double dy = std::max({rect.y - p.y, 0.0, p.y - rect.bottom()});
    return std::hypot(dx, dy);
}

Point carried(const ScreenPixels& screen, Point device) {
    // Corner x 1920, ratio 2: device x 2120 becomes 1920 + 200 / 2 = 2020.
    return {screen.device.x + (device.x - screen.device.x) / screen.ratio,
            screen.device.y + (device.y - screen.device.y) / screen.ratio};
}

}  // namespace

PixelSpace::PixelSpace(std::vector<ScreenPixels> screens) : screens_(std::move(screens)) {
    for (auto& screen : screens_) {
        // NaN fails the > 0 test too, so it also becomes 1.
        if (!(screen.ratio > 0) || !std::isfinite(screen.ratio)) screen.ratio = 1;
    }
}

const ScreenPixels* PixelSpace::screenFor(Point device) const {
    const ScreenPixels* nearest = nullptr;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const auto& screen : screens_) {
        // Overlapping screens go to the earliest; equal distances keep the earlier, as the test
        // below is strict.
        if (screen.device.contains(device)) return &screen;
        const double distance = distanceTo(screen.device, device);
        if (distance < nearestDistance) {
            nearest = &screen;
            nearestDistance = distance;
        }
    }
    return nearest;
}

Point PixelSpace::toLogical(Point device) const {
    const auto* screen = screenFor(device);
    return screen ? carried(*screen, device) : device;
}

Rect PixelSpace::toLogical(Rect device) const {
    // At ratio 2 an 800 by 600 rect becomes 400 by 300.
    const auto* screen = screenFor({device.x + device.width / 2, device.y + device.height / 2});
    if (!screen) return device;
    const auto topLeft = carried(*screen, {device.x, device.y});
    return {topLeft.x, topLeft.y, device.width / screen->ratio, device.height / screen->ratio};
}

std::vector<ScreenPixels> screenPixels(const std::vector<LogicalScreen>& screens,
                                       const std::vector<DeviceMonitor>& monitors) {
    const auto find = [&](auto&& matches) -> const DeviceMonitor* {
        const auto found = std::find_if(monitors.begin(), monitors.end(), matches);
        return found == monitors.end() ? nullptr : &*found;
    };
    std::vector<ScreenPixels> result;
    result.reserve(screens.size());
    for (const auto& screen : screens) {
        // An empty toolkit name matches no monitor, not even an unnamed one.
        const auto* monitor =
            find([&](const DeviceMonitor& m) { return !screen.name.empty() && m.name == screen.name; });
        if (!monitor) {
            monitor = find([&](const DeviceMonitor& m) {
                return m.device.x == screen.logical.x && m.device.y == screen.logical.y;
            });
        }
        if (monitor) {
            result.push_back({monitor->device, screen.ratio});
            continue;
        }
        const auto& logical = screen.logical;
        // Origin kept as is; at ratio 1.5 a width of 1280.5 gives 1920.75, rounded to 1921.
        result.push_back({{logical.x, logical.y, std::round(logical.width * screen.ratio),
                           std::round(logical.height * screen.ratio)},
                          screen.ratio});
    }
    return result;
}

}  // namespace platform
