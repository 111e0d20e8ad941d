#include "mcp/oauth/client/detail/step_up_attempts.hpp"

#include <algorithm>

namespace mcp::detail {

bool StepUpAttempts::tryStart(const std::string& key, int limit) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
    if (found == entries_.end()) {
        if (entries_.size() == kCapacity) entries_.pop_front();
        found = entries_.insert(entries_.end(), Entry{key, 0});
    } else {
        entries_.splice(entries_.end(), entries_, found);
    }
    if (found->attempts >= limit) return false;
    ++found->attempts;
    return true;
}

void StepUpAttempts::giveBack(const std::string& key) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
    if (found != entries_.end() && found->attempts > 0) --found->attempts;
}

}  // namespace mcp::detail
