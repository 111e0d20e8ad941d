#include "platform/ini_settings.hpp"

#include "platform/detail/file_descriptor.hpp"
#include "platform/detail/ini.hpp"
#include "platform/detail/parse_cache.hpp"
#include "platform/detail/private_folder.hpp"
#include "platform/detail/replace_file.hpp"
#include "platform/error.hpp"
#include "platform/session/user_folders.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>

namespace platform {

namespace {

using detail::FileDescriptor;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// SettingsLock: holds the exclusive flock on the store's lock file while it lives. Locks
// belong to open file descriptions, so two threads of one process exclude each other too.
class SettingsLock {
public:
    explicit SettingsLock(const std::filesystem::path& lockFile)
        : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode)) {
        if (fd_.get() < 0) throw errnoError("Can't open " + lockFile.string(), errno);
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) throw errnoError("Can't lock " + lockFile.string(), errno);
        }
    }

private:
    FileDescriptor fd_;
};

// Prepares the folder for a write: made when missing, and closed to other users when it is
// ours and open to them (an earlier umask may have made it so). A sticky folder is a shared
// one, such as /tmp, and is left as it is.
void prepareFolder(const std::filesystem::path& folder) {
    detail::makePrivateFolder(folder);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) throw errnoError("Can't use " + folder.string(), errno);
    if (info.st_uid == ::geteuid() && (info.st_mode & S_ISVTX) == 0 && (info.st_mode & 0077) != 0) {
        ::chmod(folder.c_str(), kFolderMode);
    }
}

std::filesystem::path lockFileOf(const std::filesystem::path& file) {
    auto lock = file;
    lock += ".lock";
    return lock;
}

std::string tooLargeText(const std::filesystem::path& file) {
    return "The settings file " + file.string() + " is larger than a settings file may be (1 MiB), so it is " +
           "left as it is and not read. Take out what was added to it, or remove it to start with new settings.";
}

// The file's contents, read through fd: at most kMaxSettingsFileBytes, whatever it has grown
// to since it was looked at.
std::string readBounded(int fd, const std::filesystem::path& file) {
    std::string text;
    char buffer[16384];
    for (;;) {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) return text;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw errnoError("Can't read " + file.string(), errno);
        }
        if (text.size() + static_cast<std::size_t>(count) > kMaxSettingsFileBytes) throw Error(tooLargeText(file));
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

struct OpenedFile {
    FileDescriptor fd;
    struct stat info;
};

// The settings file opened for reading, with what fstat tells of it; none when there is none.
// A file of ours open to others, as a restored backup may be, would show them the access
// token: it is closed to them here. Throws platform::Error for a file too large to read.
std::optional<OpenedFile> openSettingsFile(const std::filesystem::path& file) {
    std::optional<OpenedFile> opened(std::in_place, FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC)));
    if (opened->fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw errnoError("Can't read " + file.string(), errno);
    }
    auto& info = opened->info;
    if (::fstat(opened->fd.get(), &info) != 0) throw errnoError("Can't read " + file.string(), errno);
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) != 0 &&
        ::fchmod(opened->fd.get(), info.st_mode & 0700) == 0) {
        ::fstat(opened->fd.get(), &info);
    }
    if (info.st_size > static_cast<off_t>(kMaxSettingsFileBytes)) throw Error(tooLargeText(file));
    return opened;
}

// The file's entries read afresh, for a write under the lock: whatever was parsed before, a
// writer must start from what the file holds now.
detail::IniEntries freshEntries(const std::filesystem::path& file) {
    auto opened = openSettingsFile(file);
    if (!opened) return {};
    return detail::parseIni(readBounded(opened->fd.get(), file));
}

// The file a write replaces: file itself, or, when it is a symbolic link (a user who keeps the
// settings with other dotfiles), the file it leads to, through every link on the way. The
// link stays as the user made it; its target gets the new text.
std::filesystem::path replacedFile(const std::filesystem::path& file) {
    // As many links as the system follows in one path before it gives up (ELOOP).
    constexpr int kMostLinks = 40;
    auto path = file;
    for (int links = 0; links <= kMostLinks; ++links) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::is_symlink(status)) return path;
        const auto target = std::filesystem::read_symlink(path, error);
        if (error) throw errnoError("Can't follow " + path.string(), error.value());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw errnoError("Can't follow " + file.string(), ELOOP);
}

// Replaces file (where it leads, for a link) with text: readers see either the old file or the
// whole new one.
void replaceAtomically(const std::filesystem::path& settingsFile, const std::string& text) {
    detail::replaceFile(replacedFile(settingsFile), text);
}

}  // namespace

IniSettings::IniSettings(std::filesystem::path file, Clock clock)
    : file_(std::move(file)),
      clock_(clock ? std::move(clock) : Clock([] {
          timespec now{};
          ::clock_gettime(CLOCK_REALTIME, &now);
          return now;
      })),
      parsed_(std::make_unique<detail::ParseCache>()) {}

IniSettings::~IniSettings() = default;

std::shared_ptr<const detail::IniEntries> IniSettings::entries() {
    const timespec now = clock_();
    auto opened = openSettingsFile(file_);
    if (!opened) return std::make_shared<const detail::IniEntries>();
    const auto& info = opened->info;
    const detail::FileState state{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    std::lock_guard lock(parsedMutex_);
    if (auto kept = parsed_->find(state)) return kept;
    auto entries = std::make_shared<const detail::IniEntries>(detail::parseIni(readBounded(opened->fd.get(), file_)));
    parsed_->keep(state, now, entries);
    return entries;
}

std::optional<std::string> IniSettings::getString(std::string_view key) {
    validateSettingsKey(key);
    return entries()->get(key);
}

void IniSettings::setString(std::string_view key, std::string_view value) {
    validateSettingsKey(key);
    prepareFolder(file_.parent_path());
    SettingsLock lock(lockFileOf(file_));
    auto entries = freshEntries(file_);
    entries.set(key, value);
    replaceAtomically(file_, detail::writeIni(entries));
}

std::string IniSettings::getOrCreateString(std::string_view key, const std::function<std::string()>& make,
                                           const Usable& usable) {
    validateSettingsKey(key);
    const auto serves = [&](const std::optional<std::string>& stored) { return stored && (!usable || usable(*stored)); };
    if (auto stored = getString(key); serves(stored)) return *stored;
    prepareFolder(file_.parent_path());
    SettingsLock lock(lockFileOf(file_));
    // Another process may have stored one while this one waited for the lock.
    auto entries = freshEntries(file_);
    if (auto stored = entries.get(key); serves(stored)) return *stored;
    auto made = make();
    entries.set(key, made);
    replaceAtomically(file_, detail::writeIni(entries));
    return made;
}

std::filesystem::path defaultSettingsFile() {
    return userConfigFolder() / "vantor-mcp" / "settings.ini";
}

}  // namespace platform
