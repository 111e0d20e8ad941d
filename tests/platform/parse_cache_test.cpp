/*
 * Checks when ParseCache hands back a parse it was given. keep records a file's state, the time it
 * was read and the parsed entries. find serves those entries only for a file state equal in every
 * field, down to the nanosecond, and only if both its modification and change times lie more than
 * the grain before that read. The cases fix the grain by example: times 3 seconds old are served,
 * times 2 seconds old are not.
 */
#include "platform/detail/parse_cache.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace platform::detail {
namespace {

// A fixed read time, so every case gives the same result whatever the clock shows.
constexpr time_t kNow = 1'800'000'000;

FileState stateAt(time_t modified, time_t changed) {
    return {1, 42, 100, {modified, 500}, {changed, 700}};
}

// Whether a parse of a file in parsed, read at now, is served for a file in read.
TEST(ParseCache, ServesAParseOnlyForAnUnchangedFileLeftAloneLongerThanTheGrain) {
    const auto old = stateAt(kNow - 60, kNow - 60);
    // Copies the old state and alters one field, so each case differs from the parsed state in
    // that field alone.
    const auto changed = [&](auto change) {
        auto state = old;
        change(state);
        return state;
    };
    const struct {
        const char* name;
        FileState parsed;
        FileState read;
        bool served;
    } kCases[] = {
        {"left alone for a minute", old, old, true},
        {"left alone for just over the grain", stateAt(kNow - 3, kNow - 3), stateAt(kNow - 3, kNow - 3), true},
        // Within the grain a change may leave every time as it was: the parse can't be trusted.
        {"written a second before", stateAt(kNow - 1, kNow - 1), stateAt(kNow - 1, kNow - 1), false},
        {"written the grain before", stateAt(kNow - 2, kNow - 2), stateAt(kNow - 2, kNow - 2), false},
        {"written now", stateAt(kNow, kNow), stateAt(kNow, kNow), false},
        {"its modification time put back, its change time recent", stateAt(kNow - 60, kNow - 1),
         stateAt(kNow - 60, kNow - 1), false},
        {"another file put in its place", old, changed([](FileState& s) { s.inode = 43; }), false},
        {"on another device", old, changed([](FileState& s) { s.device = 2; }), false},
        {"grown", old, changed([](FileState& s) { s.size = 101; }), false},
        {"modified within the same second", old, changed([](FileState& s) { s.modified.tv_nsec = 501; }), false},
        {"modified later", old, changed([](FileState& s) { s.modified.tv_sec = kNow - 30; }), false},
        {"changed within the same second", old, changed([](FileState& s) { s.changed.tv_nsec = 701; }), false},
        {"changed later", old, changed([](FileState& s) { s.changed.tv_sec = kNow - 30; }), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh cache for each case, so an earlier keep can't serve this find.
        ParseCache cache;
        const auto entries = std::make_shared<const IniEntries>();
        cache.keep(c.parsed, {kNow, 0}, entries);
        // Served means find returns the very pointer that keep was given.
        EXPECT_EQ(cache.find(c.read) == entries, c.served);
    }
}

}  // namespace
}  // namespace platform::detail
