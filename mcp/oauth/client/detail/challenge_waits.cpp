#include "mcp/oauth/client/detail/challenge_waits.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace mcp::detail {

ChallengeWaits::Ticket::Ticket(Ticket&& other) noexcept
    : waits_(std::exchange(other.waits_, nullptr)), entry_(other.entry_) {}

ChallengeWaits::Ticket::~Ticket() {
    if (waits_) waits_->leave(entry_);
}

ChallengeWaits::Ticket ChallengeWaits::arrive(Refusal refusal) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(Ticket::Entry{std::move(refusal), ended_});
    return Ticket(this, std::prev(waiting_.end()));
}

std::vector<std::optional<std::string>> ChallengeWaits::forbiddenScopesBeside(const Ticket& ticket) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::optional<std::string>> scopes;
    for (auto entry = waiting_.begin(); entry != waiting_.end(); ++entry) {
        if (entry != ticket.entry_ && entry->refusal.statusCode == 403 &&
            entry->refusal.resource == ticket.entry_->refusal.resource) {
            scopes.push_back(entry->refusal.scope);
        }
    }
    return scopes;
}

void ChallengeWaits::recordEnd(int statusCode, std::optional<std::string> refusedHeader, Scopes requested,
                               std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    ++ended_;
    if (failure) {
        failures_.push_back(Failure{ended_, statusCode, std::move(refusedHeader), std::move(requested),
                                    std::move(failure)});
    }
    forgetPastFailures();
}

std::exception_ptr ChallengeWaits::sharedFailure(const Ticket& ticket, const Scopes& needed) const {
    const std::lock_guard lock(mutex_);
    const auto& waiting = *ticket.entry_;
    // The latest first: it is the one that answered what the server says now.
    for (auto failure = failures_.rbegin(); failure != failures_.rend(); ++failure) {
        if (failure->endedAt <= waiting.arrival || failure->statusCode != waiting.refusal.statusCode) continue;
        const bool answersIt =
            waiting.refusal.statusCode == 403
                ? std::includes(failure->requested.begin(), failure->requested.end(), needed.begin(), needed.end())
                : failure->refusedHeader == waiting.refusal.sentHeader;
        if (answersIt) return failure->error;
    }
    return nullptr;
}

void ChallengeWaits::leave(std::list<Ticket::Entry>::iterator entry) {
    const std::lock_guard lock(mutex_);
    waiting_.erase(entry);
    forgetPastFailures();
}

void ChallengeWaits::forgetPastFailures() {
    std::uint64_t earliest = ended_;
    for (const auto& entry : waiting_) earliest = std::min(earliest, entry.arrival);
    std::erase_if(failures_, [&](const Failure& failure) { return failure.endedAt <= earliest; });
}

}  // namespace mcp::detail
