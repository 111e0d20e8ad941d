#include "app/bridge/stdio_bridge.hpp"

#include "app/bridge/line_reader.hpp"
#include "app/bridge/read_ahead.hpp"
#include "app/host/connection_settings.hpp"
#include "app/host/host_headers.hpp"

#include <exception>
#include <istream>
#include <optional>
#include <thread>
#include <utility>

namespace app {

StdioBridge::StdioBridge(Dependencies dependencies, BridgeProbing probing)
    : dependencies_(std::move(dependencies)), probing_(probing) {}

namespace {

// What a request that finds no room behind one that waits for the user is answered.
constexpr std::string_view kCrowdedText =
    "The bridge already holds as many lines as it may while a request waits for the user: this one "
    "wasn't passed on. Send it again once that request is answered.";

// Posting: a request begun among the cancellations, ended on every way out of its forwarding,
// when the input goes back to waiting for room (the request may have made it refuse lines).
class Posting {
public:
    Posting(RequestCancels& cancels, ReadAhead& input) : cancels_(cancels), input_(input) {}
    ~Posting() {
        input_.refuseWhileFull(false);
        cancels_.end();
    }
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

private:
    RequestCancels& cancels_;
    ReadAhead& input_;
};

// The id a line is answered under, whatever its size: a request's, or one that is no string,
// whole number or null; none for notifications, responses and lines that are no JSON object.
std::optional<mcp::Value> answeredID(const InputLine& line) {
    if (line.tooLarge) return line.namesMethod || (line.id && !isUsableID(*line.id)) ? line.id : std::nullopt;
    const auto role = lineRole(line.text);
    return role == LineRole::request || role == LineRole::badID ? requestID(line.text) : std::nullopt;
}

}  // namespace

void StdioBridge::run(std::istream& input) {
    RequestCancels cancels;
    ReadAhead::Seen seen = [&cancels](const InputLine& line, std::uint64_t place) {
        if (line.tooLarge) {
            // A request, refused under its id: a cancellation after it names it. A response
            // (no method) is no request, whatever its id.
            if (line.namesMethod && line.id && !line.id->isNull() && isUsableID(*line.id)) {
                cancels.read(mcp::decode<mcp::ID>(*line.id), place);
            }
        } else if (auto cancelled = cancelledRequest(line.text)) {
            cancels.cancelled(*cancelled, place);
        } else if (auto sent = sentRequest(line.text)) {
            cancels.read(*sent, place);
        }
    };
    // A line read while a request waits for the user, behind as many as the reading may hold:
    // the reading goes on, so that a cancellation after it is seen.
    ReadAhead::Refused crowded = [this](const InputLine& line, std::uint64_t) {
        const auto id = answeredID(line);
        if (!id) return;
        if (!isUsableID(*id)) {
            write(kBadIDLine);
        } else if (auto reply = errorLine(*id, -32000, kCrowdedText)) {
            write(*reply);
        }
    };
    ReadAhead ahead(input, kLineLimit, std::move(seen), {}, {}, std::move(crowded));
    while (auto placed = ahead.next()) {
        const auto& line = placed->line;
        if (!line.tooLarge) {
            forward(line.text, Place{cancels, ahead, placed->place});
        } else if (line.id && !isUsableID(*line.id)) {
            write(kBadIDLine);
        } else if (line.namesMethod) {
            // A request the client gave up before its turn awaits no answer.
            if (line.id && !line.id->isNull()) {
                if (!cancels.begin(mcp::decode<mcp::ID>(*line.id), placed->place)) continue;
                cancels.end();
            }
            refuseTooLarge(line.id, line.size);
        }
    }
}

void StdioBridge::write(std::string_view line) {
    const std::lock_guard lock(writing_);
    dependencies_.writeLine(line);
}

void StdioBridge::forwardLine(std::string_view line) {
    forward(line, std::nullopt);
}

void StdioBridge::forward(std::string_view line, std::optional<Place> place) {
    if (isBlankLine(line)) return;
    const auto role = lineRole(line);
    if (role == LineRole::badID) {
        write(kBadIDLine);
        return;
    }
    const auto id = role == LineRole::request ? requestID(line) : std::nullopt;
    if (line.size() > kLineLimit) {
        refuseTooLarge(id, line.size());
        return;
    }

    Watch watch;
    std::optional<Posting> posting;
    if (place && id && !id->isNull()) {
        auto given = place->cancels.begin(mcp::decode<mcp::ID>(*id), place->place);
        // The client gave the request up before its turn: it awaits no answer.
        if (!given) return;
        watch.stop = std::move(*given);
        // Only a request that waits (a look, for the user) is worth reading ahead for; while it
        // waits, nothing the client sends may keep its cancellation from being read. One merely
        // slow (a host busy a moment) refuses nothing: the lines behind it are answered soon.
        watch.whenSlow = [&input = place->input, line] {
            input.start();
            if (callsATool(line)) input.refuseWhileFull(true);
        };
        posting.emplace(place->cancels, place->input);
    }
    if (auto name = initializeClientName(line)) knownClient_ = std::move(name);
    try {
        handleReply(postOrLaunch(line, watch), role, id);
    } catch (const PostCancelled&) {
        // The client gave the request up while it was posted: it awaits no answer, and the
        // host and its access are as they were.
    } catch (const std::exception& error) {
        access_.reset();
        if (!id) return;
        if (auto reply = unreachableLine(*id, error.what())) write(*reply);
    }
}

void StdioBridge::refuseTooLarge(const std::optional<mcp::Value>& id, std::size_t size) {
    if (!id) return;
    if (auto reply = tooLargeLine(*id, size, kLineLimit)) write(*reply);
}

const StdioBridge::HostAccess& StdioBridge::access() {
    if (!access_) {
        // The port first: a bad one must fail before the token is even read.
        auto url = endpointURL(dependencies_.settings);
        access_ = HostAccess{std::move(url), accessToken(dependencies_.settings, dependencies_.random)};
    }
    return *access_;
}

bool StdioBridge::accessChanged() {
    auto used = std::exchange(access_, std::nullopt);
    return used != access();
}

HostReply StdioBridge::post(std::string_view line, const Watch& watch) {
    const auto& [url, token] = access();
    postedTo_ = url;
    HostClient::Headers headers{
        {"Content-Type", "application/json"},
        {"Accept", "application/json, text/event-stream"},
        {"Authorization", "Bearer " + token},
    };
    if (knownVersion_) headers.emplace_back("MCP-Protocol-Version", *knownVersion_);
    if (knownClient_) {
        if (auto name = encodeClientName(*knownClient_); !name.empty()) {
            headers.emplace_back(std::string(kClientHeader), std::move(name));
        }
    }
    return dependencies_.host.post(postedTo_, headers, std::string(line), watch.stop, watch.whenSlow);
}

HostReply StdioBridge::postOrLaunch(std::string_view line, const Watch& watch) {
    try {
        auto reply = post(line, watch);
        // The token refused, or another program at the port: the settings kept since the
        // last failure may be out of date.
        if ((reply.status == 401 || !reply.launch) && accessChanged()) return post(line, watch);
        return reply;
    } catch (const HostUnreachable& error) {
        if (!error.refused()) throw;
    }
    // Nothing listens there: the program may listen on another port by now.
    if (accessChanged()) {
        try {
            return post(line, watch);
        } catch (const HostUnreachable& error) {
            if (!error.refused()) throw;
        }
    }
    launchHostAndRetry();
    return post(line, watch);
}

void StdioBridge::launchHostAndRetry() {
    // The program started now may make the token, or find another port in the settings.
    access_.reset();
    dependencies_.launcher.launchDetached();
    for (int attempt = 1;; ++attempt) {
        std::this_thread::sleep_for(probing_.interval);
        const auto url = endpointURL(dependencies_.settings);
        try {
            dependencies_.host.probe(url);
            return;
        } catch (const HostUnreachable&) {
            if (attempt >= probing_.attempts) {
                auto reason = "The program was started but doesn't answer at " + url + ".";
                if (auto problem = dependencies_.programProblem ? dependencies_.programProblem() : std::nullopt) {
                    reason += " It says: " + *problem;
                    if (!reason.ends_with('.')) reason += '.';
                }
                throw HostUnreachable(true, reason);
            }
        }
    }
}

void StdioBridge::handleReply(const HostReply& reply, LineRole role, const std::optional<mcp::Value>& id) {
    const auto status = std::to_string(reply.status);
    // The program's host names its run on every answer: without that, another program holds
    // the port, and none of what it says may reach the client.
    if (!reply.launch) throw HostUnreachable(false, "Another program answers at " + postedTo_ + " (HTTP " + status + ").");
    const bool restarted = lastLaunch_ && *lastLaunch_ != *reply.launch;
    lastLaunch_ = reply.launch;

    if (reply.status == 401 && role == LineRole::request) {
        // The token was read anew before this answer: the program checks another one.
        const auto& file = dependencies_.settingsFile;
        const auto reason = "The running Vantor MCP refused the access token" +
                            (file.empty() ? std::string(" this bridge read") : " in " + file + ", the settings file this bridge read") +
                            ", so the program uses other settings (another XDG_CONFIG_HOME). Copy the setup text for "
                            "this AI app again from the Vantor MCP tray icon: it starts the bridge with the program's "
                            "settings.";
        if (auto line = unreachableLine(*id, reason)) write(*line);
    } else if (reply.status != 202) {
        const RelayedReply body(reply.body);
        const bool message = body.isJSONObject();
        if (message) {
            if (auto version = body.protocolVersion()) knownVersion_ = std::move(version);
        }
        if (role == LineRole::request || (role == LineRole::other && message)) {
            auto line = message ? body.line(id) : std::nullopt;
            if (line) {
                write(*line);
            } else if (role == LineRole::request) {
                const auto reason = "The answer from " + postedTo_ +
                                    (message ? " is too large to pass on as one line" : " is no JSON-RPC message") +
                                    " (HTTP " + status + ").";
                if (auto error = unreachableLine(*id, reason)) write(*error);
            }
        }
    }
    if (restarted) write(kToolsListChangedLine);
}

}  // namespace app
