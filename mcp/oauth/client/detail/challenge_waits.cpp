/*
 * Keeps the refusals being answered in a list and the failed authorizations in a vector, both
 * guarded by one mutex. Each refusal is stamped on arrival with the count of authorizations ended
 * so far. Each failure is stamped with that count as it ends, so a refusal takes only failures
 * stamped after its arrival. A ticket from arrive() holds an iterator to its list entry and erases
 * it when destroyed. Failures that no waiting refusal can still take are dropped each time an
 * authorization ends or a ticket leaves.
 */
#include "mcp/oauth/client/detail/challenge_waits.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace mcp::detail {

// The source's waits_ becomes null, so only the new ticket leaves the list and the moved-from
// destructor does nothing.
ChallengeWaits::Ticket::Ticket(Ticket&& other) noexcept
    : waits_(std::exchange(other.waits_, nullptr)), entry_(other.entry_) {}

ChallengeWaits::Ticket::~Ticket() {
    if (waits_) waits_->leave(entry_);
}

ChallengeWaits::Ticket ChallengeWaits::arrive(Refusal refusal) {
    const std::lock_guard lock(mutex_);
    // Ids start at 1. With ended_ at 4 on arrival, a failure recorded next gets endedAt 5 and can
    // be shared; one with endedAt 4 cannot.
    waiting_.push_back(Ticket::Entry{.refusal = std::move(refusal), .id = ++arrived_, .arrival = ended_});
    // A std::list iterator stays valid while other entries are added or erased, so the ticket can
    // use it until it leaves.
    return Ticket(this, std::prev(waiting_.end()));
}

std::vector<ChallengeWaits::Beside> ChallengeWaits::forbiddenBeside(const Ticket& ticket) const {
    const std::lock_guard lock(mutex_);
    std::vector<Beside> beside;
    for (auto entry = waiting_.begin(); entry != waiting_.end(); ++entry) {
        // Skips the ticket's own entry, entries asking alone and anything but a 403. Resources
        // must match exactly as strings, and the list keeps arrival order.
        if (entry != ticket.entry_ && !entry->alone && entry->refusal.statusCode == 403 &&
            entry->refusal.resource == ticket.entry_->refusal.resource) {
            beside.push_back({entry->id, entry->refusal.scope});
        }
    }
    return beside;
}

void ChallengeWaits::askAlone(const std::vector<std::uint64_t>& ids) {
    const std::lock_guard lock(mutex_);
    for (auto& entry : waiting_) {
        // Ids of entries that already left match nothing and are ignored.
        if (std::find(ids.begin(), ids.end(), entry.id) != ids.end()) entry.alone = true;
    }
}

bool ChallengeWaits::asksAlone(const Ticket& ticket) const {
    const std::lock_guard lock(mutex_);
    return ticket.entry_->alone;
}

void ChallengeWaits::recordEnd(int statusCode, std::optional<std::string> refusedHeader, Scopes requested,
                               std::exception_ptr failure) {
    // refusedScopes stays empty, which marks this as no scope refusal for sharedFailure.
    record(Failure{.statusCode = statusCode,
                   .refusedHeader = std::move(refusedHeader),
                   .requested = std::move(requested),
                   .error = std::move(failure)});
}

void ChallengeWaits::recordScopeRefusal(std::optional<std::string> refusedHeader, Scopes requested, Scopes added,
                                        std::exception_ptr failure) {
    record(Failure{.statusCode = 403,
                   .refusedHeader = std::move(refusedHeader),
                   .requested = std::move(requested),
                   .refusedScopes = std::move(added),
                   .error = std::move(failure)});
}

void ChallengeWaits::record(Failure failure) {
    const std::lock_guard lock(mutex_);
    // A success also advances ended_, so refusals arriving after it ignore the failures before it;
    // only failures with an error are kept.
    failure.endedAt = ++ended_;
    if (failure.error) failures_.push_back(std::move(failure));
    forgetPastFailures();
}

std::exception_ptr ChallengeWaits::sharedFailure(const Ticket& ticket, const Scopes& needed) const {
    const std::lock_guard lock(mutex_);
    const auto& waiting = *ticket.entry_;
    // The latest first: it is the one that answered what the server says now.
    for (auto failure = failures_.rbegin(); failure != failures_.rend(); ++failure) {
        if (failure->endedAt <= waiting.arrival || failure->statusCode != waiting.refusal.statusCode) continue;
        const auto holds = [](const Scopes& scopes, const Scopes& part) {
            // std::includes needs sorted ranges; both are std::set with the same ordering, so they
            // are.
            return std::includes(scopes.begin(), scopes.end(), part.begin(), part.end());
        };
        // For a status other than 403, a failure answers only a refusal of the same sent header;
        // two absent headers compare equal.
        bool answersIt = failure->refusedHeader == waiting.refusal.sentHeader;
        if (waiting.refusal.statusCode == 403) {
            // Take a scope refusal that added {c}: it is not shared with a caller needing {a,b}. A
            // plain step-up that asked for {a,b,c} is shared with one needing {a,b}.
            answersIt = failure->refusedScopes ? holds(needed, *failure->refusedScopes)
                                               : holds(failure->requested, needed);
        }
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
    // Starting at ended_ drops every failure when nobody waits. With arrivals 3 and 5 and failures
    // ended at 3, 4 and 6, only the one at 3 goes.
    std::uint64_t earliest = ended_;
    for (const auto& entry : waiting_) earliest = std::min(earliest, entry.arrival);
    std::erase_if(failures_, [&](const Failure& failure) { return failure.endedAt <= earliest; });
}

}  // namespace mcp::detail
