#include "app/bridge/request_cancels.hpp"

#include <algorithm>

namespace app {

void RequestCancels::cancelled(const mcp::ID& id, std::uint64_t place) {
    std::optional<std::stop_source> stopping;
    {
        const std::lock_guard lock(mutex_);
        if (posted_ && posted_->line.id == id && posted_->line.place < place) {
            stopping = posted_->stop;
        } else if (!posted_ || posted_->line.place < place) {
            if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
            waiting_.push_back({id, place});
        }
    }
    // Outside the lock: the stop's callbacks run here, on this thread.
    if (stopping) stopping->request_stop();
}

std::optional<std::stop_token> RequestCancels::begin(const mcp::ID& id, std::uint64_t place) {
    const std::lock_guard lock(mutex_);
    // Those read before this line were for requests already posted, or for none.
    std::erase_if(waiting_, [place](const Line& line) { return line.place < place; });
    const auto given = std::find_if(waiting_.begin(), waiting_.end(), [&id](const Line& line) { return line.id == id; });
    if (given != waiting_.end()) {
        waiting_.erase(given);
        return std::nullopt;
    }
    posted_.emplace(Posted{{id, place}, std::stop_source()});
    return posted_->stop.get_token();
}

void RequestCancels::end() {
    const std::lock_guard lock(mutex_);
    posted_.reset();
}

}  // namespace app
