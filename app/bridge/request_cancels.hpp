#pragma once

#include "mcp/protocol/id.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace app {

// RequestCancels: the client's cancellations as the bridge's two threads see them. The thread
// that reads the input ahead reports each "notifications/cancelled" as it is read; the thread
// that forwards lines asks, before it posts a request, whether the client has given it up
// already, and is stopped when the client does while the request is posted. Lines are known by
// their place in the input (from 1), so that a cancellation reaches only a request before it:
// one for a request already answered, or for an id used again later, reaches nothing.
//
// At most kMaxWaiting cancellations of requests not yet posted are kept (the oldest go first):
// no more can wait than lines the reading is ahead by. Any thread.
class RequestCancels {
public:
    static constexpr std::size_t kMaxWaiting = 256;

    // cancelled: the client gave up the request of id in the line at `place`.
    void cancelled(const mcp::ID& id, std::uint64_t place);

    // begin: the request of id in the line at `place` is about to be posted: a token whose
    // stop is requested when the client cancels it before end(); none when the client has
    // given it up already, and it is not to be posted.
    std::optional<std::stop_token> begin(const mcp::ID& id, std::uint64_t place);

    // end: the request begun last is answered or given up.
    void end();

private:
    struct Line {
        mcp::ID id;
        std::uint64_t place = 0;
    };
    struct Posted {
        Line line;
        std::stop_source stop;
    };

    std::mutex mutex_;
    std::optional<Posted> posted_;
    // Cancellations read ahead of the line being forwarded, oldest first.
    std::deque<Line> waiting_;
};

}  // namespace app
