#include "mcp/oauth/client/detail/step_up_attempts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mcp::detail {
namespace {

// The number of keys the class promises to keep, written out: its memory bound is what a
// server naming new scopes with every refusal meets, so a change to it is a change here too.
constexpr int kKept = 32;
constexpr int kLimit = 1;

std::string key(int number) {
    return "https://mcp.example/mcp|tools/call|scope-" + std::to_string(number);
}

// `count` keys from `first` on, each used to its limit.
void exhaust(StepUpAttempts& attempts, int first, int count) {
    for (int number = first; number < first + count; ++number) {
        ASSERT_TRUE(attempts.tryStart(key(number), kLimit)) << key(number);
    }
}

TEST(StepUpAttempts, CountsEachKeyToItsLimit) {
    StepUpAttempts attempts;
    EXPECT_TRUE(attempts.tryStart(key(0), 2));
    EXPECT_TRUE(attempts.tryStart(key(0), 2));
    EXPECT_FALSE(attempts.tryStart(key(0), 2));
    EXPECT_FALSE(attempts.tryStart(key(0), 2)) << "a refused attempt counts nothing, and nothing comes back";
    EXPECT_TRUE(attempts.tryStart(key(1), 2)) << "another key counts on its own";
    EXPECT_EQ(attempts.size(), 2u);
}

// An attempt the authorization server could not answer is given back: the key may be tried
// again as often as before it. Only attempts counted come back.
TEST(StepUpAttempts, GivesBackAnAttemptTheServerCouldNotAnswer) {
    StepUpAttempts attempts;
    EXPECT_TRUE(attempts.tryStart(key(0), 1));
    attempts.giveBack(key(0));
    EXPECT_TRUE(attempts.tryStart(key(0), 1));
    EXPECT_FALSE(attempts.tryStart(key(0), 1));
    attempts.giveBack(key(0));
    attempts.giveBack(key(0));
    EXPECT_TRUE(attempts.tryStart(key(0), 1));
    EXPECT_FALSE(attempts.tryStart(key(0), 1)) << "a second give-back of one attempt counts nothing";
    attempts.giveBack(key(1));
    EXPECT_EQ(attempts.size(), 1u) << "a key never started is not kept";
}

// A granted attempt counts until its token is renewed otherwise than by a step-up: then the key
// may be tried as often again. Attempts refused by the server, or still running, stay counted,
// and an outage gives back no granted attempt.
TEST(StepUpAttempts, ForgetsGrantedAttemptsWhenTheirTokenIsRenewed) {
    StepUpAttempts attempts;
    EXPECT_TRUE(attempts.tryStart(key(0), 2));
    attempts.grant(key(0));
    EXPECT_TRUE(attempts.tryStart(key(0), 2));
    attempts.grant(key(0));
    EXPECT_FALSE(attempts.tryStart(key(0), 2));
    attempts.giveBack(key(0));
    EXPECT_FALSE(attempts.tryStart(key(0), 2)) << "a granted attempt is not an outage";
    attempts.forgetGranted();
    EXPECT_TRUE(attempts.tryStart(key(0), 2));
    EXPECT_TRUE(attempts.tryStart(key(0), 2)) << "refused, say";
    attempts.grant(key(0));
    attempts.forgetGranted();
    EXPECT_TRUE(attempts.tryStart(key(0), 2));
    EXPECT_FALSE(attempts.tryStart(key(0), 2)) << "the refused attempt stays counted";
    attempts.grant(key(1));
    EXPECT_EQ(attempts.size(), 1u) << "a key never started is not kept";
}

// Keys used only once each, as a server naming new scopes with every refusal makes them: the
// oldest is let go when one more comes, and counts from zero if it comes back; the rest are
// still refused.
TEST(StepUpAttempts, KeepsOnlyTheMostRecentKeys) {
    StepUpAttempts attempts;
    exhaust(attempts, 0, kKept);
    EXPECT_EQ(attempts.size(), static_cast<std::size_t>(kKept));
    exhaust(attempts, kKept, 1);
    EXPECT_EQ(attempts.size(), static_cast<std::size_t>(kKept));
    // Newest first, so that no check makes room by pushing out a key still to be checked.
    for (int number = kKept; number >= 2; --number) {
        EXPECT_FALSE(attempts.tryStart(key(number), kLimit)) << key(number) << " was let go";
    }
    EXPECT_TRUE(attempts.tryStart(key(0), kLimit)) << "the oldest key is still kept";

    exhaust(attempts, 1000, 10 * kKept);
    EXPECT_EQ(attempts.size(), static_cast<std::size_t>(kKept));
}

// A key the server keeps refusing stays refused however many other keys come and go, as long
// as it is met again before kKept others: a use moves it to the back of the line.
TEST(StepUpAttempts, AKeyInUseOutlivesOlderOnes) {
    StepUpAttempts attempts;
    exhaust(attempts, 0, kKept);
    // key(0), the oldest, is met again: key(1) is the oldest now.
    EXPECT_FALSE(attempts.tryStart(key(0), kLimit));
    exhaust(attempts, kKept, 1);
    EXPECT_TRUE(attempts.tryStart(key(1), kLimit)) << "the oldest key unused is still kept";
    EXPECT_FALSE(attempts.tryStart(key(0), kLimit)) << "the key used was let go";

    // Met again every kKept - 1 new keys, it is never let go.
    for (int round = 0; round < 5; ++round) {
        exhaust(attempts, 100 * (round + 1), kKept - 1);
        EXPECT_FALSE(attempts.tryStart(key(0), kLimit)) << "round " << round;
    }
}

}  // namespace
}  // namespace mcp::detail
