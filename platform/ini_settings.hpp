#pragma once

#include "platform/settings.hpp"

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace detail {
class IniEntries;
}

// The most a settings file may hold. The program's own settings take a few hundred bytes; a
// larger file is refused unread, so that a file grown by mistake costs neither time nor memory.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// IniSettings: Settings kept in an INI file of "key=value" lines (platform/detail/ini.hpp).
//
// Each read looks at the file (its device, inode, size and times) and parses it again only when
// it has changed since the last parse, or had changed within the 2 s grain of file times before
// it: a read is fresh, and mostly costs a stat. Writes take
// an exclusive flock on "<file>.lock" beside it, read the file afresh, change the one key and
// replace the file atomically (a temporary file renamed over it), so writers in several
// processes never lose each other's keys and readers never see half a file. A file that is a
// symbolic link stays one: the file it leads to is replaced so, its temporary file beside it.
// The file is made with mode 0600 and its folder (created when missing, with its parents) has
// mode 0700: the store holds the access token. A file of ours found open to other users is
// made 0600 when it is read. A file larger than kMaxSettingsFileBytes is neither read nor
// written: every read and write throws platform::Error saying so, and the file stays as it is.
class IniSettings final : public Settings {
public:
    explicit IniSettings(std::filesystem::path file);
    ~IniSettings() override;

    std::optional<std::string> getString(std::string_view key) override;
    void setString(std::string_view key, std::string_view value) override;
    std::string getOrCreateString(std::string_view key, const std::function<std::string()>& make,
                                  const Usable& usable = {}) override;

    const std::filesystem::path& file() const { return file_; }

private:
    // What the file was when it was parsed; equal when it hasn't changed since.
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        friend bool operator==(const FileState& a, const FileState& b) {
            const auto same = [](const timespec& x, const timespec& y) {
                return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
            };
            return a.device == b.device && a.inode == b.inode && a.size == b.size && same(a.modified, b.modified) &&
                   same(a.changed, b.changed);
        }
    };
    struct Parsed {
        FileState state;
        std::shared_ptr<const detail::IniEntries> entries;
    };

    // entries: the file's entries as they are now, parsed again only when the file changed.
    std::shared_ptr<const detail::IniEntries> entries();

    std::filesystem::path file_;
    std::mutex parsedMutex_;
    std::optional<Parsed> parsed_;
};

// defaultSettingsFile: "vantor-mcp/settings.ini" in userConfigFolder: with an unset, empty or
// relative XDG_CONFIG_HOME, "$HOME/.config/vantor-mcp/settings.ini" (the home folder from the
// password database when HOME is unset). Throws platform::Error when no home folder can be
// found.
std::filesystem::path defaultSettingsFile();

}  // namespace platform
