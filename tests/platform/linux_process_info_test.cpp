#include "platform/linux_process_info.hpp"

#include "tests/support/child_process.hpp"
#include "tests/support/scoped_variable.hpp"
#include "tests/support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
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

// The support e-mail names the build: the short hash of the commit the program was built from,
// as git tells it, and nothing outside a checkout. The checkout may have moved on since the
// build, so the hash only has to name one of its commits.
TEST(LinuxProcessInfo, TheBuildIsTheSourceRevision) {
    const auto build = LinuxProcessInfo().appBuild();
    bool inCheckout = false;
    try {
        inCheckout = test_support::runTool({"git", "-C", VANTOR_SOURCE_DIR, "rev-parse", "HEAD"}, {}).exitCode == 0;
    } catch (const std::runtime_error&) {
        // No git here: the build can't have found a revision either.
    }
    if (!inCheckout) {
        EXPECT_EQ(build, "");
        return;
    }
    ASSERT_FALSE(build.empty()) << "a build from a checkout names its revision";
    EXPECT_EQ(build.find_first_not_of("0123456789abcdef"), std::string::npos) << build;
    const auto commit =
        test_support::runTool({"git", "-C", VANTOR_SOURCE_DIR, "cat-file", "-e", build + "^{commit}"}, {});
    EXPECT_EQ(commit.exitCode, 0) << build << " names no commit of the checkout";
}

// The setup texts carry the settings folder the running program reports: the real one reports
// XDG_CONFIG_HOME when it names another folder than the usual one, and nothing otherwise.
TEST(LinuxProcessInfo, ReportsAMovedSettingsFolder) {
    test_support::TemporaryFolder home;
    const auto in = [&](const char* name) { return home.path().string() + "/" + name; };
    const struct {
        const char* name;
        std::optional<std::string> config;
        std::optional<std::string> reported;
    } kCases[] = {
        {"unset", std::nullopt, std::nullopt},
        {"relative", "cfg", std::nullopt},
        {"the usual folder", in(".config"), std::nullopt},
        {"the usual folder with a trailing slash", in(".config/"), std::nullopt},
        {"another folder", in("my settings"), in("my settings")},
    };
    const test_support::ScopedVariable homeVariable("HOME", home.path().string());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const test_support::ScopedVariable config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(LinuxProcessInfo().configHome(), c.reported);
    }
}

}  // namespace
}  // namespace platform
