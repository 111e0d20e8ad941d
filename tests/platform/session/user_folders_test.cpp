/*
 * Tests two lookups of a user's session folders, each through a table of cases run under its own
 * trace. systemRuntimeFolder(uid, base) is expected to give base/<uid> only when that entry is a
 * real folder belonging to the user asked for, and nothing for a missing entry, a plain file, a
 * link to a folder or another user's folder. movedConfigFolder is run with HOME and
 * XDG_CONFIG_HOME set per case, and is expected to name the configured folder only when it is
 * another folder than HOME/.config.
 */
#include "platform/session/user_folders.hpp"

#include "tests/support/scoped_variable.hpp"
#include "tests/support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(SystemRuntimeFolder, OnlyTheUsersOwnFolder) {
    const uid_t me = ::geteuid();
    // Any uid but this process's own will do; the folder made for it below still belongs to this
    // process's user.
    const uid_t other = me + 1;
    const struct {
        const char* name;
        uid_t asked;
        std::function<void(const fs::path& base)> make;
        bool found;
    } kCases[] = {
        {"the user's folder", me, [&](const fs::path& base) { fs::create_directory(base / std::to_string(me)); }, true},
        {"missing", me, [](const fs::path&) {}, false},
        {"a file", me, [&](const fs::path& base) { std::ofstream(base / std::to_string(me)) << "x"; }, false},
        {"a link to a folder", me,
         [&](const fs::path& base) {
             fs::create_directory(base / "elsewhere");
             // The link stands where the user's folder goes and leads to a real folder, so a
             // lookup that followed links would find a folder; the expected false shows links are
             // refused.
             fs::create_directory_symlink(base / "elsewhere", base / std::to_string(me));
         },
         false},
        // Made by this process, so it belongs to this user and not to the one asked for.
        {"another user's", other, [&](const fs::path& base) { fs::create_directory(base / std::to_string(other)); },
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test_support::TemporaryFolder base;
        // Each case gets a fresh base folder, so no entry from one case is seen by the next.
        c.make(base.path());
        const auto found = systemRuntimeFolder(c.asked, base.path());
        // The expected path is built from the uid asked for, so a wrong uid in the result fails
        // even when a folder is found.
        EXPECT_EQ(found, c.found ? std::optional<fs::path>(base.path() / std::to_string(c.asked)) : std::optional<fs::path>());
    }
}

// Where the settings of a program started without XDG_CONFIG_HOME would be, set against where
// they are: only another folder counts as moved. Before the program first stores its settings
// the home folder may have no ".config" yet (the fresh one): the paths alone must tell the usual
// folder then, however XDG_CONFIG_HOME spells it.
TEST(MovedConfigFolder, OnlyAnotherFolderThanTheHomeOne) {
    test_support::TemporaryFolder folder;
    const auto home = folder.path() / "home";
    const auto fresh = folder.path() / "fresh";
    // home holds .config, a real folder "elsewhere" and "linked", a link to .config; fresh holds
    // no .config at all.
    fs::create_directories(home / ".config");
    fs::create_directory(home / "elsewhere");
    fs::create_directory(fresh);
    fs::create_directory_symlink(home / ".config", home / "linked");
    const auto in = [&](const char* name) { return (home / name).string(); };
    // Built by plain string joining rather than path joining, so trailing slashes and dots stay
    // exactly as written.
    const auto inFresh = [&](const char* name) { return fresh.string() + "/" + name; };
    const struct {
        const char* name;
        fs::path home;
        // nullopt leaves the variable unset, while "" sets it to empty; both, like a relative
        // value, are expected to count as not moved.
        std::optional<std::string> config;
        std::optional<std::string> moved;
    } kCases[] = {
        {"unset", home, std::nullopt, std::nullopt},
        {"empty", home, "", std::nullopt},
        {"relative", home, "elsewhere", std::nullopt},
        {"the home one", home, in(".config"), std::nullopt},
        {"the home one with a trailing slash", home, in(".config") + "/", std::nullopt},
        {"the home one with a dot", home, home.string() + "/./.config", std::nullopt},
        {"a link to the home one", home, in("linked"), std::nullopt},
        {"another folder", home, in("elsewhere"), in("elsewhere")},
        {"another folder not made yet", home, in("later"), in("later")},
        {"fresh: the home one", fresh, inFresh(".config"), std::nullopt},
        {"fresh: with a trailing slash", fresh, inFresh(".config/"), std::nullopt},
        {"fresh: with two trailing slashes", fresh, inFresh(".config//"), std::nullopt},
        {"fresh: with a dot", fresh, inFresh("./.config"), std::nullopt},
        {"fresh: with a dot last", fresh, inFresh(".config/."), std::nullopt},
        {"fresh: another folder with a trailing slash", fresh, inFresh("elsewhere/"), inFresh("elsewhere/")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const test_support::ScopedVariable homeVariable("HOME", c.home.string());
        const test_support::ScopedVariable config("XDG_CONFIG_HOME", c.config);
        const auto moved = movedConfigFolder();
        // Compared as strings, so the result must keep the spelling given, such as the trailing
        // slash of "fresh/elsewhere/".
        EXPECT_EQ(moved ? std::optional(moved->string()) : std::nullopt, c.moved);
    }
}

}  // namespace
}  // namespace platform
