#pragma once

#include <cstdint>

namespace platform {

// raiseOpenFileLimit: raises the process's soft limit on open descriptors (RLIMIT_NOFILE) to its
// hard limit, which the system lets any process do, and returns the soft limit in force
// afterwards: the raised one, or the one held when the system refused. An unlimited limit is
// returned as the largest value. The limit is the process's: call it once, at start, before
// the threads that open descriptors. Never throws.
std::uint64_t raiseOpenFileLimit() noexcept;

}  // namespace platform
