#include "app/host/client_recognition.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app {
namespace {

TEST(ClientRecognition, OnlyANameOtherThanTheLatestIsAChange) {
    const struct {
        const char* name;
        bool changes;
    } kSteps[] = {
        {"A", true}, {"A", false}, {"B", true}, {"A", true}, {"", true}, {"", false}, {"a", true},
    };
    ClientRecognition recognition;
    EXPECT_EQ(recognition.latest(), std::nullopt);
    for (const auto& step : kSteps) {
        EXPECT_EQ(recognition.changesTo(step.name), step.changes) << '"' << step.name << '"';
        EXPECT_EQ(recognition.latest(), step.name) << '"' << step.name << '"';
    }
}

// Requests of one client arrive on several threads at once: the main thread must be told its
// name once, not once per thread that saw it first.
TEST(ClientRecognition, ANameSeenOnManyThreadsAtOnceIsOneChange) {
    ClientRecognition recognition;
    std::atomic<int> changes = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 1000; ++j) {
                if (recognition.changesTo("Claude Code")) ++changes;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(recognition.latest(), "Claude Code");
}

}  // namespace
}  // namespace app
