#include "app/bridge/request_cancels.hpp"

#include <algorithm>

namespace app {

void RequestCancels::noteRequest(const mcp::ID& id, std::uint64_t place) {
    if (!requests_.empty() && requests_.back().place >= place) return;
    if (requests_.size() >= kMaxKept) {
        // The request being posted stays: it is the first of those kept (begin drops the ones
        // before it), and the one whose cancellation can't wait for its turn.
        auto oldest = requests_.begin();
        if (posted_ && oldest->place == posted_->place) ++oldest;
        requests_.erase(oldest);
    }
    requests_.push_back({id, place});
}

void RequestCancels::read(const mcp::ID& id, std::uint64_t place) {
    const std::lock_guard lock(mutex_);
    noteRequest(id, place);
}

void RequestCancels::cancelled(const mcp::ID& id, std::uint64_t place) {
    std::optional<std::stop_source> stopping;
    {
        const std::lock_guard lock(mutex_);
        const auto named = std::find_if(requests_.rbegin(), requests_.rend(),
                                        [&](const Line& line) { return line.id == id && line.place < place; });
        // None: the request it names was answered, or never sent.
        if (named == requests_.rend()) return;
        const auto target = named->place;
        if (posted_ && posted_->place == target) {
            stopping = posted_->stop;
        } else if (!posted_ || posted_->place < target) {
            if (std::find(givenUp_.begin(), givenUp_.end(), target) != givenUp_.end()) return;
            if (givenUp_.size() >= kMaxKept) givenUp_.pop_front();
            givenUp_.push_back(target);
        }
    }
    // Outside the lock: the stop's callbacks run here, on this thread.
    if (stopping) stopping->request_stop();
}

std::optional<std::stop_token> RequestCancels::begin(const mcp::ID& id, std::uint64_t place) {
    const std::lock_guard lock(mutex_);
    // Those before this line are answered, or were never posted.
    std::erase_if(requests_, [place](const Line& line) { return line.place < place; });
    std::erase_if(givenUp_, [place](std::uint64_t given) { return given < place; });
    noteRequest(id, place);
    const auto given = std::find(givenUp_.begin(), givenUp_.end(), place);
    if (given != givenUp_.end()) {
        givenUp_.erase(given);
        return std::nullopt;
    }
    posted_.emplace(Posted{place, std::stop_source()});
    return posted_->stop.get_token();
}

void RequestCancels::end() {
    const std::lock_guard lock(mutex_);
    posted_.reset();
}

}  // namespace app
