#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace app {

// HostLimits: how long, and how many at once, the host lets peers take to hand over their
// requests and to take their answers, and how it retries a listener that couldn't be made. A
// request being served (a tool call that waits for the user can take minutes) has no time
// limit. Tests shorten them.
struct HostLimits {
    using Duration = std::chrono::steady_clock::duration;

    // From accepting a connection until its head is complete.
    Duration headDeadline = std::chrono::seconds(10);
    // From accepting a connection until its whole request is read, and until what a refused
    // request still sends has been read and dropped. A peer can't stretch it by sending slowly.
    Duration readDeadline = std::chrono::seconds(30);
    // From the start of writing an answer (or a refusal) until the peer has taken all of it: a
    // peer that doesn't read can't hold its connection, nor a big request's place, for longer.
    Duration writeDeadline = std::chrono::seconds(30);
    // Connections open at once, from accepting to closing. A connection beyond them makes the
    // oldest one still reading its request close, once that one has been open for giveWayAfter;
    // until then, and while every connection is being served, no connection is accepted: the
    // system's listen queue holds them until there is room, and none is refused for being one
    // too many. The program sizes it from its limit on open descriptors (connectionCapFor).
    std::size_t maxConnections = 64;
    // How long a connection still reading its request keeps its place against newer ones: long
    // enough for a request that is on its way, short enough that slow peers can't keep others
    // waiting long, nor cost the host much by reconnecting at once each time they are closed.
    Duration giveWayAfter = std::chrono::seconds(1);
    // Requests with a body of kBigRequestBytes or more held at once, from their head until
    // their answer is written (or their connection ends without one) and their serving is
    // over. Serving one costs tens of times its body (every value it holds is read at once), so
    // a burst of them would cost gigabytes; one beyond these is refused on its head, before its
    // body is read, and can be sent again once one has been answered. No client of the host
    // needs big requests: its requests are a few hundred bytes.
    std::size_t mostBigRequests = 4;
    // While the port can't be bound, the host tries again after this pause, doubled after each
    // failure up to the longest one.
    Duration firstListenRetry = std::chrono::seconds(1);
    Duration longestListenRetry = std::chrono::seconds(30);
};

// kBigRequestBytes: the size of body from which a request counts among the big ones.
inline constexpr std::size_t kBigRequestBytes = std::size_t{1} << 20;

// connectionCapFor: the most connections the host holds at once in a process that may have
// openFileLimit descriptors open: all but those the rest of the program needs (its display,
// its threads' wake-ups, its files, what the tools open), so that a burst of requests from a
// client that opens a connection for each, thousands at once, is simply served. Capped at
// kMostConnections, which bounds what the peers' connections cost the host at most; at least 1.
// Pure.
inline constexpr std::size_t kMostConnections = 8'192;
std::size_t connectionCapFor(std::uint64_t openFileLimit) noexcept;

}  // namespace app
