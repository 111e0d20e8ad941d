#pragma once

// ChallengeWaits: the refusals an OAuth authorizer is answering, and how the authorizations it
// ran for them ended. Parallel requests are often refused together, for one token: one
// authorization answers them all. The refusals that waited while it ran take its token, or its
// failure, rather than try again what the server has just refused (the same refresh token, the
// same client credentials); and a step-up can ask at once for the scopes that the refusals
// waiting beside it need. When the authorization server refuses such a step-up for its scopes,
// it may have refused any of those asked for: the refusals whose scopes it held then ask alone,
// each for its own scopes, and are asked for by no other step-up.
//
// An authorization "ended since a refusal arrived" when it ended after the refusal was
// registered: one that ended before failed for an earlier burst, and a later refusal tries
// anew. Safe for concurrent use.

#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mcp::detail {

class ChallengeWaits {
public:
    using Scopes = std::set<std::string>;

    // What a refusal is: its status, the canonical URI of the resource that refused, the
    // challenge's "scope" parameter and the "Authorization" header of the refused request.
    struct Refusal {
        int statusCode = 0;
        std::string resource;
        std::optional<std::string> scope;
        std::optional<std::string> sentHeader;
    };

    // A refusal being answered: registered from arrive() until the ticket is destroyed.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

    private:
        friend class ChallengeWaits;
        struct Entry {
            Refusal refusal;
            std::uint64_t id = 0;
            std::uint64_t arrival = 0;  // the authorizations ended before it arrived
            bool alone = false;         // see askAlone()
        };
        Ticket(ChallengeWaits* waits, std::list<Entry>::iterator entry) : waits_(waits), entry_(entry) {}

        ChallengeWaits* waits_;
        std::list<Entry>::iterator entry_;
    };

    ChallengeWaits() = default;
    ChallengeWaits(const ChallengeWaits&) = delete;
    ChallengeWaits& operator=(const ChallengeWaits&) = delete;

    // Registers `refusal`; the ticket must not outlive this object.
    Ticket arrive(Refusal refusal);

    // A 403 refusal being answered beside another: `id` names it to askAlone(), `scope` is its
    // challenge's "scope" parameter (absent for a challenge without one).
    struct Beside {
        std::uint64_t id = 0;
        std::optional<std::string> scope;

        bool operator==(const Beside&) const = default;
    };

    // The other 403 refusals of `ticket`'s resource being answered that a step-up may ask for,
    // in the order they arrived: those that ask alone are left out.
    std::vector<Beside> forbiddenBeside(const Ticket& ticket) const;

    // The refusals of `ids` (those still being answered) ask alone from now on: their step-up
    // asks for their own scopes only, and no other step-up asks for them.
    void askAlone(const std::vector<std::uint64_t>& ids);
    bool asksAlone(const Ticket& ticket) const;

    // Records that an authorization ended: run for a refusal with `statusCode` of
    // `refusedHeader`, asking for `requested`; `failure` is its error, null when it succeeded.
    void recordEnd(int statusCode, std::optional<std::string> refusedHeader, Scopes requested,
                   std::exception_ptr failure);
    // Records that a step-up for a 403 of `refusedHeader`, asking for `requested`, failed with
    // `failure` because the authorization server refused its scopes: some of `added`, those it
    // asked for beyond the token's.
    void recordScopeRefusal(std::optional<std::string> refusedHeader, Scopes requested, Scopes added,
                            std::exception_ptr failure);

    // The error of an authorization that ended since `ticket` arrived and failed for it too:
    // for a 401, one run for a 401 of the same header; for a 403, a step-up that asked for all
    // of `needed`, or, when the server refused its scopes, one that added nothing `needed`
    // does not hold (a call fails only for the scopes it needs). Null when there is none.
    std::exception_ptr sharedFailure(const Ticket& ticket, const Scopes& needed) const;

private:
    struct Failure {
        std::uint64_t endedAt = 0;  // the authorizations ended, this one included
        int statusCode = 0;
        std::optional<std::string> refusedHeader;
        Scopes requested;
        // Of a step-up whose scopes the server refused: what it added to the token's.
        std::optional<Scopes> refusedScopes;
        std::exception_ptr error;
    };

    void record(Failure failure);

    void leave(std::list<Ticket::Entry>::iterator entry);
    // Drops the failures that no registered refusal arrived before; called with mutex_ held.
    void forgetPastFailures();

    mutable std::mutex mutex_;
    std::list<Ticket::Entry> waiting_;  // guarded by mutex_
    std::vector<Failure> failures_;     // guarded by mutex_
    std::uint64_t ended_ = 0;           // guarded by mutex_
    std::uint64_t arrived_ = 0;         // guarded by mutex_
};

}  // namespace mcp::detail
