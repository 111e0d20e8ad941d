/*
 * Tests for serveRequest, which runs on an asio io_context and hands some work to a virtual
 * scheduler that stands in for the main thread, while a fake settings store, a HostStatus and a
 * recording dispatcher take its side effects. Each test builds a POST that passes every check by
 * default, changes or drops single headers, serves it and checks the status, headers and JSON-RPC
 * body. It also checks what was written to the status, the settings and the dispatcher. The
 * fixture's members persist across all serve calls within one test, so later requests see what
 * earlier ones recorded.
 */
#include "app/host/serve_request.hpp"

#include "app/host/server_identity.hpp"
#include "app/host/setting_keys.hpp"
#include "app/tools/tool_catalogue.hpp"
#include "app/common/tool_error.hpp"

#include "mcp/catalogue/tool_methods.hpp"
#include "mcp/json/json.hpp"

#include "platform/fake/memory_settings.hpp"
#include "platform/fake/virtual_scheduler.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace app {
namespace {

namespace asio = boost::asio;

// The secret passed to serveRequest as the expected token; kBearer is the matching Authorization
// value that post() sends unless a test overrides it.
constexpr std::string_view kToken = "000102030405060708090a0b0c0d0e0f1011121314151617";
const std::string kBearer = "Bearer " + std::string(kToken);

// A dispatcher that records its calls and answers from a script.
class RecordingDispatcher final : public ToolDispatcher {
public:
    // One record per callTool invocation, holding copies of the tool name, its arguments and the
    // client name it was given.
    struct Call {
        std::string name;
        mcp::ValueObject arguments;
        std::optional<std::string> client;
    };

    // Records the call before checking failure, so a throwing call still appears in calls; with no
    // failure set it returns the scripted content. The stop token is ignored.
    platform::Task<std::vector<mcp::Tool::Content>> callTool(std::string name, mcp::ValueObject arguments,
                                                              std::optional<std::string> client,
                                                              std::stop_token) override {
        calls.push_back({name, arguments, client});
        if (failure) std::rethrow_exception(failure);
        co_return content;
    }

    std::vector<Call> calls;
    // The scripted answer; empty unless a test fills it.
    std::vector<mcp::Tool::Content> content;
    // When set, every later call rethrows it; it stays set until the test replaces it.
    std::exception_ptr failure;
};

class ServeRequestTest : public ::testing::Test {
protected:
    // Runs serveRequest on the io_context and the main thread's work in turn, both on the
    // test's thread, until the response is made.
    mcp::HTTPResponse serve(mcp::HTTPRequest request) { return serveWith(context, std::move(request)); }

