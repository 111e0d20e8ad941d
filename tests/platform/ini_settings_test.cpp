/*
 * Checks IniSettings, a key=value store kept in one file. The tests cover the permissions it gives
 * the file and its folder on first write, on later writes and on read. They also cover the size
 * limit, replacing the file rather than rewriting it, writing through symbolic links, and reads
 * that stay fresh across instances and outside edits. The rest cover typed values, key rules,
 * getOrCreateString, concurrent writers and the default path. Each test starts from a fresh
 * temporary folder, with the store two folders deep so that folder creation can be seen; modeOf
 * and contentsOf read back what ended up on disk.
 */
#include "platform/ini_settings.hpp"

#include "platform/error.hpp"
#include "tests/support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

using test_support::TemporaryFolder;

mode_t modeOf(const fs::path& path) {
    // stat failing yields 0, so a missing file compares unequal to any expected mode instead of
    // throwing.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    // 07777 keeps the setuid, setgid and sticky bits, so a mode of 01777 can be checked.
    return info.st_mode & 07777;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    // A file that can't be opened gives empty text.
    text << in.rdbuf();
    return text.str();
}

class IniSettingsTest : public ::testing::Test {
protected:
    TemporaryFolder temp;
    // Members are built in order: file needs temp, and settings needs file.
    fs::path file = temp.path() / "config" / "vantor-mcp" / "settings.ini";
    IniSettings settings{file};
};

