#pragma once

#include <cstddef>

namespace app::detail {

// kBigRequestBytes: a request body from which the host gives memory back once its connection
// closes. Reading a body costs some ten times its size while it is served; below this, what
// is freed is reused by the next requests soon enough.
inline constexpr std::size_t kBigRequestBytes = std::size_t{1} << 20;

// releaseFreeMemory: hands the memory that the allocator holds free back to the system, so
// that a burst of big requests leaves the host near its idle size. Works with tcmalloc when
// the program brings it (it keeps freed memory for itself), and with glibc's allocator
// otherwise. Costs a walk of the free memory: for after big requests, not after every one.
// Any thread.
void releaseFreeMemory() noexcept;

}  // namespace app::detail
