#include "app/bridge/request_cancels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace app {
namespace {

// One step of the two threads, in the order the test gives: a cancellation read at a place,
// or a request at a place begun (and, unless it is the last step, ended).
struct Step {
    enum class Kind { cancel, request } kind;
    mcp::ID id;
    std::uint64_t place;
};

// What became of the last request: skipped, stopped while posted, or posted undisturbed.
enum class Fate { skipped, stopped, undisturbed };

Fate fateOfLast(const std::vector<Step>& steps, const std::vector<Step>& whilePosted) {
    RequestCancels cancels;
    std::optional<std::stop_token> last;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const auto& step = steps[index];
        if (step.kind == Step::Kind::cancel) {
            cancels.cancelled(step.id, step.place);
            continue;
        }
        last = cancels.begin(step.id, step.place);
        if (index + 1 < steps.size() && last) cancels.end();
    }
    if (!last) return Fate::skipped;
    for (const auto& step : whilePosted) cancels.cancelled(step.id, step.place);
    return last->stop_requested() ? Fate::stopped : Fate::undisturbed;
}

TEST(RequestCancels, ACancellationReachesOnlyTheRequestItNamesBeforeIt) {
    using enum Step::Kind;
    const struct {
        std::string_view name;
        std::vector<Step> steps;
        std::vector<Step> whilePosted;
        Fate want;
    } kCases[] = {
        {"cancelled while posted", {{request, 2, 1}}, {{cancel, 2, 2}}, Fate::stopped},
        {"a string id", {{request, "a", 1}}, {{cancel, "a", 4}}, Fate::stopped},
        {"another request's id", {{request, 2, 1}}, {{cancel, 3, 2}}, Fate::undisturbed},
        {"the string \"2\" is not the number 2", {{request, 2, 1}}, {{cancel, "2", 2}}, Fate::undisturbed},
        {"cancelled before its turn", {{request, 1, 1}, {cancel, 2, 3}, {request, 2, 2}}, {}, Fate::skipped},
        {"a cancellation of an answered request reaches none after it",
         {{request, 2, 1}, {cancel, 2, 2}, {request, 2, 3}}, {}, Fate::undisturbed},
        {"one cancellation skips one request", {{cancel, 2, 3}, {request, 2, 1}, {request, 2, 2}}, {}, Fate::undisturbed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fateOfLast(c.steps, c.whilePosted), c.want);
    }
}

TEST(RequestCancels, AtMostTheLimitOfCancellationsWaitTheOldestGoingFirst) {
    RequestCancels cancels;
    const auto count = static_cast<std::int64_t>(RequestCancels::kMaxWaiting) + 1;
    for (std::int64_t id = 0; id < count; ++id) cancels.cancelled(id, 1000 + static_cast<std::uint64_t>(id));
    EXPECT_TRUE(cancels.begin(0, 10)) << "the oldest is forgotten";
    cancels.end();
    EXPECT_FALSE(cancels.begin(1, 11)) << "the others are kept";
    EXPECT_FALSE(cancels.begin(count - 1, 12));
}

}  // namespace
}  // namespace app
