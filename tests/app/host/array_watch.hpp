#pragma once

// A count of the arrays of one size that the test program makes with new[], for tests of what
// the host holds while its connections wait, which nothing shows from outside. The program
// that links array_watch.cpp has its new[] and delete[] replaced: link it into a test program
// of its own.

#include <cstddef>

namespace app::testing {

struct WatchedArrays {
    // Made since the watch began, and of those, the ones not deleted yet.
    std::size_t made = 0;
    std::size_t alive = 0;
};

// watchArrays: from now on, counts the arrays of exactly `bytes` bytes made with new[] (those
// made before are not counted), instead of any size watched before. Any thread.
void watchArrays(std::size_t bytes);

// watchedArrays: the counts since the last watchArrays. Any thread.
WatchedArrays watchedArrays();

}  // namespace app::testing
