/*
 * Checks how the session table lets sessions go, past a cap on their number or after an idle
 * timeout, on a clock the fixture owns: the table reads now_, so tests add to it instead of
 * waiting. open() starts a session with an initialize POST and takes its id from the reply, and
 * request() probes a session with a notification. The notification's 202 or 404 shows whether the
 * table still holds that session.
 */
#include "examples/http_listener/session_table.hpp"

#include "mcp/http/http_header_name.hpp"
#include "tests/mcp/io_test_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace example {
namespace {

using namespace std::chrono_literals;

class SessionTableTest : public mcp::testing::IOTestFixture {
protected:
    void TearDown() override {
        // Every session idle: the next request lets them all go, which ends their servers.
        now_ += kIdleTimeout;
        // An id the table never issued still goes through handle, which is what makes the table
        // drop idle sessions; this request's own 404 is not checked.
        request(std::string("none"));
        EXPECT_EQ(table_.size(), 0u);
        runReady();
    }

    // A POST of `body`, in the session `session` when given.
    mcp::HTTPResponse post(std::string body, const std::optional<std::string>& session) {
        mcp::HTTPHeaders headers{
            {"Host", "127.0.0.1:8080"},
            {"Accept", "application/json, text/event-stream"},
            {"Content-Type", "application/json"},
        };
        if (session) headers.emplace_back(std::string(mcp::HTTPHeaderName::sessionID), *session);
        return await(table_.handle(mcp::HTTPRequest{"POST", std::move(headers), std::move(body), "/mcp"}));
    }

    // Opens a session; returns its id.
    std::string open() {
        const auto reply = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                                R"("2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})",
                                std::nullopt);
        for (const auto& [name, value] : reply.headers()) {
            if (mcp::equalsIgnoringCase(name, mcp::HTTPHeaderName::sessionID)) return value;
        }
        ADD_FAILURE() << "no session opened: " << reply.statusCode();
        return {};
    }

    // The status of a notification sent in `session`: 202 while the table has the session,
    // 404 once it has let it go.
    int request(const std::optional<std::string>& session) {
        return post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session).statusCode();
    }

    static constexpr auto kIdleTimeout = 10min;
    std::chrono::steady_clock::time_point now_{};
    // The clock lambda captures the fixture, so the table sees each change the tests make to now_.
    SessionTable table_{io_.get_executor(),
                        [](const boost::asio::any_io_executor& executor) {
                            return std::make_shared<mcp::Server>(executor, "test", "1", std::nullopt, std::nullopt,
                                                                 mcp::Server::Capabilities{});
                        },
                        std::nullopt,
                        {.maxSessions = 2, .idleTimeout = kIdleTimeout},
                        [this] { return now_; }};
};

// First opens at 0s and second at 1s, first is used again at 2s, and third opens at 3s over the
// cap of two: second, last used at 1s, goes, though first was opened earlier.
TEST_F(SessionTableTest, ANewSessionPastTheCapPushesOutTheOneLongestWithoutARequest) {
    const auto first = open();
    now_ += 1s;
    const auto second = open();
    now_ += 1s;
    EXPECT_EQ(request(first), 202);
    now_ += 1s;
    const auto third = open();
    EXPECT_EQ(table_.size(), 2u);
    EXPECT_EQ(request(second), 404) << "the session longest without a request went";
    EXPECT_EQ(request(first), 202);
    EXPECT_EQ(request(third), 202);
}

// Idle opens at 0 and busy at 5min; idle is used at 9min59s, then the clock reaches 19min58s,
// where busy has gone 14min58s without a request and idle 9min59s, just under the timeout.
TEST_F(SessionTableTest, LetsASessionGoAfterTheIdleTimeout) {
    const auto idle = open();
    now_ += kIdleTimeout / 2;
    const auto busy = open();
    now_ += kIdleTimeout / 2 - 1s;
    EXPECT_EQ(request(idle), 202) << "within the timeout";
    now_ += kIdleTimeout - 1s;
    EXPECT_EQ(request(busy), 404) << "idle for the whole timeout";
    EXPECT_EQ(request(idle), 202);
    EXPECT_EQ(table_.size(), 1u);
}

}  // namespace
}  // namespace example
