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
// that reads the input ahead reports each request it reads and each "notifications/cancelled";
// the thread that forwards lines asks, before it posts a request, whether the client has given
// it up already, and is stopped when the client does while the request is posted. Lines are
// known by their place in the input (from 1).
//
// A cancellation gives up the newest request with its id that the client sent before it, and
// none other: one for a request already answered reaches nothing, and when the client uses an
// id again, one sent after the second request reaches only that, also while the first is
// still posted.
//
// At most kMaxKept requests read and kMaxKept cancellations of requests not yet posted are
// kept (the oldest go first, but never the request being posted): no more can wait than lines
// the reading is ahead by. Any thread.
class RequestCancels {
public:
    static constexpr std::size_t kMaxKept = 256;

    // read: the client sent a request of id in the line at `place`. Reported in the order of
    // the input, before any line after it.
    void read(const mcp::ID& id, std::uint64_t place);

    // cancelled: the client gave up the request of id it sent last before the line at `place`.
    void cancelled(const mcp::ID& id, std::uint64_t place);

    // begin: the request of id in the line at `place` is about to be posted: a token whose
    // stop is requested when the client cancels it before end(); none when the client has
    // given it up already, and it is not to be posted. The request counts as read.
    std::optional<std::stop_token> begin(const mcp::ID& id, std::uint64_t place);

    // end: the request begun last is answered or given up.
    void end();

private:
    struct Line {
        mcp::ID id;
        std::uint64_t place = 0;
    };
    struct Posted {
        std::uint64_t place = 0;
        std::stop_source stop;
    };

    // Under the lock.
    void noteRequest(const mcp::ID& id, std::uint64_t place);

    std::mutex mutex_;
    std::optional<Posted> posted_;
    // Requests read and not yet answered, in the order of the input.
    std::deque<Line> requests_;
    // The places of requests given up before their turn, oldest first.
    std::deque<std::uint64_t> givenUp_;
};

}  // namespace app
