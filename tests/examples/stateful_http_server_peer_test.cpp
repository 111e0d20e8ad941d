// The stateful HTTP server example against independent clients (tests/peers/mcp_clients, node
// programs installed from their lockfile by the project's install step): a tool's progress
// reaches them before the call's result, with the session's standing GET stream open.

#include "tests/support/child_process.hpp"
#include "tests/support/required_peer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

class StatefulHTTPServerWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        const auto peer = std::filesystem::path(VANTOR_MCP_CLIENTS_PEER).parent_path() / "node_modules";
        test_support::requirePeer(std::filesystem::exists(peer), "the npm packages of tests/peers/mcp_clients");
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<test_support::ChildProcess>(
            std::vector<std::string>{STATEFUL_HTTP_SERVER_PATH, "0"}, std::vector<std::string>{});
        const auto line = server_->readLine(test_support::kLongWait);
        ASSERT_TRUE(line) << "the server printed no address";
        std::smatch match;
        ASSERT_TRUE(std::regex_search(*line, match, std::regex(R"(http://127\.0\.0\.1:\d+/mcp)"))) << *line;
        url_ = match[0];
    }

    std::unique_ptr<test_support::ChildProcess> server_;
    std::string url_;
};

// A client reads a call's own stream and the standing stream apart: progress sent on the
// standing stream often came after the result, and was lost under a token the client had
// forgotten (the reference SDK's client took 72–88 of 150, LangChain's adapters 3–18 of 30).
TEST_F(StatefulHTTPServerWithPeers, IndependentClientsGetEveryProgressNotificationBeforeTheResult) {
    struct Case {
        const char* client;
        const char* runs;
        const char* calls;
        const char* expected;
    };
    const Case cases[] = {
        {"sdk", "10", "5", "delivered=150 expected=150 unknown=0 standing=10"},
        {"langchain", "10", "1", "delivered=30 expected=30 unknown=0 standing=10"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.client);
        const auto run = test_support::runTool({"node", VANTOR_MCP_CLIENTS_PEER, url_, test.client, test.runs, test.calls, "3"},
                                               {}, std::chrono::seconds(120));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(test.expected), std::string::npos) << run.output;
    }
}

}  // namespace
