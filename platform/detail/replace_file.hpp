#pragma once

#include <filesystem>
#include <string_view>

namespace platform::detail {

// replaceFile: puts text in file, replacing it whole, so that readers see either the old file
// or the whole new one: a temporary file beside it (mode 0600), written and synced, is renamed
// over it, and the folder is synced. file is replaced as it is named: a symbolic link there
// becomes a file. Throws platform::Error naming what failed; the temporary file goes then.
void replaceFile(const std::filesystem::path& file, std::string_view text);

}  // namespace platform::detail
