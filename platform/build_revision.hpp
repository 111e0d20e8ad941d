#pragma once

#include <string_view>

namespace platform {

// buildRevision: the short git revision of the source the program was built from; empty when
// it was built outside a git checkout. Its definition is written at build time.
std::string_view buildRevision();

}  // namespace platform
