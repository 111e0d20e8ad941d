#include "app/bridge/request_cancels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace app {
namespace {

// One step of the two threads, in the order the test gives: the reading thread reads a request
// or a cancellation at a place; the forwarding thread begins the request at a place, or ends
// the one it posted.
struct Step {
    enum class Kind { read, cancel, begin, end } kind;
    mcp::ID id = 0;
    std::uint64_t place = 0;
};

// What became of a request begun: skipped, stopped while posted, or posted undisturbed.
enum class Fate { skipped, stopped, undisturbed };

// fates: what became of each request begun, in the order they were begun.
std::vector<Fate> fates(const std::vector<Step>& steps) {
    RequestCancels cancels;
    std::vector<Fate> fates;
    std::optional<std::stop_token> posted;
    const auto end = [&] {
        if (!posted) return;
        fates.back() = posted->stop_requested() ? Fate::stopped : Fate::undisturbed;
        cancels.end();
        posted.reset();
    };
    for (const auto& step : steps) {
        switch (step.kind) {
            case Step::Kind::read:
                cancels.read(step.id, step.place);
                break;
            case Step::Kind::cancel:
                cancels.cancelled(step.id, step.place);
                break;
            case Step::Kind::begin:
                end();
                posted = cancels.begin(step.id, step.place);
                fates.push_back(Fate::skipped);
                break;
            case Step::Kind::end:
                end();
                break;
        }
    }
    end();
    return fates;
}

TEST(RequestCancels, ACancellationReachesTheNewestRequestWithItsIDBeforeItAndNoOther) {
    using enum Step::Kind;
    using enum Fate;
    const struct {
        std::string_view name;
        std::vector<Step> steps;
        std::vector<Fate> want;
    } kCases[] = {
        {"cancelled while posted", {{begin, 2, 1}, {cancel, 2, 2}}, {stopped}},
        {"a string id", {{begin, "a", 1}, {cancel, "a", 4}}, {stopped}},
        {"another request's id", {{begin, 2, 1}, {cancel, 3, 2}}, {undisturbed}},
        {"the string \"2\" is not the number 2", {{begin, 2, 1}, {cancel, "2", 2}}, {undisturbed}},
        {"cancelled before its turn", {{begin, 1, 1}, {read, 2, 2}, {cancel, 2, 3}, {end}, {begin, 2, 2}},
         {undisturbed, skipped}},
        {"a cancellation of an answered request reaches none after it",
         {{begin, 2, 1}, {end}, {cancel, 2, 2}, {read, 2, 3}, {begin, 2, 3}}, {undisturbed, undisturbed}},
        {"an id used again: the cancellation names the later request, not the one posted",
         {{begin, 2, 1}, {read, 2, 2}, {cancel, 2, 3}, {end}, {begin, 2, 2}}, {undisturbed, skipped}},
        {"an id used again: a second cancellation is not spent on the request cancelled first",
         {{begin, 2, 1}, {cancel, 2, 2}, {read, 2, 3}, {cancel, 2, 4}, {end}, {begin, 2, 3}}, {stopped, skipped}},
        {"an id used again while the first is posted, both cancelled before the first ends",
         {{begin, 2, 1}, {read, 2, 2}, {cancel, 2, 3}, {cancel, 2, 4}, {end}, {begin, 2, 2}}, {undisturbed, skipped}},
        {"a cancellation repeated reaches no later request",
         {{begin, 2, 1}, {cancel, 2, 2}, {cancel, 2, 3}, {read, 2, 4}, {end}, {begin, 2, 4}}, {stopped, undisturbed}},
        {"one cancellation skips one request",
         {{read, 2, 1}, {read, 2, 2}, {cancel, 2, 3}, {begin, 2, 1}, {begin, 2, 2}}, {undisturbed, skipped}},
        {"the later request posted when the cancellation comes",
         {{begin, 2, 1}, {read, 2, 2}, {end}, {begin, 2, 2}, {cancel, 2, 3}}, {undisturbed, stopped}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fates(c.steps), c.want);
    }
}

TEST(RequestCancels, AtMostTheLimitOfCancellationsWaitTheOldestGoingFirst) {
    RequestCancels cancels;
    const auto count = static_cast<std::int64_t>(RequestCancels::kMaxKept) + 1;
    const auto placeOf = [](std::int64_t id) { return 10 + static_cast<std::uint64_t>(id); };
    cancels.read(0, placeOf(0));
    cancels.cancelled(0, 1000);
    for (std::int64_t id = 1; id < count; ++id) {
        cancels.read(id, placeOf(id));
        cancels.cancelled(id, 1000 + static_cast<std::uint64_t>(id));
    }
    EXPECT_TRUE(cancels.begin(0, placeOf(0))) << "the oldest is forgotten";
    cancels.end();
    EXPECT_FALSE(cancels.begin(1, placeOf(1))) << "the others are kept";
    EXPECT_FALSE(cancels.begin(count - 1, placeOf(count - 1)));
}

// The read-ahead holds as many lines as the cancellations keep requests: with that many read
// after a look, the look itself was forgotten, and its cancellation found nothing while its
// panel stayed on the user's screen.
TEST(RequestCancels, TheRequestBeingPostedIsNeverForgotten) {
    RequestCancels cancels;
    const auto posted = cancels.begin(5, 1);
    ASSERT_TRUE(posted);
    const auto count = static_cast<std::int64_t>(RequestCancels::kMaxKept) + 10;
    for (std::int64_t id = 100; id < 100 + count; ++id) cancels.read(id, 2 + static_cast<std::uint64_t>(id - 100));
    cancels.cancelled(5, 2 + static_cast<std::uint64_t>(count));
    EXPECT_TRUE(posted->stop_requested());
}

}  // namespace
}  // namespace app
