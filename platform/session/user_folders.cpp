#include "platform/session/user_folders.hpp"

#include "platform/error.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {

namespace {

// The value of an XDG variable that names a folder: the rules ignore a relative one.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// "$HOME/.config", with the home folder from the password database when HOME is unset or
// empty; none when neither gives one.
std::optional<std::filesystem::path> homeConfigFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* user = ::getpwuid(::geteuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::filesystem::path(home) / ".config";
}

// The path without "." parts, ".." resolved as written, and without trailing slashes.
std::filesystem::path tidied(const std::filesystem::path& path) {
    auto tidy = path.lexically_normal();
    if (!tidy.has_filename() && tidy.has_relative_path()) tidy = tidy.parent_path();
    return tidy;
}

}  // namespace

std::filesystem::path userConfigFolder() {
    if (auto config = absoluteVariable("XDG_CONFIG_HOME")) return *config;
    if (auto config = homeConfigFolder()) return *config;
    throw Error("Can't find the home folder for the settings");
}

std::optional<std::filesystem::path> movedConfigFolder() {
    auto config = absoluteVariable("XDG_CONFIG_HOME");
    if (!config) return std::nullopt;
    const auto usual = homeConfigFolder();
    if (!usual) return config;
    if (tidied(*config) == tidied(*usual)) return std::nullopt;
    std::error_code error;
    if (std::filesystem::equivalent(*config, *usual, error)) return std::nullopt;
    return config;
}

std::optional<std::filesystem::path> systemRuntimeFolder(uid_t uid, const std::filesystem::path& base) {
    auto folder = base / std::to_string(uid);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> userRuntimeFolder() {
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) return runtime;
    return systemRuntimeFolder(::geteuid());
}

}  // namespace platform
