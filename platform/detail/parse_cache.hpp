#pragma once

#include "platform/detail/ini.hpp"

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>

namespace platform::detail {

// The grain of file times: some file systems keep them to the second, FAT to two.
inline constexpr time_t kFileTimeGrainSeconds = 2;

// FileState: what a file is as fstat tells it; equal while the file hasn't changed, as far as
// its times can tell.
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

// ParseCache: the last parse of a settings file, kept only while it can be trusted. A change
// made in place within the grain of the file's times may leave every time as it was, so a parse
// is kept only when the file had been left alone for longer than the grain when it was read;
// it is served while the file keeps that state. Not thread-safe.
class ParseCache {
public:
    // find: the entries kept for a file in state; null when there are none (the file changed,
    // or its last parse wasn't kept).
    std::shared_ptr<const IniEntries> find(const FileState& state) const {
        if (kept_ && kept_->state == state) return kept_->entries;
        return nullptr;
    }

    // keep: entries parsed from a file in state, read at now (the system's real-time clock, as
    // file times are): kept when the file's times lie more than the grain before now, and
    // nothing is kept otherwise.
    void keep(const FileState& state, timespec now, std::shared_ptr<const IniEntries> entries) {
        const auto latest = state.modified.tv_sec > state.changed.tv_sec ? state.modified.tv_sec : state.changed.tv_sec;
        if (latest + kFileTimeGrainSeconds < now.tv_sec) {
            kept_ = Kept{state, std::move(entries)};
        } else {
            kept_.reset();
        }
    }

private:
    struct Kept {
        FileState state;
        std::shared_ptr<const IniEntries> entries;
    };
    std::optional<Kept> kept_;
};

}  // namespace platform::detail
