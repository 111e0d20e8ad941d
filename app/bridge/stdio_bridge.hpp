#pragma once

#include "app/bridge/bridge_messages.hpp"
#include "app/bridge/host_client.hpp"
#include "app/bridge/read_ahead.hpp"
#include "app/bridge/request_cancels.hpp"
#include "app/host/http_request_reader.hpp"

#include "mcp/json/value.hpp"

#include "platform/secure_random.hpp"
#include "platform/self_launcher.hpp"
#include "platform/settings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace app {

// BridgeProbing: how the bridge waits for a program it has started: up to `attempts` probes,
// each `interval` after the one before (the first `interval` after the start).
struct BridgeProbing {
    std::chrono::steady_clock::duration interval = std::chrono::milliseconds(250);
    int attempts = 40;
};

// StdioBridge: the --stdio bridge's work on the lines of its input. Each line is posted
// unchanged to the running program's local host, with the access token and the client's name,
// and the host's answer is written back as one line; when nothing listens, the program is
// started and the line posted once more; a line that can't be delivered is answered with an
// error line when it is a request. Lines are handled strictly one after the other, while the
// input is read ahead of them once a request has had to wait: a request the client cancels ("notifications/cancelled" with
// its id) before its answer has its connection to the host closed, or isn't posted when its
// turn comes after the cancellation, and gets no line; the host takes the closed connection as
// the client gone (a look's request leaves the screen).
//
// While a request waits for the user (a tool call that has waited HostTimeouts::slow; any
// other request that slow is merely slow, and the lines behind it wait for room), a line that
// finds the reading ahead full is not held:
// a request gets an error line at once, anything else is dropped, and the reading goes on, so
// that a cancellation behind many lines reaches the request it names as soon as it is read.
//
// Every line written is one JSON-RPC message: an answer that is none (another program on the
// port, a page of HTML), or one that spans lines and can't be made one, becomes an error line
// for a request, and nothing otherwise.
// Notifications and responses get no line; a line longer than the host takes is not posted,
// nor ever held whole in memory: a request gets an error line, a response nothing.
//
// The endpoint and the token are read once and kept until a post fails: nothing answers, the
// answer is not the program's, or the token is refused (401). Then they are read again, and
// when they changed (the program moved to another port, its token was made anew) the line is
// posted once more with the new ones before anything else is tried; none of these failures
// lets the program act on the line, so nothing is done twice. A token refused after that means
// that the program keeps its settings elsewhere (its XDG_CONFIG_HOME is not the bridge's): a
// request gets an error line that names the bridge's settings file and says so.
//
// It remembers, for its whole life, the client's name (from the last initialize that gave
// one), the protocol version (from the last reply that carried one) and the last launch id
// the host sent; a new launch id means that the program was started anew, and the client is
// told to fetch the tool list again.
//
// One thread only; blocks while it posts.
class StdioBridge {
public:
    struct Dependencies {
        // The endpoint and the access token: read for the first post, and again only after a
        // failure (see above).
        platform::Settings& settings;
        platform::SecureRandom& random;
        HostClient& host;
        platform::SelfLauncher& launcher;
        // Writes one line to the client; the line feed is added by it.
        std::function<void(std::string_view line)> writeLine;
        // Where settings keeps its values, named to the agent when the program refuses the
        // token read there; empty when it has no file.
        std::string settingsFile = {};
        // Why the running program doesn't listen, as it says itself; none when it says nothing
        // (it listens, or no program runs). Asked when a program started for a line still
        // doesn't answer, and told the agent.
        std::function<std::optional<std::string>()> programProblem = {};
    };

    // The longest line posted: the host takes no longer body.
    static constexpr std::size_t kLineLimit = HTTPRequestReader::kMaxContentLength;

    explicit StdioBridge(Dependencies dependencies, BridgeProbing probing = {});

    // forwardLine: one line of input, without its line terminator, from posting to writing:
    // a blank line is skipped; a line with a bad id gets kBadIDLine and a line longer than
    // kLineLimit the too-large error line (when it is a request), neither posted. For a
    // request the answer's JSON object is written as one line unless the answer is 202; an
    // answer that is no JSON object, that can't be made one line, that refuses the token, or
    // that is not the program's (no launch header), gets the unreachable error line instead.
    // A line that is no JSON object gets the answer's JSON object, if any; notifications and
    // responses get nothing. The list-changed line follows when the launch id changed. A
    // request that can't be delivered gets the unreachable error line. Never throws.
    void forwardLine(std::string_view line);

    // run: forwardLine for every line of input (ended by a line feed, or a carriage return and
    // a line feed; a last line without one counts too) until the input ends, with the requests
    // cancelled as the class says: once a request waits for its answer (HostTimeouts::slow),
    // the input is read ahead (ReadAhead) for the rest of the run.
    void run(std::istream& input);

private:
    // HostAccess: where posts go and the token they carry, as last read from the settings.
    struct HostAccess {
        std::string url;
        std::string token;
        bool operator==(const HostAccess&) const = default;
    };

    // Place: where run has come in the input, the client's cancellations read so far, and the
    // input, which is read ahead once a request waits.
    struct Place {
        RequestCancels& cancels;
        ReadAhead& input;
        std::uint64_t place;
    };

    // Watch: what gives a post up (a stop), and what starts to watch for it (whenSlow).
    struct Watch {
        std::stop_token stop;
        std::function<void()> whenSlow;
    };

    void forward(std::string_view line, std::optional<Place> place);
    const HostAccess& access();
    bool accessChanged();
    HostReply post(std::string_view line, const Watch& watch);
    HostReply postOrLaunch(std::string_view line, const Watch& watch);
    void launchHostAndRetry();
    void handleReply(const HostReply& reply, LineRole role, const std::optional<mcp::Value>& id);
    void refuseTooLarge(const std::optional<mcp::Value>& id, std::size_t size);
    // write: one line to the client, from either thread of run.
    void write(std::string_view line);

    Dependencies dependencies_;
    BridgeProbing probing_;
    std::optional<std::string> knownClient_;
    std::optional<std::string> knownVersion_;
    std::optional<std::string> lastLaunch_;
    std::optional<HostAccess> access_;
    // The endpoint of the last post, for the error lines.
    std::string postedTo_;
    // Held while a line is written: the reading thread answers the requests it can't hold.
    std::mutex writing_;
};

}  // namespace app
