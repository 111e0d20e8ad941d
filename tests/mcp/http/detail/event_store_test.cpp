/*
 * Checks the event store that numbers events with one counter shared by all streams, as the stream
 * id, an underscore and the number, and replays the later messages of one stream from a given
 * event id. Priming events, stored with no message, take a number but are never replayed. The
 * tests also cover eviction by count and by total bytes, and clear, which forgets events but keeps
 * the counter running.
 */
#include "mcp/http/detail/event_store.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mcp::detail {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// A one-gibibyte budget, so that in the tests using it only the count limit evicts.
constexpr std::size_t kRoomy = std::size_t{1} << 30;

TEST(EventStore, NumbersEventsAcrossStreamsAndReplaysOnlyLaterMessagesOfTheNamedStream) {
    EventStore store(10, kRoomy);
    // Storing nullopt makes a priming event: it takes the next number and marks a point to resume
    // from.
    EXPECT_EQ(store.store("1", std::nullopt), "1_1");
    EXPECT_EQ(store.store("2", std::nullopt), "2_2");
    EXPECT_EQ(store.store("1", "a"), "1_3");
    EXPECT_EQ(store.store("2", "b"), "2_4");
    EXPECT_EQ(store.store("1", std::nullopt), "1_5");
    EXPECT_EQ(store.store("1", "c"), "1_6");

    // A replay names the stream and lists only its messages after the given id, so the priming
    // events 1_1 and 1_5 never appear. The id must be one that was issued on that same stream,
    // written without a sign or a leading zero.
    const struct {
        std::string_view name, lastEventID;
        std::optional<EventStore::Replay> want;
    } kCases[] = {
        {"after priming", "1_1", EventStore::Replay{"1", Events{{"1_3", "a"}, {"1_6", "c"}}}},
        {"after a message", "1_3", EventStore::Replay{"1", Events{{"1_6", "c"}}}},
        {"after the last", "1_6", EventStore::Replay{"1", {}}},
        {"other stream", "2_2", EventStore::Replay{"2", Events{{"2_4", "b"}}}},
        {"never issued", "1_7", std::nullopt},
        {"empty", "", std::nullopt},
        {"no number", "1_", std::nullopt},
        {"no separator", "13", std::nullopt},
        {"number with a leading zero", "1_03", std::nullopt},
        {"number with a sign", "1_+3", std::nullopt},
        {"number of another stream", "2_3", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.eventsAfter(c.lastEventID), c.want);
    }
}

TEST(EventStore, KeepsOnlyTheNewestEventsAndForgetsEvictedIDs) {
    // With room for 3, five stores leave s_3 to s_5. s_3 is still known and replays s_4 and s_5,
    // while the evicted s_2 is rejected.
    EventStore store(3, kRoomy);
    for (int i = 1; i <= 5; ++i) store.store("s", "m" + std::to_string(i));
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(store.eventsAfter("s_2"), std::nullopt) << "evicted";
    EXPECT_EQ(store.eventsAfter("s_3"), (EventStore::Replay{"s", Events{{"s_4", "m4"}, {"s_5", "m5"}}}));
}

// A client choosing long request ids chooses how big the stream ids are: every event of a
// request's stream carries its id, and a thousand such events would hold a thousand copies.
TEST(EventStore, KeepsWithinItsBytesDroppingTheOldestFirst) {
    const std::string longID(1000, 'i');
    const std::string message(500, 'm');
    // Measures the bytes one event of this size costs, so the budget below can be set to exactly
    // three events.
    EventStore probe(10, kRoomy);
    probe.store(longID, message);
    const std::size_t eventBytes = probe.bytes();
    ASSERT_GE(eventBytes, longID.size() + message.size());

    // The count limit is far away, so bytes alone decide eviction, and the first two of five
    // stores are dropped.
    EventStore store(1000, 3 * eventBytes);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(store.store(longID, message));
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(store.bytes(), 3 * eventBytes);
    EXPECT_EQ(store.eventsAfter(ids[1]), std::nullopt) << "dropped for its bytes, as if evicted for the count";
    EXPECT_EQ(store.eventsAfter(ids[2]), (EventStore::Replay{longID, Events{{ids[3], message}, {ids[4], message}}}));

    // One event past the bound on its own takes every older one with it and is not kept:
    // a resume never replays a stream with a gap in it.
    const std::string tooBig(3 * eventBytes, 'b');
    const auto bigID = store.store("s", tooBig);
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.bytes(), 0u);
    EXPECT_EQ(store.eventsAfter(ids[4]), std::nullopt);
    EXPECT_EQ(store.eventsAfter(bigID), std::nullopt);
    // Numbering continues after the purge, and a priming event stored then is known, with nothing
    // after it.
    const auto next = store.store("s", std::nullopt);
    EXPECT_EQ(store.eventsAfter(next), (EventStore::Replay{"s", {}}));
}

TEST(EventStore, ClearingForgetsEventsButKeepsNumbering) {
    EventStore store(3, kRoomy);
    store.store("s", "a");
    store.clear();
    EXPECT_EQ(store.eventsAfter("s_1"), std::nullopt);
    EXPECT_EQ(store.bytes(), 0u);
    // The counter survives clear, so the next id is s_2 rather than s_1 again.
    EXPECT_EQ(store.store("s", "b"), "s_2");
}

}  // namespace
}  // namespace mcp::detail
