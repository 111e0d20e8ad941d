/*
 * Keeps the connection count under one mutex. At capacity, admit hands the place of the oldest
 * peer-waiting reader whose patience is over to the new connection, or else marks that someone
 * awaits room. The other calls set a place's flags, drop it from the reading list, or give its
 * count back, reporting when that waiter should wake.
 */
#include "app/host/connection_slots.hpp"

#include <algorithm>
#include <utility>

namespace app {

ConnectionSlots::ConnectionSlots(std::size_t capacity, Clock::duration patience)
    : capacity_(capacity), patience_(patience) {}

ConnectionSlots::Admission ConnectionSlots::admit(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    Admission admission;
    if (open_ >= capacity_) {
        // Stays at max when no reader waits for its peer, so no timed retry is needed.
        admission.askAgainAt = Clock::time_point::max();
        // The oldest idle reader whose patience is over, else the oldest one that has begun its
        // request and waits for the rest of it.
        std::shared_ptr<Place> begun;
        // reading_ is in admission order, so the first match found is the oldest.
        for (const auto& reader : reading_) {
            if (!reader->awaitingPeer_) continue;
            const auto patienceEnds = reader->admitted_ + patience_;
            if (patienceEnds > now) {
                // Example: admitted at 10s with patience 5s, at now 12s, asks again at 15s.
                admission.askAgainAt = std::min(admission.askAgainAt, patienceEnds);
            } else if (!reader->begun_) {
                admission.displaced = reader;
                break;
            } else if (!begun) {
                begun = reader;
            }
        }
        if (!admission.displaced) admission.displaced = std::move(begun);
        if (!admission.displaced) {
            awaitingRoom_ = true;
            return admission;
        }
        // The place passes to the new connection: the count stays.
        admission.displaced->counted_ = false;
        stopReading(*admission.displaced);
    } else {
        ++open_;
    }
    admission.place = std::make_shared<Place>();
    admission.place->admitted_ = now;
    // The stored iterator lets stopReading erase it in constant time; the list shares ownership.
    admission.place->readingAt_ = reading_.insert(reading_.end(), admission.place);
    return admission;
}

void ConnectionSlots::began(Place& place) {
    const std::lock_guard lock(mutex_);
    place.begun_ = true;
}

bool ConnectionSlots::awaitingPeer(Place& place, bool waiting) {
    const std::lock_guard lock(mutex_);
    place.awaitingPeer_ = waiting;
    // Only a still-listed reading that starts waiting claims the pending wake, clearing it so it
    // is reported once.
    return waiting && place.readingAt_ && std::exchange(awaitingRoom_, false);
}

void ConnectionSlots::readingEnded(Place& place) {
    const std::lock_guard lock(mutex_);
    stopReading(place);
}

bool ConnectionSlots::closed(Place& place) {
    const std::lock_guard lock(mutex_);
    stopReading(place);
    // A displaced place passed its count to its successor, so closing it frees nothing.
    if (!std::exchange(place.counted_, false)) return false;
    --open_;
    return std::exchange(awaitingRoom_, false);
}

std::size_t ConnectionSlots::open() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

std::size_t ConnectionSlots::reading() const {
    const std::lock_guard lock(mutex_);
    return reading_.size();
}

void ConnectionSlots::stopReading(Place& place) {
    if (const auto at = std::exchange(place.readingAt_, std::nullopt)) reading_.erase(*at);
}

}  // namespace app