    // serveRequest may await functions queued on the main scheduler, and those run only inside
    // runUntilIdle, so the loop alternates io.poll and main.runUntilIdle until the coroutine's
    // completion handler sets done. restart is needed because poll leaves the context stopped once
    // it runs out of work. After ten seconds of wall time it throws instead of hanging, and any
    // exception from the coroutine is rethrown on the test's thread.
    mcp::HTTPResponse serveWith(const ServingContext& with, mcp::HTTPRequest request) {
        std::optional<mcp::HTTPResponse> response;
        std::exception_ptr failure;
        bool done = false;
        auto body = [&]() -> asio::awaitable<void> {
            response.emplace(co_await serveRequest(std::move(request), std::string(kToken), with));
        };
        asio::co_spawn(asio::make_strand(io), body, [&](std::exception_ptr error) {
            failure = error;
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.poll();
            // Accumulates how many main-thread functions ran, which
            // OnlyANewClientNameWaitsForTheMainThread reads as whether a request hopped to the
            // main thread.
            mainRuns += main.runUntilIdle();
        }
        if (!done) throw std::runtime_error("serveRequest did not answer before its deadline");
        if (failure) std::rethrow_exception(failure);
        return std::move(*response);
    }

    // The defaults are a loopback Host, an Accept with JSON and event-stream, a JSON Content-Type
    // and the right bearer. Each extra header first removes any default of the same name, ignoring
    // case, and is added only if its value is nonempty. So {"Authorization", ""} yields a request
    // with no Authorization at all.
    static mcp::HTTPRequest post(std::string body, mcp::HTTPHeaders extra = {}) {
        mcp::HTTPHeaders headers{{"Host", "127.0.0.1:47293"},
                                 {"Accept", "application/json, text/event-stream"},
                                 {"Content-Type", "application/json"},
                                 {"Authorization", kBearer}};
        for (auto& [name, value] : extra) {
            std::erase_if(headers, [&](const auto& header) { return mcp::equalsIgnoringCase(header.first, name); });
            if (!value.empty()) headers.emplace_back(name, value);
        }
        // Fields here are method, headers, body and path, the same order the GET literals below
        // use.
        return {"POST", std::move(headers), std::move(body), "/mcp"};
    }

    // The "result" of a 200 JSON-RPC answer.
    static mcp::Value result(const mcp::HTTPResponse& response) {
        // A failed status is reported without stopping the test. A missing body parses as "null",
        // which has no object, so the next steps throw with the body text in the message.
        EXPECT_EQ(response.statusCode(), 200);
        const auto answer = mcp::parseJSON(response.bodyData().value_or("null"));
        const auto* object = answer.objectValue();
        const auto* found = object ? object->find("result") : nullptr;
        if (!found) throw std::runtime_error("no result in " + response.bodyData().value_or(""));
        return *found;
    }

    asio::io_context io;
    platform::VirtualScheduler main;
    // The functions the main thread has run for the requests served.
    std::size_t mainRuns = 0;
    platform::MemorySettings settings;
    HostStatus status;
    RecordingDispatcher tools;
    // Declared last so the references it holds bind to members that are already constructed;
    // "1.2.3" is the version expected in serverInfo.
    ServingContext context{main, status, settings, tools, "1.2.3"};
};

constexpr std::string_view kToolsList = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

// The three values cover a removed header, a wrong token, and the right token under a lowercase
// scheme, which is refused too. The error carries a null id and a WWW-Authenticate header.
TEST_F(ServeRequestTest, WithoutTheTokenAnswers401WithTheJSONRPCError) {
    for (const auto* authorization : {"", "Bearer wrong", "bearer 000102030405060708090a0b0c0d0e0f1011121314151617"}) {
        const auto response = serve(post(std::string(kToolsList), {{"Authorization", authorization}}));
        EXPECT_EQ(response.statusCode(), 401) << authorization;
        EXPECT_EQ(response.headers(),
                  (mcp::HTTPHeaders{{"Content-Type", "application/json"}, {"WWW-Authenticate", "Bearer"}}));
        EXPECT_EQ(mcp::parseJSON(*response.bodyData()),
                  mcp::parseJSON(R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: Missing or )"
                                 R"(wrong access token. Copy the connection settings from the Vantor MCP tray icon."},)"
                                 R"("id":null})"));
    }
}

// The catalogue lists exactly three tools in this order, equal to toolList(). No nextCursor means
// it is one page, and only look is marked read-only.
TEST_F(ServeRequestTest, ToolsListGivesTheCatalogue) {
    const auto listed = result(serve(post(std::string(kToolsList))));
    const auto decoded = mcp::decode<mcp::ListTools::Result>(listed);
    ASSERT_EQ(decoded.tools.size(), 3u);
    EXPECT_EQ(decoded.tools[0].name, "look");
    EXPECT_EQ(decoded.tools[1].name, "point");
    EXPECT_EQ(decoded.tools[2].name, "finish");
    EXPECT_EQ(decoded.tools, toolList());
    EXPECT_FALSE(listed.objectValue()->contains("nextCursor"));
    EXPECT_EQ(decoded.tools[0].annotations, (mcp::Tool::Annotations{.openWorldHint = false, .readOnlyHint = true}));
    EXPECT_EQ(decoded.tools[1].annotations, (mcp::Tool::Annotations{.openWorldHint = false, .readOnlyHint = false}));
}

// The client title has leading, inner and trailing whitespace and a newline; it is recorded with
// runs collapsed to single spaces and trimmed. The first recognised client also sets
// kHasConnectedClient to true.
TEST_F(ServeRequestTest, InitializeGivesTheIdentityAndRecordsTheClient) {
    const auto initialized = result(serve(post(
        R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"claude-code","title":"  Claude\n   Code ","version":"2"}}})")));
    const auto& object = *initialized.objectValue();
    EXPECT_EQ(*object.find("serverInfo"), mcp::parseJSON(R"({"name":"vantor-mcp","title":"Vantor MCP","version":"1.2.3"})"));
    EXPECT_EQ(*object.find("capabilities"), mcp::parseJSON(R"({"tools":{"listChanged":true}})"));
    EXPECT_EQ(*object.find("instructions"), mcp::Value(std::string(kServerInstructions)));
    EXPECT_EQ(status.lastClient().get(), "Claude Code");
    EXPECT_EQ(settings.getBool(setting::kHasConnectedClient), true);
}

