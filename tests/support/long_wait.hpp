#pragma once

#include <chrono>

namespace test_support {

// kLongWait: how long a test waits for what only a fault keeps from coming (an answer, a window,
// the end of a program) when the wait is not what it tests. Far longer than a busy machine takes
// over the largest work in the suite (64 MiB passed through a build with sanitizers, a program
// started under load), and shorter than the time ctest gives a test, so that a test that fails
// still says why.
inline constexpr std::chrono::minutes kLongWait{2};

}  // namespace test_support
