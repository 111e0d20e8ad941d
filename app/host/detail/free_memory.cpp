#include "app/host/detail/free_memory.hpp"

#include <dlfcn.h>
#include <malloc.h>

namespace app::detail {

void releaseFreeMemory() noexcept {
    // Looked up rather than linked: the allocator is chosen by the program that links the
    // host, and is absent under the sanitizers.
    using Release = void (*)();
    static const auto tcmallocRelease = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
    if (tcmallocRelease != nullptr) tcmallocRelease();
    malloc_trim(0);
}

}  // namespace app::detail
