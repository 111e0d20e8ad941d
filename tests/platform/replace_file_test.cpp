#include "platform/detail/replace_file.hpp"

#include "platform/error.hpp"
#include "tests/support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

// FileSizeLimit: while it lives, no file of this process may grow past bytes: a write beyond
// fails with EFBIG (its signal ignored meanwhile), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A settings or note write that failed used to be able to leave its temporary file behind:
// one more stray file in the user's folder at every try. The file itself stays as it was.
TEST(ReplaceFile, AWriteThatFailsLeavesTheFolderAsItWas) {
    const struct {
        const char* name;
        bool folderInItsPlace;
        std::optional<rlim_t> sizeLimit;
    } kCases[] = {
        {"a folder where the file goes: the rename fails", true, std::nullopt},
        {"a write past what the file may hold", false, 1024},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test_support::TemporaryFolder temp;
        const auto file = temp.path() / "settings.ini";
        if (c.folderInItsPlace) {
            fs::create_directory(file);
        } else {
            std::ofstream(file) << "port=47293\n";
        }
        const std::string text(64 * 1024, 'x');
        {
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(*c.sizeLimit);
            EXPECT_THROW(replaceFile(file, text), Error);
        }
        EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"settings.ini"}) << "no temporary file is left";
        if (!c.folderInItsPlace) {
            EXPECT_EQ(contentsOf(file), "port=47293\n") << "the file is as it was";
        }
    }
}

}  // namespace
}  // namespace platform::detail
