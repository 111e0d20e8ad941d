/*
 * Writes the text to a uniquely named temporary file beside the target, syncs it, closes it with a
 * checked close, then renames it over the target. Any failure removes the temporary file and
 * rethrows. Only after a successful rename is the folder synced.
 */
#include "platform/detail/replace_file.hpp"

#include "platform/detail/file_descriptor.hpp"
#include "platform/error.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform::detail {

namespace {

constexpr mode_t kFileMode = 0600;

// write may take only part of the text, or be interrupted (EINTR), so the loop retries until every
// byte is written.
void writeAll(int fd, std::string_view text, const std::string& name) {
    while (!text.empty()) {
        const auto count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw errnoError("Can't write " + name, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

}  // namespace

void replaceFile(const std::filesystem::path& file, std::string_view text) {
    const auto folder = file.parent_path();
    // mkostemp replaces the six X's. Staying in the same folder keeps the rename on one file
    // system.
    std::string temporary = file.string() + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throw errnoError("Can't create a file in " + folder.string(), errno);
    try {
        // mkostemp makes the file 0600 already; fchmod states it whatever the libc does.
        if (::fchmod(fd.get(), kFileMode) != 0) throw errnoError("Can't protect " + temporary, errno);
        writeAll(fd.get(), text, temporary);
        if (::fsync(fd.get()) != 0) throw errnoError("Can't write " + temporary, errno);
        // close's result is checked, because a write error can surface only at close.
        if (fd.close() != 0) throw errnoError("Can't write " + temporary, errno);
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            throw errnoError("Can't replace " + file.string(), errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        // Rethrown only after the temporary file has been unlinked.
        throw;
    }
    // The rename is durable once the folder is synced; failing that loses nothing yet.
    FileDescriptor folderFD(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or sync the folder is ignored.
    if (folderFD.get() >= 0) ::fsync(folderFD.get());
}

}  // namespace platform::detail
