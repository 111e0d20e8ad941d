/*
 * Keeps a short text note in a file beside a lock file. Writing replaces the whole file, or
 * deletes it when there is no text. Reading returns at most kMaxProblemNoteBytes. Both calls catch
 * every exception and report failure as false or none.
 */
#include "platform/problem_note.hpp"

#include "platform/detail/file_descriptor.hpp"
#include "platform/detail/replace_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace platform {

namespace {

using detail::FileDescriptor;

constexpr std::string_view kNoteFileName = "vantor-mcp.problem";

}  // namespace

std::filesystem::path problemNoteFile(const std::filesystem::path& lockFile) {
    return lockFile.parent_path() / kNoteFileName;
}

bool writeProblemNote(const std::filesystem::path& file, const std::optional<std::string>& problem) noexcept {
    // When there is no text the note is removed; a note that is already gone counts as removed, so
    // clearing twice returns true both times.
    if (!problem) return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    try {
        detail::replaceFile(file, *problem);
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> readProblemNote(const std::filesystem::path& file) noexcept {
    try {
        // With O_NOFOLLOW, a symlink in the note's place fails to open, and that reads as no note.
        FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0) return std::nullopt;
        std::string text(kMaxProblemNoteBytes, '\0');
        std::size_t filled = 0;
        // A read may return fewer bytes than asked, so the loop fills until the buffer is full,
        // end of file (0) or an error, retrying only on EINTR.
        while (filled < text.size()) {
            const auto count = ::read(fd.get(), text.data() + filled, text.size() - filled);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            filled += static_cast<std::size_t>(count);
        }
        text.resize(filled);
        if (text.empty()) return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform
