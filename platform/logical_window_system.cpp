/*
 * Forwards window queries to the device-pixel window system and carries just the returned bounds
 * into logical pixels.
 */
#include "platform/logical_window_system.hpp"

namespace platform {

namespace {

void carry(WindowEntry& entry, const PixelSpace& space) {
    if (entry.bounds) entry.bounds = space.toLogical(*entry.bounds);
}

}  // namespace

std::optional<WindowEntry> LogicalWindowSystem::window(WindowID id) {
    auto entry = devicePixels_.window(id);
    if (entry) carry(*entry, space_());
    return entry;
}

std::optional<std::vector<WindowEntry>> LogicalWindowSystem::windowsAbove(WindowID id) {
    auto entries = devicePixels_.windowsAbove(id);
    if (!entries) return entries;
    // One space for the whole list, so all its entries see the same screens.
    const auto space = space_();
    for (auto& entry : *entries) carry(entry, space);
    return entries;
}

}  // namespace platform
