/*
 * Keeps per-key attempt counts in a list ordered from least to most recently used. Lookups are
 * linear, which stays cheap at kCapacity entries.
 */
#include "mcp/oauth/client/detail/step_up_attempts.hpp"

#include <algorithm>

namespace mcp::detail {

std::list<StepUpAttempts::Entry>::iterator StepUpAttempts::find(const std::string& key) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
}

bool StepUpAttempts::tryStart(const std::string& key, int limit) {
    auto found = find(key);
    if (found == entries_.end()) {
        // When full, the least recently used key is dropped with its counts.
        if (entries_.size() == kCapacity) entries_.pop_front();
        found = entries_.insert(entries_.end(), Entry{.key = key});
    } else {
        // splice moves the entry to the back in place, marking it most recently used even when the
        // call is refused.
        entries_.splice(entries_.end(), entries_, found);
    }
    if (found->attempts >= limit) return false;
    ++found->attempts;
    return true;
}

void StepUpAttempts::giveBack(const std::string& key) {
    const auto found = find(key);
    // The check never gives back a granted attempt, so attempts never drop below granted.
    if (found != entries_.end() && found->attempts > found->granted) --found->attempts;
}

void StepUpAttempts::grant(const std::string& key) {
    const auto found = find(key);
    if (found != entries_.end() && found->granted < found->attempts) ++found->granted;
}

void StepUpAttempts::forgetGranted() {
    for (auto& entry : entries_) {
        // An entry with 3 attempts, 2 of them granted, keeps 1.
        entry.attempts -= entry.granted;
        entry.granted = 0;
    }
}

}  // namespace mcp::detail
