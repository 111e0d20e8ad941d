/*
 * Implements ReadAhead: a reading thread takes each line from LineReader, reports it to seen and
 * queues it under the mutex once it fits the limits. next() pops from that queue and frees room.
 * Before start(), next() reads lines itself and numbers them, and start() hands the next number to
 * the thread, so places never skip or repeat.
 */
#include "app/bridge/read_ahead.hpp"

#include <utility>

namespace app {

ReadAhead::ReadAhead(std::istream& input, std::size_t lineLimit, Seen seen, ReadAheadLimits limits, Paused paused,
                     Refused refused)
    : reader_(input, lineLimit),
      seen_(std::move(seen)),
      limits_(limits),
      paused_(std::move(paused)),
      refused_(std::move(refused)) {}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    room_.notify_one();
    thread_.join();
}

bool ReadAhead::fits(const InputLine& line) const {
    return waiting_.empty() ||
           (waiting_.size() < limits_.lines && waitingBytes_ + line.text.size() <= limits_.bytes);
}

void ReadAhead::start() {
    if (thread_.joinable()) return;
    // After three lines read directly, nextPlace_ is 4 and the thread numbers from 4.
    thread_ = std::thread([this, first = nextPlace_] { readAll(first); });
}

void ReadAhead::readAll(std::uint64_t first) {
    for (std::uint64_t place = first;; ++place) {
        auto line = reader_.next();
        if (line && seen_) seen_(*line, place);
        std::unique_lock lock(mutex_);
        if (!line) {
            ended_ = true;
            ready_.notify_one();
            return;
        }
        // paused runs only when the wait below will block.
        if (!closing_ && !refusing_ && !fits(*line) && paused_) paused_(place);
        room_.wait(lock, [&] { return closing_ || refusing_ || fits(*line); });
        if (closing_) return;
        // Woken by refusing with still no room: the line is refused and reading goes on.
        if (!fits(*line)) {
            lock.unlock();
            if (refused_) refused_(*line, place);
            continue;
        }
        waitingBytes_ += line->text.size();
        waiting_.push_back({std::move(*line), place});
        ready_.notify_one();
    }
}

void ReadAhead::refuseWhileFull(bool on) {
    {
        const std::lock_guard lock(mutex_);
        refusing_ = on;
    }
    room_.notify_one();
}

std::optional<ReadAhead::Placed> ReadAhead::next() {
    if (!thread_.joinable()) {
        auto line = reader_.next();
        if (!line) return std::nullopt;
        return Placed{std::move(*line), nextPlace_++};
    }
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return ended_ || !waiting_.empty(); });
    if (waiting_.empty()) return std::nullopt;
    auto placed = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= placed.line.text.size();
    // Freed room wakes a paused reader to check fits again.
    room_.notify_one();
    return placed;
}

}  // namespace app
