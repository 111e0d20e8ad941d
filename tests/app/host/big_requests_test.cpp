/*
 * Tests BigRequests: take hands out places as shared pointers up to the limit and null beyond it,
 * and a place stays held until its last copy goes, even after its BigRequests is gone or with many
 * threads at once.
 */
#include "app/host/big_requests.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace app {
namespace {

TEST(BigRequests, HandsOutAsManyPlacesAsAllowedAndOneMoreOnceOneIsGivenBack) {
    BigRequests requests(2);
    auto first = requests.take();
    auto second = requests.take();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(requests.take(), nullptr) << "a third while two are held";
    EXPECT_EQ(requests.held(), 2u);

    // A place is given back with its last copy.
    auto copy = first;
    first.reset();
    EXPECT_EQ(requests.take(), nullptr) << "a copy still holds the place";
    copy.reset();
    EXPECT_EQ(requests.held(), 1u);
    EXPECT_NE(requests.take(), nullptr);
}

TEST(BigRequests, APlaceMayOutliveTheCount) {
    std::shared_ptr<void> place;
    {
        BigRequests requests(1);
        place = requests.take();
        ASSERT_NE(place, nullptr);
    }
    // The last copy goes after its BigRequests was destroyed; this must end without a crash.
    place.reset();
}

TEST(BigRequests, ManyThreadsTakingAtOnceNeverHoldMoreThanTheLimit) {
    constexpr std::size_t kMost = 3;
    BigRequests requests(kMost);
    std::vector<std::vector<std::shared_ptr<void>>> taken(8);
    {
        // The jthreads join when this block ends, so the counts below are final.
        std::vector<std::jthread> threads;
        for (auto& mine : taken) {
            threads.emplace_back([&requests, &mine] {
                for (int i = 0; i < 1000; ++i) {
                    if (auto place = requests.take()) mine.push_back(std::move(place));
                    // Each thread keeps at most one place, dropping its oldest, so places are
                    // given back while others take.
                    if (mine.size() > 1) mine.erase(mine.begin());
                }
            });
        }
    }
    std::size_t held = 0;
    for (const auto& mine : taken) held += mine.size();
    EXPECT_LE(held, kMost);
    // Every place still owned is counted once, and none given back is still counted.
    EXPECT_EQ(requests.held(), held);
}

}  // namespace
}  // namespace app
