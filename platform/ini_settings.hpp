#pragma once

#include "platform/settings.hpp"

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace detail {
class IniEntries;
class ParseCache;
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
    // The time now on the system's real-time clock, the one file times are stamped from.
    using Clock = std::function<timespec()>;

    // clock: for tests that make a file older than it is; absent: the system's.
    explicit IniSettings(std::filesystem::path file, Clock clock = {});
    ~IniSettings() override;

    std::optional<std::string> getString(std::string_view key) override;
    void setString(std::string_view key, std::string_view value) override;
    std::string getOrCreateString(std::string_view key, const std::function<std::string()>& make,
                                  const Usable& usable = {}) override;

    const std::filesystem::path& file() const { return file_; }

private:
    // entries: the file's entries as they are now, parsed again only when the file changed.
    std::shared_ptr<const detail::IniEntries> entries();

    std::filesystem::path file_;
    Clock clock_;
    std::mutex parsedMutex_;
    std::unique_ptr<detail::ParseCache> parsed_;
};

// defaultSettingsFile: "vantor-mcp/settings.ini" in userConfigFolder: with an unset, empty or
// relative XDG_CONFIG_HOME, "$HOME/.config/vantor-mcp/settings.ini" (the home folder from the
// password database when HOME is unset). Throws platform::Error when no home folder can be
// found.
std::filesystem::path defaultSettingsFile();

}  // namespace platform
