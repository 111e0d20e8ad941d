/*
 * Lists the active RandR monitors of the root window when the server speaks RandR 1.5 or later. It
 * collects each monitor's geometry first and sends every atom-name request before reading any
 * reply. The names are then filled in, and a monitor whose name lookup fails keeps an empty name.
 */
#include "platform/x11/x11_monitors.hpp"

#include <xcb/randr.h>

#include <string>

namespace platform {

namespace {

bool hasMonitors(const X11Connection& connection) {
    auto* c = connection.get();
    if (!connection.hasExtension(&xcb_randr_id)) return false;
    const auto version = xcbReply(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
    // For example, 1.6 and 2.0 pass, while 1.4 or a missing reply fails.
    return version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5));
}

}  // namespace

std::vector<DeviceMonitor> x11Monitors(const X11Connection& connection) {
    std::vector<DeviceMonitor> monitors;
    // A broken connection or a server without RandR 1.5 gives an empty list.
    if (connection.broken() || !hasMonitors(connection)) return monitors;
    auto* c = connection.get();
    const auto reply = xcbReply(c, xcb_randr_get_monitors(c, connection.root(), /*get_active=*/1),
                                xcb_randr_get_monitors_reply);
    if (!reply) return monitors;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const auto& info = *it.data;
        // The name is left empty here and filled from the atom replies below, index for index.
        monitors.push_back({{}, {double(info.x), double(info.y), double(info.width), double(info.height)}});
        names.push_back(xcb_get_atom_name(c, info.name));
    }
    // The names' requests went out together: one round trip for all.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto name = xcbReply(c, names[i], xcb_get_atom_name_reply);
        // A failed lookup keeps the monitor with an empty name instead of dropping it.
        if (!name) continue;
        monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                                static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    return monitors;
}

}  // namespace platform
