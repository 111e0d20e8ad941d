#include "app/host/host_limits.hpp"

#include <algorithm>

namespace app {

namespace {

// Far more than the program opens besides its connections; with a small limit, half of it.
constexpr std::uint64_t kDescriptorsForTheRest = 256;

}  // namespace

std::size_t connectionCapFor(std::uint64_t openFileLimit) noexcept {
    const auto forConnections = openFileLimit < 2 * kDescriptorsForTheRest ? openFileLimit / 2
                                                                           : openFileLimit - kDescriptorsForTheRest;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(forConnections, 1, kMostConnections));
}

}  // namespace app