TEST_F(IniSettingsTest, MissingFileReadsAsEmpty) {
    EXPECT_EQ(settings.getString("token"), std::nullopt);
    EXPECT_EQ(settings.getInt("port"), std::nullopt);
    // Reads create nothing, not even the folder.
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// The store holds the access token: other users may read neither the file nor the folder,
// whatever the umask.
TEST_F(IniSettingsTest, FirstWriteMakesAPrivateFileInAPrivateFolder) {
    // A umask of 022 would leave 0644 and 0755 if the store relied on the defaults; it is put back
    // right after the write.
    const auto old = ::umask(022);
    settings.setString("token", "secret");
    ::umask(old);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(contentsOf(file), "token=secret\n");
}

TEST_F(IniSettingsTest, OpenFolderIsClosedAndLooseFileReplacedOnWrite) {
    fs::create_directories(file.parent_path());
    // A folder at 0755 and a file at 0644 exist before the store writes; one write must tighten
    // both.
    fs::permissions(file.parent_path(), fs::perms(0755));
    std::ofstream(file) << "token=old\n";
    fs::permissions(file, fs::perms(0644));
    settings.setBool("hasSeenWelcome", true);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // The new key goes after the existing one, and the existing line is kept.
    EXPECT_EQ(contentsOf(file), "token=old\nhasSeenWelcome=true\n");
}

TEST_F(IniSettingsTest, SharedStickyFolderIsLeftAsItIs) {
    const auto shared = temp.path() / "shared";
    fs::create_directories(shared);
    // 01777 is a sticky folder shared by all users: the store makes its file private but leaves
    // the folder alone.
    fs::permissions(shared, fs::perms(01777));
    IniSettings inShared(shared / "settings.ini");
    inShared.setString("token", "secret");
    EXPECT_EQ(modeOf(shared), 01777u);
    EXPECT_EQ(modeOf(shared / "settings.ini"), 0600u);
}

TEST_F(IniSettingsTest, ReadsAreFreshAcrossInstances) {
    IniSettings other(file);
    settings.setInt("port", 50000);
    EXPECT_EQ(other.getInt("port"), 50000);
    other.setInt("port", 50001);
    EXPECT_EQ(settings.getInt("port"), 50001);
    std::ofstream(file) << "port=50002\n";
    // An edit made outside any store is seen as well.
    EXPECT_EQ(settings.getInt("port"), 50002);
}

// Every other test reads within the grain of file times of a write, when no parse is kept: here
// the store's clock runs ahead, so the file it reads is older than the grain and its parse is
// kept. Whatever then changes the file, the next read sees the change.
TEST_F(IniSettingsTest, AParseKeptForAFileLeftAloneGivesWayToAnyChange) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Each call moves the store's clock 60 s further ahead.
    const auto later = [&now] {
        now.tv_sec += 60;
        return now;
    };
    // The second argument is the clock the store reads; running it ahead makes the file look older
    // than the grain.
    IniSettings store(file, [&now] { return now; });
    IniSettings other(file);
    const struct {
        const char* name;
        std::function<void()> change;
    } kCases[] = {
        {"the store's own write", [&] { store.setString("port", "2"); }},
        {"another process's write", [&] { other.setString("port", "2"); }},
        {"an edit in place of the same size",
         [&] {
             std::ofstream out(file, std::ios::in | std::ios::out);
             // Overwrites the single digit after "port=", turning "1" into "2", so the size stays
             // the same.
             out.seekp(static_cast<std::streamoff>(contentsOf(file).find("port=") + 5));
             out << '2';
         }},
        {"an edit in place with its modification time put back",
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             {
                 std::ofstream out(file, std::ios::in | std::ios::out);
                 out.seekp(static_cast<std::streamoff>(contentsOf(file).find("port=") + 5));
                 out << '2';
             }
             // Puts the access and modification times back, so only the bytes differ from before.
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        store.setString("port", "1");
        // Moves the write past the grain, so the read after it may be served from a kept parse.
        now = later();
        ASSERT_EQ(store.getString("port"), "1");
        // Read twice: the second read is served from the parse, if one is kept.
        ASSERT_EQ(store.getString("port"), "1");
        c.change();
        EXPECT_EQ(store.getString("port"), "2") << "read at once";
        now = later();
        EXPECT_EQ(store.getString("port"), "2") << "read once the change is older than the grain";
    }
}

// A settings file grown far past what settings take (blank lines added to valid settings, as
// a user's mistake or a stray script may leave it) is refused unread by every read and write,
// with a message that says which file and why, and is left as it was.
TEST_F(IniSettingsTest, FileLargerThanSettingsCanBeIsRefusedAndKept) {
    // 11 plus 13 bytes; in the first case the blank lines make the file exactly
    // kMaxSettingsFileBytes long.
    const std::string valid = "port=50000\ntoken=secret\n";
    const struct {
        const char* name;
        std::size_t blankLines;
        bool refused;
    } kCases[] = {
        {"at the limit", kMaxSettingsFileBytes - valid.size(), false},
        {"one byte more", kMaxSettingsFileBytes - valid.size() + 1, true},
        {"20 MB of blank lines", 20'000'000, true},
    };
    const std::string message = "The settings file " + file.string() +
                                " is larger than a settings file may be (1 MiB), so it is left as it is and not "
                                "read. Take out what was added to it, or remove it to start with new settings.";
    fs::create_directories(file.parent_path());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto text = valid + std::string(c.blankLines, '\n');
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // A new instance per case, so no parse from an earlier case is reused.
        IniSettings fresh(file);
        if (!c.refused) {
            EXPECT_EQ(fresh.getInt("port"), 50000);
            continue;
        }
        const struct {
            const char* name;
            std::function<void()> use;
        } kUses[] = {
            {"read", [&] { (void)fresh.getString("port"); }},
            {"write", [&] { fresh.setInt("port", 50001); }},
            {"token", [&] { (void)fresh.getOrCreateString("token", [] { return std::string("new"); }); }},
        };
        for (const auto& use : kUses) {
            SCOPED_TRACE(use.name);
            try {
                use.use();
                ADD_FAILURE() << "not refused";
            } catch (const Error& error) {
                EXPECT_EQ(error.what(), message);
            }
        }
        // The comparison is made with == so that a mismatch doesn't print 20 MB of text.
        EXPECT_TRUE(contentsOf(file) == text) << "the file was changed";
    }
}

