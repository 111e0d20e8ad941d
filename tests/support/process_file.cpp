/*
 * Reads a file whole through plain POSIX calls; a failed open gives an empty string, and a failed
 * read gives what came before it.
 */
#include "tests/support/process_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

std::string readProcessFile(const std::filesystem::path& file) {
    std::string text;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return text;
    char buffer[4096];
    for (;;) {
        const auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            // Only EINTR is retried; end of file or any other error, ESRCH included, ends the loop
            // and keeps the text read so far.
            continue;
        } else {
            break;
        }
    }
    ::close(descriptor);
    return text;
}

}  // namespace test_support
