// Drives the stateful HTTP server example with curl, as a user trying it would.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// environ hands the test's environment to each shell posix_spawn starts.
extern char** environ;

namespace {

// What curl -i prints: the status, the headers (names in lower case) and the body.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

// Wraps text in single quotes for sh; each quote inside becomes '\'' (end quote, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Takes the three characters after the first space as the status, so "HTTP/1.1 404 Not Found"
// gives 404, then each header line up to the blank line, name lower-cased and value without its
// leading spaces; a repeated header keeps its last value, and everything after the blank line is
// the body.
Reply parseReply(const std::string& output) {
    Reply reply;
    const auto headerEnd = output.find("\r\n\r\n");
    // Without a blank line there is no header block to read, so the run's output is reported
    // instead.
    if (headerEnd == std::string::npos) throw std::runtime_error("no HTTP reply: " + output);
    // Header lines start after the status line's CRLF.
    std::size_t lineStart = output.find("\r\n") + 2;
    reply.status = std::stoi(output.substr(output.find(' ') + 1, 3));
    while (lineStart < headerEnd) {
        const auto lineEnd = output.find("\r\n", lineStart);
        const std::string line = output.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        lineStart = lineEnd + 2;
    }
    reply.body = output.substr(headerEnd + 4);
    return reply;
}

// The events of a stream reply's body, each as its lines.
std::vector<std::vector<std::string>> eventsOf(const std::string& body) {
    // Events end at a blank line, so "id: 1\ndata: x\n\n" gives {{"id: 1", "data: x"}}; text after
    // the last blank line is not returned.
    std::vector<std::vector<std::string>> events;
    std::size_t start = 0;
    for (std::size_t end; (end = body.find("\n\n", start)) != std::string::npos; start = end + 2) {
        std::vector<std::string> lines;
        for (std::size_t at = start; at < end;) {
            // min stops the last line at the event's end, whether the next '\n' found is the blank
            // line's own or there is none (npos).
            const auto lineEnd = std::min(body.find('\n', at), end);
            lines.push_back(body.substr(at, lineEnd - at));
            at = lineEnd + 1;
        }
        events.push_back(std::move(lines));
    }
    return events;
}

// Runs `command` through the shell with its output in a pipe; the process is ended when the
// object goes.
class Process {
public:
    explicit Process(const std::string& command) {
        int out[2];
        // The child writes to out[1] as its standard output and closes out[0], so only the parent
        // reads.
        if (pipe(out) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // exec, so that the process ended on destruction is the command itself.
        const std::string script = "exec " + command;
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
        // Standard error is not redirected, so it stays the test's own.
        const int spawned = posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so reads see end of file once the command and anything
        // it started have exited.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot run " + command);
        }
        // A FILE lets fgets read the output line by line.
        output_ = fdopen(out[0], "r");
    }
    ~Process() {
        // waitpid reaps the command after SIGTERM before the stream is closed.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        fclose(output_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    FILE* output() const { return output_; }

private:
    pid_t pid_ = 0;
    FILE* output_ = nullptr;
};

// A curl run whose output is read as it comes: a stream reply, line by line. curl's own
// time limit bounds every read.
class CurlStream {
public:
    explicit CurlStream(const std::string& command) : curl_(command) {}

