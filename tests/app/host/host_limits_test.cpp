/*
 * Checks connectionCapFor against a table of open-file limits. The expected caps leave 256
 * descriptors to the rest of the program, take half the limit below 512, never drop under 1, and
 * stop at kMostConnections.
 */
#include "app/host/host_limits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace app {
namespace {

TEST(ConnectionCap, LeavesTheProgramItsDescriptorsAndHoldsThousandsWhereTheLimitAllows) {
    constexpr struct {
        std::string_view name;
        std::uint64_t openFileLimit;
        std::size_t want;
    } kCases[] = {
        {"no descriptors known", 0, 1},
        {"one descriptor", 1, 1},
        {"a tiny limit: half of it", 100, 50},
        {"just under twice the margin", 511, 255},
        {"twice the margin", 512, 256},
        {"the usual soft limit", 1'024, 768},
        {"a raised limit", 4'096, 3'840},
        {"just under the ceiling", kMostConnections + 255, kMostConnections - 1},
        {"the ceiling", kMostConnections + 256, kMostConnections},
        {"a common hard limit", 524'288, kMostConnections},
        {"unlimited", std::numeric_limits<std::uint64_t>::max(), kMostConnections},
    };
    for (const auto& row : kCases) {
        // For 1,024 the expected cap is 1,024 minus 256, which is 768; the row's name marks which
        // case failed.
        EXPECT_EQ(connectionCapFor(row.openFileLimit), row.want) << row.name;
    }
}

}  // namespace
}  // namespace app