// A present title wins even when empty, giving "" rather than the name. The name is used only when
// there is no title, and it is tidied the same way. The 52-letter name is cut to its first 39
// letters plus an ellipsis, 40 characters shown.
TEST_F(ServeRequestTest, InitializeRecordsTheTitleElseTheName) {
    const struct {
        const char* name;
        const char* clientInfo;
        std::string want;
    } kCases[] = {
        {"title", R"({"name":"n","title":"T","version":"1"})", "T"},
        {"empty title", R"({"name":"n","title":"","version":"1"})", ""},
        {"no title", R"({"name":"  cursor  agent ","version":"1"})", "cursor agent"},
        {"long name, the cut shown", R"({"name":"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz","version":"1"})",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklm\u2026"},
    };
    for (const auto& c : kCases) {
        // Reset before each case so the check proves this request wrote the value.
        status.lastClient().set("before");
        // The client header is overridden by the initialize's own client info.
        serve(post(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                               R"("2025-11-25","capabilities":{},"clientInfo":)") +
                       c.clientInfo + "}}",
                   {{"X-Vantor-MCP-Client", "Header%20Name"}}));
        EXPECT_EQ(status.lastClient().get(), c.want) << c.name;
    }
}

// Pins the exact instruction text; any change to kServerInstructions must be mirrored here
// paragraph by paragraph.
TEST_F(ServeRequestTest, TheServerInstructionsAreTheSixParagraphs) {
    const std::string paragraphs[] = {
        "Vantor MCP lets you see one window on the user's computer, which they choose, and point at things in it. You can't click or type: say what to do, and show where with point.",
        "Call look with a short reason when seeing a window would help, for example to find a setting, to explain what's on screen, or to guide the user through steps. A window opens where the user picks the window to show, or says no. You get a picture of that window only, with its app and title.",
        "To show the user where to click, call point with a spot in that picture (x and y in its pixels, from the top left) and a few words as label. A ring appears there on their screen and stays until they've clicked there. If they should enter something, pass it as text: it's shown with a Copy button, so they can paste it. For a form, pass several spots at once: they're numbered, and the user does them in their own time. Say in your reply what to do, briefly; the rings carry the detail.",
        "The user works at their own pace and shouldn't have to wait for you. Pass wait: true and point returns when they've done the steps, with the window's new picture if they kept it shared, so you can point at the next thing at once. Never pause or poll. A small status box on their screen shows how far they are and that you're looking; pass a message to say in a sentence what the steps are for. They can tick a step off themselves, and stop the sharing at any time: then don't look or point again unless they ask.",
        "When the task is done, or you've nothing more to point at, call finish with a few closing words. It ends the sharing and tells the user on their screen that you're done. Always do that before your final answer: otherwise they keep watching their screen for your next hint while your answer sits in your own window.",
        "After the user did a step, call look again to see the result. If they chose to keep sharing, that needs no new pick; otherwise they're asked again, so don't look more often than you need. If the user says no, don't ask again unless they tell you to.",
    };
    std::string joined;
    // Puts a blank line between paragraphs only, never before the first.
    for (const auto& paragraph : paragraphs) joined += (joined.empty() ? "" : "\n\n") + paragraph;
    EXPECT_EQ(kServerInstructions, joined);
}

