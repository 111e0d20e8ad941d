#pragma once

// EventStore: the events an HTTP server session has written to its Server-Sent Events
// streams, kept so that a client whose connection broke can resume a stream by naming the
// last event it saw.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mcp::detail {

class EventStore {
public:
    // What a resume replays: the stream the named event belongs to, and the (event id,
    // message) of every later message event of that stream, oldest first.
    struct Replay {
        std::string streamID;
        std::vector<std::pair<std::string, std::string>> events;

        friend bool operator==(const Replay&, const Replay&) = default;
    };

    // Keeps the newest events, at most `capacity` of them and at most `byteCapacity` bytes
    // (see `bytes()`); the oldest are dropped as new ones arrive, so a long session holds
    // bounded memory whatever its messages and ids. An event bigger than `byteCapacity` on its
    // own is dropped with all before it.
    EventStore(std::size_t capacity, std::size_t byteCapacity) : capacity_(capacity), byteCapacity_(byteCapacity) {}

    // Records an event of `streamID` (`message` absent for a priming event) and returns its
    // id: the stream id, "_", and the number of events stored so far (counting dropped and
    // cleared ones), so ids never repeat.
    std::string store(const std::string& streamID, std::optional<std::string> message);

    // The replay after the kept event `lastEventID`; absent when no kept event has that id
    // (never issued, dropped, or cleared).
    std::optional<Replay> eventsAfter(std::string_view lastEventID) const;

    // Forgets every event; the numbering goes on.
    void clear() noexcept;

    std::size_t size() const noexcept { return events_.size(); }
    // What the kept events hold: for each, its stream id, its message and the record itself.
    std::size_t bytes() const noexcept { return bytes_; }

private:
    // One kept event; its id is made again from the stream id and the number, so that a long
    // stream id is held once per event, not twice.
    struct StoredEvent {
        std::string streamID;
        std::uint64_t number = 0;
        std::optional<std::string> message;
    };

    static std::size_t bytesOf(const StoredEvent& event) noexcept;
    static std::string eventID(const StoredEvent& event);

    std::size_t capacity_;
    std::size_t byteCapacity_;
    std::uint64_t counter_ = 0;
    std::size_t bytes_ = 0;
    std::deque<StoredEvent> events_;
};

}  // namespace mcp::detail