    // The next line without its line ending; absent once curl has ended.
    std::optional<std::string> line() {
        // fgets takes at most 4095 characters a call, so pieces are joined until a newline
        // arrives; an empty line comes back as "", and absence means curl ended with nothing read.
        std::string text;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, curl_.output())) {
            text += buffer;
            if (!text.empty() && text.back() == '\n') break;
        }
        if (text.empty()) return std::nullopt;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    // The next event's lines (up to the empty line that ends it), after the reply's headers.
    std::vector<std::string> event() {
        // The first call skips curl's status line and headers up to the blank line that ends them.
        if (!headersSkipped_) {
            while (auto header = line()) {
                if (header->empty()) break;
            }
            headersSkipped_ = true;
        }
        std::vector<std::string> lines;
        // Once curl has ended this returns an empty vector.
        while (auto next = line()) {
            if (next->empty()) break;
            lines.push_back(*next);
        }
        return lines;
    }

private:
    Process curl_;
    bool headersSkipped_ = false;
};

class StatefulHTTPServerExample : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the server choose; its first line, read into 256 bytes, carries the address.
        server_ = std::make_unique<Process>(std::string(STATEFUL_HTTP_SERVER_PATH) + " 0");
        char line[256] = {};
        ASSERT_TRUE(std::fgets(line, sizeof line, server_->output())) << "the server printed no address";
        std::smatch match;
        const std::string text = line;
        // The URL is taken out of whatever else the line says.
        ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/mcp)"))) << text;
        url_ = match[0];
    }

    std::string curlCommand(std::string_view method, const std::vector<std::string>& headers,
                            const std::optional<std::string>& body) const {
        // -i keeps the status and headers, -N stops curl from buffering so events arrive as sent,
        // and --max-time 10 ends any run that outlasts ten seconds, a standing stream included.
        std::string command = "curl -s -i -N --max-time 10 -X " + std::string(method) + " " + shellQuoted(url_);
        for (const auto& header : headers) command += " -H " + shellQuoted(header);
        // A body also sets its content type, and --data-binary sends it unchanged.
        if (body) command += " -H 'Content-Type: application/json' --data-binary " + shellQuoted(*body);
        return command;
    }

    Reply curl(std::string_view method, std::vector<std::string> headers, std::optional<std::string> body = {}) const {
        CurlStream run(curlCommand(method, headers, body));
        // Lines come back without endings: header lines get CRLF back until the blank line has
        // made "\r\n\r\n", and body lines get '\n', so an event stream keeps the '\n' layout
        // eventsOf splits on.
        std::string output;
        while (auto line = run.line()) output += *line + (output.find("\r\n\r\n") == std::string::npos ? "\r\n" : "\n");
        // A reply cut off inside its headers still gets its blank line, so parseReply reads what
        // came.
        if (output.find("\r\n\r\n") == std::string::npos) output += "\r\n";
        return parseReply(output);
    }

    Reply post(const std::string& body, const std::vector<std::string>& extraHeaders = {}) const {
        // Every POST accepts both JSON and an event stream; callers add headers such as the
        // session's.
        std::vector<std::string> headers{"Accept: application/json, text/event-stream"};
        headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
        return curl("POST", headers, body);
    }

    static std::string initialize(std::string_view version, int id = 1) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
               R"(,"method":"initialize","params":{"protocolVersion":")" + std::string(version) +
               R"(","capabilities":{},"clientInfo":{"name":"curl","version":"1"}}})";
    }

    // Opens a session and returns its id.
    std::string openSession() {
        const auto reply = post(initialize("2025-06-18"));
        EXPECT_EQ(reply.status, 200);
        // at() throws if the reply has no session header, which fails the test.
        return reply.headers.at("mcp-session-id");
    }

    std::string sessionHeader(const std::string& session) const { return "MCP-Session-Id: " + session; }

    std::unique_ptr<CurlStream> openStandingStream(const std::string& session,
                                                   std::optional<std::string> lastEventID = std::nullopt) {
        // With Last-Event-ID the GET asks to resume after that event rather than open a fresh
        // stream.
        std::vector<std::string> headers{"Accept: text/event-stream", sessionHeader(session)};
        if (lastEventID) headers.push_back("Last-Event-ID: " + *lastEventID);
        return std::make_unique<CurlStream>(curlCommand("GET", headers, std::nullopt));
    }

    // callProgress: a call of the "progress" tool, with the progress token "progress-<id>"
    // unless withToken is false.
    Reply callProgress(const std::string& session, int id, int count, bool withToken = true) {
        // meta ends in a comma, so it sits ahead of "name" or vanishes whole; id 2 gives the token
        // "progress-2".
        const std::string meta = withToken ? R"("_meta":{"progressToken":"progress-)" + std::to_string(id) + R"("},)" : "";
        return post(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{)" + meta +
                        R"("name":"progress","arguments":{"count":)" + std::to_string(count) + "}}}",
                    {sessionHeader(session)});
    }

    std::unique_ptr<Process> server_;
    std::string url_;
};

