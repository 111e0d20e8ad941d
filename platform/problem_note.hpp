#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The most of a problem note that is read: a reason is one line of a few dozen words.
inline constexpr std::size_t kMaxProblemNoteBytes = 4096;

// The running instance's note of why it doesn't listen, kept beside its instance lock, so that
// a --stdio bridge that started the program, and still finds nothing listening, can tell the
// agent the program's own reason.

// problemNoteFile: the note beside an instance lock file: "vantor-mcp.problem" in its folder.
std::filesystem::path problemNoteFile(const std::filesystem::path& lockFile);

// writeProblemNote: puts problem in file, replacing it whole (a reader sees the old note or
// the new one), or removes the file when there is none. For the lock's holder only. Never
// throws; false when the note couldn't be written or removed.
bool writeProblemNote(const std::filesystem::path& file, const std::optional<std::string>& problem) noexcept;

// readProblemNote: the note in file, its first kMaxProblemNoteBytes; none when there is no
// note (or it can't be read, or is empty). Never throws.
std::optional<std::string> readProblemNote(const std::filesystem::path& file) noexcept;

}  // namespace platform
