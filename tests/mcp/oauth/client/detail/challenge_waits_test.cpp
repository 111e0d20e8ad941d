#include "mcp/oauth/client/detail/challenge_waits.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mcp::detail {
namespace {

using Scopes = ChallengeWaits::Scopes;

constexpr const char* kResource = "https://mcp.example/mcp";

ChallengeWaits::Refusal unauthorized(std::optional<std::string> sentHeader) {
    return {.statusCode = 401, .resource = kResource, .scope = std::nullopt, .sentHeader = std::move(sentHeader)};
}

ChallengeWaits::Refusal forbidden(std::optional<std::string> scope, std::string resource = kResource) {
    return {.statusCode = 403, .resource = std::move(resource), .scope = std::move(scope), .sentHeader = "Bearer a"};
}

std::exception_ptr failure(const char* text) { return std::make_exception_ptr(std::runtime_error(text)); }

std::string textOf(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

// A failed authorization is shared with the refusals that waited while it ran and that it
// answered: for a 401, those of the same token; for a 403, those asking for no more than it
// asked. A refusal that arrived after it ended tries anew.
TEST(ChallengeWaits, ShareAFailureOnlyWithTheRefusalsThatWaitedForIt) {
    const struct {
        const char* name;
        ChallengeWaits::Refusal waiting;
        Scopes needed;
        int failedStatus;
        std::optional<std::string> failedHeader;
        Scopes failedRequest;
        bool shared;
    } cases[] = {
        {"401 of the same token", unauthorized("Bearer a"), {}, 401, "Bearer a", {}, true},
        {"401 of no token, after one of none", unauthorized(std::nullopt), {}, 401, std::nullopt, {}, true},
        {"401 of another token", unauthorized("Bearer b"), {}, 401, "Bearer a", {}, false},
        {"401, after a step-up", unauthorized("Bearer a"), {}, 403, "Bearer a", {}, false},
        {"403 asked for", forbidden("t1"), {"t1"}, 403, "Bearer a", {"read", "t1", "t2"}, true},
        {"403 not asked for", forbidden("t3"), {"t3"}, 403, "Bearer a", {"read", "t1", "t2"}, false},
        {"403, after a 401", forbidden("t1"), {"t1"}, 401, "Bearer a", {"read", "t1"}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ChallengeWaits waits;
        const auto leader = waits.arrive(row.failedStatus == 401 ? unauthorized(row.failedHeader) : forbidden("t1"));
        const auto waiting = waits.arrive(row.waiting);
        waits.recordEnd(row.failedStatus, row.failedHeader, row.failedRequest, failure("refused"));
        EXPECT_EQ(textOf(waits.sharedFailure(waiting, row.needed)), row.shared ? "refused" : "");

        // The same refusal arriving once the failure has ended.
        const auto late = waits.arrive(row.waiting);
        EXPECT_EQ(textOf(waits.sharedFailure(late, row.needed)), "");
    }
}

TEST(ChallengeWaits, ShareOnlyAFailureNotASuccessNorOneOfAnEarlierBurst) {
    ChallengeWaits waits;
    {
        const auto earlier = waits.arrive(unauthorized("Bearer a"));
        waits.recordEnd(401, "Bearer a", {}, failure("earlier"));
    }
    const auto waiting = waits.arrive(unauthorized("Bearer a"));
    EXPECT_EQ(textOf(waits.sharedFailure(waiting, {})), "");
    waits.recordEnd(401, "Bearer a", {}, nullptr);
    EXPECT_EQ(textOf(waits.sharedFailure(waiting, {})), "");
    waits.recordEnd(401, "Bearer a", {}, failure("now"));
    EXPECT_EQ(textOf(waits.sharedFailure(waiting, {})), "now");
}

// The scopes of the 403s beside a refusal, without the ids the authorizer gives back.
std::vector<std::optional<std::string>> scopesBeside(const ChallengeWaits& waits,
                                                     const ChallengeWaits::Ticket& ticket) {
    std::vector<std::optional<std::string>> scopes;
    for (const auto& beside : waits.forbiddenBeside(ticket)) scopes.push_back(beside.scope);
    return scopes;
}

TEST(ChallengeWaits, TellTheScopesOfThe403sBesideARefusalOfItsResource) {
    ChallengeWaits waits;
    const auto self = waits.arrive(forbidden("t1"));
    const auto beside = waits.arrive(forbidden("t2"));
    const auto unscoped = waits.arrive(forbidden(std::nullopt));
    const auto elsewhere = waits.arrive(forbidden("t3", "https://other.example/mcp"));
    const auto unauthorizedBeside = waits.arrive(unauthorized("Bearer a"));
    EXPECT_EQ(scopesBeside(waits, self), (std::vector<std::optional<std::string>>{"t2", std::nullopt}));
    {
        const auto gone = waits.arrive(forbidden("t4"));
    }
    EXPECT_EQ(scopesBeside(waits, self), (std::vector<std::optional<std::string>>{"t2", std::nullopt}));
}

// The 403s whose scopes a step-up asked for, when the server refused its scopes, ask alone:
// no other step-up asks for them, and each asks for its own alone.
TEST(ChallengeWaits, LeaveThe403sThatAskAloneOutOfTheScopesBeside) {
    ChallengeWaits waits;
    const auto leader = waits.arrive(forbidden("t1"));
    const auto folded = waits.arrive(forbidden("t2"));
    const auto later = waits.arrive(forbidden("t3"));
    const auto ids = waits.forbiddenBeside(leader);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_FALSE(waits.asksAlone(folded));
    waits.askAlone({ids.front().id});
    EXPECT_TRUE(waits.asksAlone(folded));
    EXPECT_FALSE(waits.asksAlone(later));
    EXPECT_FALSE(waits.asksAlone(leader));
    EXPECT_EQ(scopesBeside(waits, leader), (std::vector<std::optional<std::string>>{"t3"}));
    EXPECT_EQ(scopesBeside(waits, later), (std::vector<std::optional<std::string>>{"t1"}));
    // Another refusal of the same call, later, asks with the others again.
    const auto again = waits.arrive(forbidden("t2"));
    EXPECT_FALSE(waits.asksAlone(again));
}

// A step-up the server refused for its scopes is shared only with the refusals that need every
// scope it added: any of them may be the one refused, and a call fails only for what it needs.
TEST(ChallengeWaits, ShareARefusalOfScopesOnlyWithTheRefusalsThatNeedThemAll) {
    const struct {
        const char* name;
        Scopes added;
        Scopes needed;
        bool shared;
    } cases[] = {
        {"its own scope, needed", {"t3"}, {"t3"}, true},
        {"its own scope, and more needed", {"t3"}, {"t3", "t5"}, true},
        {"another scope needed", {"t3"}, {"t5"}, false},
        {"the scopes of three calls, one of them needed", {"t1", "t2", "t3"}, {"t2"}, false},
        {"nothing added", {}, {"t2"}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ChallengeWaits waits;
        const auto leader = waits.arrive(forbidden("t1"));
        const auto waiting = waits.arrive(forbidden("t2"));
        auto requested = row.added;
        requested.insert("read");
        waits.recordScopeRefusal("Bearer a", requested, row.added, failure("invalid_scope"));
        EXPECT_EQ(textOf(waits.sharedFailure(waiting, row.needed)), row.shared ? "invalid_scope" : "");
    }
}

}  // namespace
}  // namespace mcp::detail