TEST_F(StatefulHTTPServerExample, InitializeAnswersAnEventStreamWithThePrimingEventByVersion) {
    // For 2025-06-18 the first event is a priming event, id 1_1 with empty data, and the result
    // follows as 1_2; for 2024-11-05 the result itself is 1_1, and each initialize opens a session
    // of its own.
    const auto current = post(initialize("2025-06-18"));
    EXPECT_EQ(current.status, 200);
    EXPECT_EQ(current.headers.at("content-type"), "text/event-stream");
    EXPECT_EQ(current.headers.at("cache-control"), "no-cache, no-transform");
    EXPECT_EQ(current.headers.at("connection"), "keep-alive");
    EXPECT_FALSE(current.headers.at("mcp-session-id").empty());
    // regex_match must cover the whole body, so any further event fails.
    EXPECT_TRUE(std::regex_match(current.body, std::regex("id: 1_1\ndata: \n\n"
                                                          "id: 1_2\nevent: message\ndata: \\{.*\"result\".*\\}\n\n")))
        << current.body;

    const auto old = post(initialize("2024-11-05"));
    EXPECT_EQ(old.status, 200);
    EXPECT_NE(old.headers.at("mcp-session-id"), current.headers.at("mcp-session-id"));
    EXPECT_TRUE(std::regex_match(old.body, std::regex("id: 1_1\nevent: message\ndata: \\{.*\"result\".*\\}\n\n")))
        << old.body;
}

TEST_F(StatefulHTTPServerExample, RefusesASecondInitializeInTheSession) {
    const auto session = openSession();
    const auto again = post(initialize("2025-06-18", 2), {sessionHeader(session)});
    EXPECT_EQ(again.status, 400);
    // Even the refusal carries the session id.
    EXPECT_EQ(again.headers.at("mcp-session-id"), session);
    EXPECT_NE(again.body.find(R"("message":"Invalid Request: Bad Request: Session already initialized")"),
              std::string::npos)
        << again.body;
}

TEST_F(StatefulHTTPServerExample, OpensOneStandingStreamPerSession) {
    const auto session = openSession();
    const auto standing = openStandingStream(session);
    // The standing stream first gives a priming event of two lines, an id and empty data.
    const auto priming = standing->event();
    ASSERT_EQ(priming.size(), 2u);
    EXPECT_TRUE(std::regex_match(priming[0], std::regex("id: _GET_stream_\\d+"))) << priming[0];
    EXPECT_EQ(priming[1], "data: ");

    // standing is still open here, so this second GET meets the one-stream limit and gets 409.
    const auto second = curl("GET", {"Accept: text/event-stream", sessionHeader(session)});
    EXPECT_EQ(second.status, 409);
    EXPECT_NE(second.body.find("Conflict: Only one SSE stream is allowed per session"), std::string::npos);
}

// The progress of a call goes where its client waits for the result, ahead of it, whether or
// not a standing stream is open: a client reads the two streams apart, and progress read after
// the result is progress under a token it has forgotten.
TEST_F(StatefulHTTPServerExample, SendsProgressOnTheCallsOwnStreamBeforeItsResult) {
    for (const bool withStandingStream : {false, true}) {
        SCOPED_TRACE(withStandingStream ? "with a standing stream" : "without a standing stream");
        const auto session = openSession();
        std::unique_ptr<CurlStream> standing;
        if (withStandingStream) {
            standing = openStandingStream(session);
            // Reading the priming event leaves the stream open for the rest of the case.
            ASSERT_EQ(standing->event().size(), 2u);
        }
        // Two events, priming and result; lines are id, event and data, so at(2) is the result's
        // data.
        const auto untracked = eventsOf(callProgress(session, 2, 2, false).body);
        ASSERT_EQ(untracked.size(), 2u) << "a call without a progress token gets no progress";
        EXPECT_NE(untracked[1].at(2).find(R"("text":"done")"), std::string::npos) << untracked[1].at(2);

        const auto called = eventsOf(callProgress(session, 3, 2).body);
        // With a token and count 2: priming, two progress events, then the result.
        ASSERT_EQ(called.size(), 4u);
        // The priming event has no event line, so its data is its second line.
        EXPECT_EQ(called[0].at(1), "data: ");
        for (int step = 1; step <= 2; ++step) {
            SCOPED_TRACE(step);
            const auto& event = called[static_cast<std::size_t>(step)];
            ASSERT_EQ(event.size(), 3u);
            EXPECT_EQ(event[1], "event: message");
            EXPECT_NE(event[2].find(R"("method":"notifications/progress")"), std::string::npos) << event[2];
            EXPECT_NE(event[2].find(R"("progressToken":"progress-3")"), std::string::npos) << event[2];
            // The progress value equals the step, 1 then 2.
            EXPECT_NE(event[2].find(R"("progress":)" + std::to_string(step)), std::string::npos) << event[2];
        }
        // The result comes last, after every progress event on the same stream.
        EXPECT_TRUE(called[3].at(2).starts_with(R"(data: {"id":3,"jsonrpc":"2.0","result":)")) << called[3].at(2);
    }
}