// A file of ours that others may read, as a restored backup may be, shows them the access
// token: reading it closes it to them, and leaves what it holds.
TEST_F(IniSettingsTest, FileOpenToOthersIsMadePrivateWhenRead) {
    fs::create_directories(file.parent_path());
    // The mode & 0700 check clears the group and other bits: 0644 and 0604 become 0600, while 0400
    // stays 0400.
    for (const mode_t mode : {0644u, 0640u, 0604u, 0666u, 0600u, 0400u}) {
        SCOPED_TRACE(mode);
        std::ofstream(file, std::ios::trunc) << "token=secret\n";
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_EQ(IniSettings(file).getString("token"), "secret");
        EXPECT_EQ(modeOf(file), mode & 0700) << "closed to others, the owner's bits kept";
        EXPECT_EQ(contentsOf(file), "token=secret\n");
    }
}

TEST_F(IniSettingsTest, WritesReplaceTheFileAndLeaveNoTemporaryFiles) {
    const auto before = [&] {
        settings.setString("connectClient", "vsCode");
        // status follows links; after the first write the path is a regular file.
        return fs::status(file).type();
    }();
    EXPECT_EQ(before, fs::file_type::regular);
    const auto inodeOf = [&] {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_ino;
    };
    const auto first = inodeOf();
    settings.setString("connectSection", "manual");
    // A new inode shows that the file was replaced, not rewritten in place.
    EXPECT_NE(inodeOf(), first) << "the file was rewritten in place, not replaced";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The lock file stays beside the settings file; nothing else may be left.
    EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));
}

// A user who keeps dotfiles elsewhere links the settings file there: the first write used to
// put a file of its own in the link's place and leave the target as it was.
TEST_F(IniSettingsTest, ASettingsFileThatIsALinkStaysOneAndItsTargetIsWritten) {
    const struct {
        const char* name;
        fs::path link;  // what the link holds
        bool targetExists;
    } kCases[] = {
        {"an absolute link", temp.path() / "dotfiles" / "settings.ini", true},
        {"a relative link", fs::path("..") / ".." / "dotfiles" / "settings.ini", true},
        {"a link to a file not made yet", temp.path() / "dotfiles" / "settings.ini", false},
        {"a link to a link", temp.path() / "dotfiles" / "current.ini", true},
    };
    const auto target = temp.path() / "dotfiles" / "settings.ini";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both folders are cleared so that no link or file from an earlier case carries over.
        fs::remove_all(temp.path() / "dotfiles");
        fs::remove_all(file.parent_path());
        fs::create_directories(temp.path() / "dotfiles");
        fs::create_directories(file.parent_path());
        if (c.targetExists) {
            std::ofstream(target) << "port=47293\n";
            // The target starts at 0640 so that the test can see it tightened to 0600.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        // The link-to-link case: current.ini points at settings.ini beside it, and the store path
        // points at current.ini.
        if (c.link.filename() == "current.ini") fs::create_symlink("settings.ini", c.link);
        fs::create_symlink(c.link, file);

        IniSettings(file).setString("token", "secret");

        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file))) << "the link stays";
        // The link's text is kept as written, relative or absolute.
        EXPECT_EQ(fs::read_symlink(file), c.link);
        EXPECT_EQ(contentsOf(target), c.targetExists ? "port=47293\ntoken=secret\n" : "token=secret\n");
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(IniSettings(file).getString("token"), "secret");
        // No temporary file is left, beside the link or the target.
        for (const auto& folder : {file.parent_path(), temp.path() / "dotfiles"}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const auto name = entry.path().filename().string();
                EXPECT_TRUE(name == "settings.ini" || name == "settings.ini.lock" || name == "current.ini") << name;
            }
        }
    }
}

