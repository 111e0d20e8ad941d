#include "platform/linux_process_info.hpp"

#include "tests/support/child_process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

TEST(LinuxProcessInfo, DescribesThisProcess) {
    LinuxProcessInfo info;
    EXPECT_EQ(info.ownPID(), ::getpid());
    const std::filesystem::path path = info.executablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "platform_core_test");
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(info.appVersion(), "1.0.0");
}

// The support e-mail names the build; it is the revision of the checkout the program was built
// from, as git tells it, and nothing outside a checkout.
TEST(LinuxProcessInfo, TheBuildIsTheSourceRevision) {
    std::string revision;
    try {
        const auto git = test_support::runTool({"git", "-C", VANTOR_SOURCE_DIR, "rev-parse", "--short", "HEAD"}, {});
        if (git.exitCode == 0) revision = git.output.substr(0, git.output.find_last_not_of("\n") + 1);
    } catch (const std::runtime_error&) {
        // No git here: the build can't have found a revision either.
    }
    EXPECT_EQ(LinuxProcessInfo().appBuild(), revision);
}

}  // namespace
}  // namespace platform