TEST_F(StatefulHTTPServerExample, ResumesByLastEventIDWithTheOriginalIDsThenANewPrimingEvent) {
    const auto session = openSession();
    const auto standing = openStandingStream(session);
    // substr(4) drops "id: ", leaving the bare event id.
    const std::string standingPrimingID = standing->event().at(0).substr(4);
    const auto called = eventsOf(callProgress(session, 2, 2).body);
    ASSERT_EQ(called.size(), 4u);
    const std::string callPrimingID = called[0].at(0).substr(4);

    // The call's stream: its progress and result again, then a new priming event, then the end,
    // since the call has been answered.
    const auto resumedCall = openStandingStream(session, callPrimingID);
    // Resuming from the call's priming id replays each later event with the same lines, ids
    // included.
    for (std::size_t event = 1; event < called.size(); ++event) EXPECT_EQ(resumedCall->event(), called[event]);
    const auto callPriming = resumedCall->event();
    ASSERT_EQ(callPriming.size(), 2u);
    // The new priming event carries a new id.
    EXPECT_NE(callPriming[0], "id: " + callPrimingID);
    EXPECT_EQ(callPriming[1], "data: ");
    EXPECT_EQ(resumedCall->line(), std::nullopt);

    // The standing stream: nothing was sent on it; the resume takes its place.
    const auto resumed = openStandingStream(session, standingPrimingID);
    const auto newPriming = resumed->event();
    ASSERT_EQ(newPriming.size(), 2u);
    EXPECT_NE(newPriming[0], "id: " + standingPrimingID);
    EXPECT_EQ(newPriming[1], "data: ");
    EXPECT_EQ(standing->line(), std::nullopt) << "the replaced stream has ended";

    // An id the server never sent is refused with 400.
    const auto unknown = curl("GET", {"Accept: text/event-stream", sessionHeader(session), "Last-Event-ID: nope"});
    EXPECT_EQ(unknown.status, 400);
    EXPECT_NE(unknown.body.find("Invalid Last-Event-ID"), std::string::npos);
}

TEST_F(StatefulHTTPServerExample, DeleteEndsTheSessionAndItsStreams) {
    const auto session = openSession();
    const auto standing = openStandingStream(session);
    standing->event();

    // DELETE ends the open standing stream, which the check below reads as curl ending.
    const auto deleted = curl("DELETE", {sessionHeader(session)});
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.headers.at("mcp-session-id"), session);
    EXPECT_EQ(standing->line(), std::nullopt) << "the standing stream has ended";

    // Braced initializers run in order, so the call, the GET and the second DELETE go one after
    // another, all after the session ended.
    const Reply later[] = {
        callProgress(session, 3, 1),
        curl("GET", {"Accept: text/event-stream", sessionHeader(session)}),
        curl("DELETE", {sessionHeader(session)}),
    };
    for (const auto& reply : later) {
        // Each answer still names the ended session.
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.headers.at("mcp-session-id"), session);
        EXPECT_NE(reply.body.find("Not Found: Session has been terminated"), std::string::npos) << reply.body;
    }
}

}  // namespace
