/*
 * Lifts the soft descriptor limit to the hard limit when they differ and reports the soft limit
 * then in force, as a count.
 */
#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <limits>

namespace platform {

namespace {

std::uint64_t asCount(rlim_t limit) noexcept {
    if (limit == RLIM_INFINITY) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit);
}

}  // namespace

std::uint64_t raiseOpenFileLimit() noexcept {
    rlimit limit{};
    // A failed read reports 0.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == limit.rlim_max) return asCount(limit.rlim_cur);
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // On refusal the old soft limit stands.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return asCount(limit.rlim_cur);
    return asCount(raised.rlim_cur);
}

}  // namespace platform
