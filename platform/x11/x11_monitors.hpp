#pragma once

#include "platform/pixel_space.hpp"
#include "platform/x11/x11_connection.hpp"

#include <string>
#include <vector>

namespace platform {

// x11Monitors: the active monitors of the connection's default screen, as RandR 1.5 reports
// them: each one's name and its area in the server's device pixels. These are the areas the
// toolkit scales screen by screen (one X screen split into monitors gives several). Empty when
// the server has no RandR 1.5 or doesn't answer.
std::vector<DeviceMonitor> x11Monitors(const X11Connection& connection);

// X11Monitors: the monitors, read fresh at every call on a connection of its own. Calls from
// one thread at a time.
class X11Monitors {
public:
    // Connects to displayName, or to the DISPLAY of the environment when it is empty. Throws
    // Error when the server can't be reached.
    explicit X11Monitors(const std::string& displayName) : connection_(displayName) {}

    std::vector<DeviceMonitor> read() const { return x11Monitors(connection_); }

private:
    X11Connection connection_;
};

}  // namespace platform