TEST_F(IniSettingsTest, TypedValues) {
    // Negative numbers round-trip.
    settings.setInt("port", -1);
    settings.setBool("hasConnectedClient", false);
    settings.setString("token", "not a number");
    EXPECT_EQ(settings.getInt("port"), -1);
    EXPECT_EQ(settings.getBool("hasConnectedClient"), false);
    // Text that is not a number reads as nullopt for int and bool, not as an exception.
    EXPECT_EQ(settings.getInt("token"), std::nullopt);
    EXPECT_EQ(settings.getBool("token"), std::nullopt);
    settings.setString("port", "12x");
    EXPECT_EQ(settings.getInt("port"), std::nullopt);
    // Twenty digits are out of range and read as nullopt.
    settings.setString("port", "99999999999999999999");
    EXPECT_EQ(settings.getInt("port"), std::nullopt);
}

TEST_F(IniSettingsTest, BadKeysAreRefused) {
    // Each of these keys would be misread in a key=value line: empty, holding '=', padded with
    // spaces, looking like a section or a comment, or spanning two lines.
    for (std::string_view key : {"", "a=b", " port", "port ", "[port]", ";port", "line\nbreak"}) {
        EXPECT_THROW(settings.setString(key, "x"), std::invalid_argument) << key;
        // Reads check keys just as writes do.
        EXPECT_THROW((void)settings.getString(key), std::invalid_argument) << key;
    }
}

TEST_F(IniSettingsTest, GetOrCreateMakesOnceAndKeepsOtherKeys) {
    settings.setInt("port", 50000);
    int made = 0;
    const auto make = [&] {
        ++made;
        return std::string("first");
    };
    EXPECT_EQ(settings.getOrCreateString("token", make), "first");
    EXPECT_EQ(settings.getOrCreateString("token", make), "first");
    // The second call finds the stored value and doesn't call make.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(settings.getInt("port"), 50000);
}

TEST_F(IniSettingsTest, GetOrCreateStoresNothingWhenMakeThrows) {
    // An exception from make goes through to the caller and leaves nothing stored.
    EXPECT_THROW(settings.getOrCreateString("token", []() -> std::string { throw Error("no randomness"); }),
                 Error);
    EXPECT_EQ(settings.getString("token"), std::nullopt);
}

TEST_F(IniSettingsTest, ConcurrentWritersLoseNoKeys) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i] {
            // One instance per thread, so only coordination through the file can keep all eight
            // keys.
            IniSettings own(file);
            own.setInt("key" + std::to_string(i), i);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(settings.getInt("key" + std::to_string(i)), i);
}

TEST_F(IniSettingsTest, AStoreThatCantBeWrittenThrowsPlatformError) {
    // The store's folder would lie under a regular file: no user, root included, can make it.
    fs::create_directories(file.parent_path());
    // A regular file stands where a folder must be made, so creating the folder fails whatever the
    // privileges.
    const auto blocker = file.parent_path() / "a file";
    std::ofstream(blocker) << "not a folder";
    IniSettings blocked(blocker / "vantor-mcp" / "settings.ini");
    EXPECT_THROW(blocked.setString("token", "x"), Error);
    // getOrCreateString reports the same failure.
    EXPECT_THROW(blocked.getOrCreateString("token", [] { return std::string("x"); }), Error);
}

TEST(DefaultSettingsFile, FollowsXDGConfigHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate the pointers getenv returned.
    const std::string config = savedConfig ? savedConfig : "", home = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/ada", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(defaultSettingsFile(), fs::path("/tmp/cfg/vantor-mcp/settings.ini"));
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
    EXPECT_EQ(defaultSettingsFile(), fs::path("/home/ada/.config/vantor-mcp/settings.ini"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(defaultSettingsFile(), fs::path("/home/ada/.config/vantor-mcp/settings.ini"));

    // Each variable is restored, or unset if it was unset before.
    savedConfig ? ::setenv("XDG_CONFIG_HOME", config.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace platform
