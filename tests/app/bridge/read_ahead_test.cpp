/*
 * Checks ReadAhead, which reads ahead of next() on a thread of its own once start() is called. It
 * reports each line with its place (1 for the first) to a Seen callback, and the place of a line
 * it holds to a Paused callback, while next() hands the lines over in order. SeenLines records
 * both callbacks under one mutex and lets the test wait on them. FedInput supplies input the test
 * writes as it goes, and ClosesInput, declared after the ReadAhead, is destroyed first and so ends
 * the reading.
 */
#include "app/bridge/read_ahead.hpp"

#include "tests/app/bridge/fed_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace app {
namespace {

using namespace std::chrono_literals;
using test_support::FedInput;

// SeenLines: what the reading thread has seen, awaited by the test.
class SeenLines {
public:
    ReadAhead::Seen callback() {
        // Each line seen is stored as "place text", for example "2 second", and waiters in until()
        // are woken.
        return [this](const InputLine& line, std::uint64_t place) {
            const std::lock_guard lock(mutex_);
            seen_.push_back(std::to_string(place) + " " + line.text);
            changed_.notify_all();
        };
    }

    ReadAhead::Paused pausedCallback() {
        return [this](std::uint64_t place) {
            const std::lock_guard lock(mutex_);
            paused_.push_back(place);
            changed_.notify_all();
        };
    }

    // until: whether count lines have been seen within 30 s.
    bool until(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return seen_.size() >= count; });
    }

    // untilPaused: the place of the line the reading held at its count-th pause, once it has
    // paused that often, within 30 s; 0 when it hasn't.
    std::uint64_t untilPaused(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 30s, [&] { return paused_.size() >= count; })) return 0;
        // The count-th pause sits at index count - 1. A timeout returns 0, a value no place takes
        // since places start at 1.
        return paused_[count - 1];
    }

    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
    std::vector<std::uint64_t> paused_;
};

TEST(ReadAhead, EachLineIsSeenAsItComesBeforeTheOnesAheadOfItAreTaken) {
    FedInput input;
    SeenLines seen;
    ReadAhead ahead(input.stream(), 100, seen.callback());
    const test_support::ClosesInput closing(input);
    ahead.start();
    input.feedLine("first");
    ASSERT_TRUE(seen.until(1));
    // The carriage return before the line feed is dropped, so this line is seen as "2 second".
    input.feedLine("second\r");
    ASSERT_TRUE(seen.until(2)) << "the second line is read while the first waits";
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"1 first", "2 second"}));

    auto first = ahead.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->line.text, "first");
    EXPECT_EQ(first->place, 1u);
    auto second = ahead.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->line.text, "second");
    EXPECT_EQ(second->place, 2u);
    // Closing lets the reading thread reach end of input, so next() yields none instead of
    // waiting.
    input.close();
    EXPECT_FALSE(ahead.next()) << "the input has ended";
}

TEST(ReadAhead, UntilStartedEachLineIsReadWhenAskedForAndThenThePlacesGoOn) {
    std::istringstream input("one\ntwo\nthree\nfour\n");
    SeenLines seen;
    ReadAhead ahead(input, 100, seen.callback());
    auto first = ahead.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->line.text, "one");
    EXPECT_EQ(first->place, 1u);
    // "one\n" is 4 bytes, so a stream position of 4 shows that next() read just that line before
    // the start.
    EXPECT_EQ(input.tellg(), 4) << "nothing is read ahead before the start";

    ahead.start();
    // After the start, places go on from 2, where next() left off.
    ASSERT_TRUE(seen.until(3));
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"2 two", "3 three", "4 four"}));
    for (const auto& [text, place] : {std::pair{"two", 2u}, {"three", 3u}, {"four", 4u}}) {
        auto next = ahead.next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->line.text, text);
        EXPECT_EQ(next->place, place);
    }
    EXPECT_FALSE(ahead.next());
}

TEST(ReadAhead, TheReadingWaitsWhileTheLimitOfLinesIsAhead) {
    FedInput input;
    SeenLines seen;
    ReadAhead ahead(input.stream(), 100, seen.callback(), {.lines = 2, .bytes = 1000}, seen.pausedCallback());
    const test_support::ClosesInput closing(input);
    ahead.start();
    for (int line = 1; line <= 5; ++line) input.feedLine("line " + std::to_string(line));
    EXPECT_EQ(seen.untilPaused(1), 3u) << "two lines wait, and the third is read, waiting for room";
    EXPECT_EQ(seen.lines().size(), 3u);

    for (int line = 1; line <= 5; ++line) {
        auto next = ahead.next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->line.text, "line " + std::to_string(line));
    }
    EXPECT_EQ(seen.lines().size(), 5u);
}

TEST(ReadAhead, TheReadingWaitsWhileTheLimitOfBytesIsAheadButALongerLineComesAlone) {
    FedInput input;
    SeenLines seen;
    ReadAhead ahead(input.stream(), 100, seen.callback(), {.lines = 100, .bytes = 10}, seen.pausedCallback());
    const test_support::ClosesInput closing(input);
    ahead.start();
    input.feedLine(std::string(20, 'a'));
    input.feedLine("bb");
    input.feedLine("cc");
    // The 20-byte line exceeds the 10-byte limit on its own, yet it is taken because nothing else
    // waits. "bb" is then read and held at place 2 until the long line is taken.
    EXPECT_EQ(seen.untilPaused(1), 2u) << "the long line waits alone; the next waits for room";
    EXPECT_EQ(seen.lines().size(), 2u);

    auto next = ahead.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->line.text.size(), 20u);
    ASSERT_TRUE(seen.until(3));
    EXPECT_EQ(ahead.next()->line.text, "bb");
    EXPECT_EQ(ahead.next()->line.text, "cc");
}

// The lines taken give their bytes back: once the limit of bytes has passed through, the
// reading still goes as far ahead as the limit lets it, not one line at a time.
TEST(ReadAhead, TheLinesTakenLeaveTheirBytesBehind) {
    FedInput input;
    SeenLines seen;
    ReadAhead ahead(input.stream(), 100, seen.callback(), {.lines = 100, .bytes = 10}, seen.pausedCallback());
    const test_support::ClosesInput closing(input);
    ahead.start();
    // Each line is taken as soon as it is fed, so 12 bytes pass through, more than the limit of
    // 10.
    for (const auto* text : {"aaaa", "bbbb", "cccc"}) {
        input.feedLine(text);
        auto next = ahead.next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->line.text, text);
    }
    for (const auto* text : {"dd", "ee", "ff", "gg", "hh", "ii"}) input.feedLine(text);
    // Places 1 to 3 are taken, so dd to hh (places 4 to 8), five lines of 2 bytes each, fill the
    // 10-byte limit. ii is then read and held at place 9.
    EXPECT_EQ(seen.untilPaused(1), 9u) << "five lines of two bytes wait, 12 bytes after the first";
    EXPECT_EQ(seen.lines().size(), 9u);
}

}  // namespace
}  // namespace app