// The table fixes the order of the checks. A GET gets 405 even without a token, so the method is
// refused first. The case with a foreign Host and no token gets 401, not 421, so the token comes
// before the Host check. A loopback Origin with a port passes, and a notification gets 202.
TEST_F(ServeRequestTest, RefusalsOfTheTransportAndTheValidators) {
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    const struct {
        const char* name;
        mcp::HTTPRequest request;
        int status;
    } kCases[] = {
        {"GET, even without the token", {"GET", {}, std::nullopt, "/mcp"}, 405},
        {"empty POST", post(""), 400},
        {"not JSON-RPC", post("[1,2]"), 400},
        {"foreign Host", post(std::string(kToolsList), {{"Host", "example.com"}}), 421},
        {"foreign Origin", post(std::string(kToolsList), {{"Origin", "https://example.com"}}), 403},
        {"loopback Origin", post(std::string(kToolsList), {{"Origin", "http://localhost:3000"}}), 200},
        {"no JSON in Accept", post(std::string(kToolsList), {{"Accept", "*/*"}}), 406},
        {"not JSON", post(std::string(kToolsList), {{"Content-Type", "text/plain"}}), 415},
        {"unknown protocol version", post(std::string(kToolsList), {{"MCP-Protocol-Version", "1999-01-01"}}), 400},
        {"token checked before Host", post(std::string(kToolsList), {{"Host", "example.com"}, {"Authorization", ""}}),
         401},
        {"notification", post(notification), 202},
    };
    for (const auto& c : kCases) {
        const auto response = serve(c.request);
        EXPECT_EQ(response.statusCode(), c.status) << c.name << ": " << response.bodyData().value_or("");
    }
    const auto refused = serve({"GET", {}, std::nullopt, "/mcp"});
    // Wraps the response headers in a request only to reuse its header lookup for Allow.
    EXPECT_EQ(mcp::HTTPRequest({"GET", refused.headers(), {}, {}}).header("Allow"), "POST");
    // The 202 for a notification carries no body at all, not an empty one.
    EXPECT_EQ(serve(post(notification)).bodyData(), std::nullopt);
}

// The client-name header is recorded even on a refused GET, but only with the right token. Its
// value is percent-decoded, with + left as is, then tidied, and cut to 39 characters plus an
// ellipsis. A malformed escape or bytes that aren't UTF-8 leave nothing recorded. The lowercase
// header name shows the header is matched regardless of case.
TEST_F(ServeRequestTest, TheClientHeaderIsRecordedOnlyWithTheToken) {
    const struct {
        const char* name;
        std::string header;
        std::string authorization;
        std::optional<std::string> want;
    } kCases[] = {
        {"two words", "Claude%20Code", kBearer, "Claude Code"},
        {"tidied", "%20%20Claude%0A%20%20Code%20", kBearer, "Claude Code"},
        {"plus stays plus", "A+B", kBearer, "A+B"},
        {"UTF-8 escapes", "Cl%C3%A4ude", kBearer, "Cl\u00e4ude"},
        {"sixty letters, the cut shown", std::string(60, 'n'), kBearer, std::string(39, 'n') + "\u2026"},
        {"wrong token", "Claude%20Code", "Bearer nope", std::nullopt},
        {"no token", "Claude%20Code", "", std::nullopt},
        {"malformed escape", "Claude%2", kBearer, std::nullopt},
        {"escape that isn't UTF-8", "Claude%FF", kBearer, std::nullopt},
    };
    for (const auto& c : kCases) {
        // Fresh settings and status per case, so nothing recorded by one case leaks into the next.
        platform::MemorySettings fresh;
        HostStatus freshStatus;
        ServingContext freshContext{main, freshStatus, fresh, tools, "1.0"};
        mcp::HTTPHeaders headers{{"x-vantor-mcp-client", c.header}};
        if (!c.authorization.empty()) headers.emplace_back("Authorization", c.authorization);
        // A GET is refused with 405, after the client has been recorded.
        EXPECT_EQ(serveWith(freshContext, {"GET", headers, std::nullopt, "/mcp"}).statusCode(), 405) << c.name;
        EXPECT_EQ(freshStatus.lastClient().get(), c.want) << c.name;
        // The connected-client flag is written only when a name was recorded; otherwise it stays
        // absent rather than false.
        EXPECT_EQ(fresh.getBool(setting::kHasConnectedClient), c.want ? std::optional(true) : std::nullopt) << c.name;
    }
}

// Two different names cause a single settings write, since the flag is already set by the first;
// the shown name still follows the latest request.
TEST_F(ServeRequestTest, ARecognisedClientWritesTheSettingOnce) {
    serve(post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "A"}}));
    serve(post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "B"}}));
    EXPECT_EQ(settings.writes(), 1);
    EXPECT_EQ(status.lastClient().get(), "B");
}

