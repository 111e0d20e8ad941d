#pragma once

// StepUpAttempts: how many scope step-ups the OAuth client started for each step-up key (the
// resource, the operation and the scopes asked for), so that a server that keeps answering
// "insufficient_scope" gets a bounded number of new authorizations for each. Only the most
// recently used kCapacity keys are kept: a server naming new scopes with every answer makes new
// keys without end, and must not make the client keep them all. A key pushed out counts from
// zero if it comes back. An attempt the authorization server could not answer (an outage) is
// given back: it said nothing of the scopes. An attempt it granted counts only for as long as
// the token it led to (or one a later step-up made from it) is in use: once a token has lapsed
// and been renewed, a server asking again for the scope it granted before is not looping, and
// the client steps up as often as for a new key. Not safe for concurrent use; its owner
// serializes the calls.

#include <cstddef>
#include <list>
#include <string>

namespace mcp::detail {

class StepUpAttempts {
public:
    static constexpr std::size_t kCapacity = 32;

    // Counts one more attempt for `key` and returns true; returns false, counting nothing,
    // when `key` has had `limit` attempts already.
    bool tryStart(const std::string& key, int limit);

    // Uncounts one attempt of `key`, started with tryStart(); nothing for a key no longer kept.
    void giveBack(const std::string& key);

    // Marks one attempt of `key`, started with tryStart(), as granted: forgetGranted() uncounts
    // it. Nothing for a key no longer kept.
    void grant(const std::string& key);

    // Uncounts every granted attempt, when the token they led to has been replaced by other
    // means than a step-up. Attempts refused or still running stay counted.
    void forgetGranted();

    // The number of keys kept, at most kCapacity.
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        int attempts = 0;
        int granted = 0;  // of `attempts`
    };

    std::list<Entry>::iterator find(const std::string& key);

    // Least recently used first.
    std::list<Entry> entries_;
};

}  // namespace mcp::detail
