/*
 * Keeps a bounded, oldest-first log of stream events and turns a last-seen event id back into the
 * later messages of that stream. store numbers events from a counter that survives eviction and
 * clear, then drops events from the front until both the count and byte limits hold. eventsAfter
 * parses the id, finds that kept event and gathers what follows it.
 */
#include "mcp/http/detail/event_store.hpp"

#include <algorithm>
#include <charconv>

namespace mcp::detail {

std::size_t EventStore::bytesOf(const StoredEvent& event) noexcept {
    return sizeof(StoredEvent) + event.streamID.size() + (event.message ? event.message->size() : 0);
}

std::string EventStore::eventID(const StoredEvent& event) {
    return event.streamID + "_" + std::to_string(event.number);
}

std::string EventStore::store(const std::string& streamID, std::optional<std::string> message) {
    ++counter_;
    std::string id = streamID + "_" + std::to_string(counter_);
    // With capacity 0 an id is still issued but nothing is kept, so no resume ever finds it.
    if (capacity_ == 0) return id;
    events_.push_back({streamID, counter_, std::move(message)});
    bytes_ += bytesOf(events_.back());
    // An event alone larger than byteCapacity_ empties the deque, bringing bytes_ back to 0.
    while (!events_.empty() && (events_.size() > capacity_ || bytes_ > byteCapacity_)) {
        bytes_ -= bytesOf(events_.front());
        events_.pop_front();
    }
    return id;
}

std::optional<EventStore::Replay> EventStore::eventsAfter(std::string_view lastEventID) const {
    // An id is the stream id (which may hold "_" itself), "_" and the number as written.
    const auto separator = lastEventID.rfind('_');
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view streamID = lastEventID.substr(0, separator);
    const std::string_view digits = lastEventID.substr(separator + 1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Leading zeros are refused, so "s_07" can't name event 7; only the exact text store issued
    // matches.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }

    const auto named = std::find_if(events_.begin(), events_.end(), [&](const StoredEvent& event) {
        return event.number == number && event.streamID == streamID;
    });
    if (named == events_.end()) return std::nullopt;

    Replay replay{named->streamID, {}};
    // Events of other streams sit between those of this one and are skipped.
    for (auto event = std::next(named); event != events_.end(); ++event) {
        // Priming events only mark a place to resume from; they carry nothing to replay.
        if (event->streamID == replay.streamID && event->message) {
            replay.events.emplace_back(eventID(*event), *event->message);
        }
    }
    return replay;
}

void EventStore::clear() noexcept {
    events_.clear();
    bytes_ = 0;
}

}  // namespace mcp::detail