// The steps run in order on shared state, and hops says whether any main-thread function ran. The
// main thread is used only when the name differs from the one shown. A repeat, an added
// protocol-version header or a request with no name leaves it idle.
TEST_F(ServeRequestTest, OnlyANewClientNameWaitsForTheMainThread) {
    const auto initialize = [](std::string_view title) {
        return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
               R"("capabilities":{},"clientInfo":{"name":"n","title":")" +
               std::string(title) + R"(","version":"1"}}})";
    };
    const struct {
        const char* name;
        mcp::HTTPRequest request;
        bool hops;
        std::optional<std::string> shown;
    } kSteps[] = {
        {"anonymous", post(std::string(kToolsList)), false, std::nullopt},
        {"a first name", post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "A"}}), true, "A"},
        {"the name again", post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "A"}}), false, "A"},
        {"with the protocol version",
         post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "A"}, {"MCP-Protocol-Version", "2025-11-25"}}), false,
         "A"},
        {"anonymous after a name", post(std::string(kToolsList)), false, "A"},
        {"a new name", post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "B"}}), true, "B"},
        {"the first name back", post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "A"}}), true, "A"},
        {"an initialize with the same title", post(initialize("A"), {{"X-Vantor-MCP-Client", "A"}}), false, "A"},
        {"an initialize with another title", post(initialize("C"), {{"X-Vantor-MCP-Client", "A"}}), true, "C"},
        // The header's name is new again once the initialize has shown another.
        {"the header after that initialize", post(std::string(kToolsList), {{"X-Vantor-MCP-Client", "A"}}), true, "A"},
    };
    for (const auto& step : kSteps) {
        // Reset per step so each step's hop is judged alone.
        mainRuns = 0;
        EXPECT_EQ(serve(step.request).statusCode(), 200) << step.name;
        EXPECT_EQ(mainRuns > 0, step.hops) << step.name;
        EXPECT_EQ(status.lastClient().get(), step.shown) << step.name;
    }
}

// Missing arguments reach the dispatcher as an empty object. The header's client name is passed
// along, and a request without the header passes nullopt. The scripted content comes back with
// isError false.
TEST_F(ServeRequestTest, ToolCallsGoToTheDispatcher) {
    tools.content = {mcp::Tool::Content::text("{\"finished\":true}")};
    const auto called = result(serve(post(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"finish"}})",
                                          {{"X-Vantor-MCP-Client", "Codex"}})));
    EXPECT_EQ(called, mcp::parseJSON(R"({"content":[{"type":"text","text":"{\"finished\":true}"}],"isError":false})"));
    ASSERT_EQ(tools.calls.size(), 1u);
    EXPECT_EQ(tools.calls[0].name, "finish");
    EXPECT_EQ(tools.calls[0].arguments, mcp::ValueObject());
    EXPECT_EQ(tools.calls[0].client, "Codex");

    serve(post(R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"look","arguments":{"reason":"r"}}})"));
    ASSERT_EQ(tools.calls.size(), 2u);
    EXPECT_EQ(tools.calls[1].arguments, (mcp::ValueObject{{"reason", "r"}}));
    EXPECT_EQ(tools.calls[1].client, std::nullopt);
}

// Every kind of exception, including a protocol error, becomes a 200 tool result with isError true
// and the message as text. It never becomes a JSON-RPC error, and an MCPError keeps its "Invalid
// params: " prefix.
TEST_F(ServeRequestTest, WhatTheDispatcherThrowsBecomesAnErrorResult) {
    const struct {
        const char* name;
        std::exception_ptr failure;
        std::string text;
    } kCases[] = {
        {"tool error", std::make_exception_ptr(ToolError("Missing reason")), "Missing reason"},
        {"other error", std::make_exception_ptr(std::runtime_error("broken")), "broken"},
        {"protocol error", std::make_exception_ptr(mcp::MCPError::invalidParams("bad")), "Invalid params: bad"},
    };
    for (const auto& c : kCases) {
        // Overwritten on each case, so the previous failure never carries over.
        tools.failure = c.failure;
        const auto called = result(serve(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"look"}})")));
        const auto expected = mcp::Value(mcp::ValueObject{
            {"content", mcp::Value::Array{mcp::Value(mcp::ValueObject{{"type", "text"}, {"text", c.text}})}},
            {"isError", true}});
        EXPECT_EQ(called, expected) << c.name;
    }
}

// With a NoToolDispatcher, the call fails as an unknown tool, and the message keeps the name
// exactly as sent.
TEST_F(ServeRequestTest, WithoutToolsEveryNameIsUnknown) {
    NoToolDispatcher none;
    ServingContext noTools{main, status, settings, none, "1.0"};
    const auto response =
        serveWith(noTools, post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Look"}})"));
    EXPECT_EQ(result(response),
              mcp::parseJSON(R"({"content":[{"type":"text","text":"Unknown tool Look"}],"isError":true})"));
}

}  // namespace
}  // namespace app
