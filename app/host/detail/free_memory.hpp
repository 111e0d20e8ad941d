#pragma once

namespace app::detail {

// releaseFreeMemory: hands the memory that the allocator holds free back to the system, so
// that a burst of big requests leaves the host near its idle size. Works with tcmalloc when
// the program brings it (it keeps freed memory for itself), and with glibc's allocator
// otherwise. Costs a walk of the free memory: for after big requests, not after every one.
// Any thread.
void releaseFreeMemory() noexcept;

}  // namespace app::detail
