#include "platform/open_file_limit.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace platform {
namespace {

rlimit openFileLimit() {
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit;
}

// A desktop session commonly starts programs with a soft limit of 1024 beneath a far higher
// hard one; the host is sized from what the raise gives.
TEST(OpenFileLimit, ALoweredSoftLimitIsRaisedToTheHardOneAndReported) {
    auto lowered = openFileLimit();
    if (lowered.rlim_max == RLIM_INFINITY || lowered.rlim_max < 128) GTEST_SKIP() << "hard limit " << lowered.rlim_max;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_EQ(raiseOpenFileLimit(), lowered.rlim_max);
    EXPECT_EQ(openFileLimit().rlim_cur, lowered.rlim_max);
    EXPECT_EQ(raiseOpenFileLimit(), lowered.rlim_max) << "a second raise keeps it";
}

}  // namespace
}  // namespace platform
