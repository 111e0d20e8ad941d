// A look sent at once after the earlier look's client went away, over the host's HTTP and
// through the --stdio bridge: the program's host and request server, the look flow over the
// window share's fakes, and the test's thread as the main thread.

#include "app/bridge/stdio_bridge.hpp"
#include "app/host/bearer_token_validator.hpp"
#include "app/host/mcp_host.hpp"
#include "app/host/serve_request.hpp"
#include "app/host/setting_keys.hpp"
#include "app/looking/looking.hpp"
#include "app/looking/request_panel.hpp"
#include "app/tools/tool_dispatcher.hpp"
#include "tests/app/bridge/fed_input.hpp"
#include "tests/app/host/host_fixture.hpp"
#include "tests/app/looking/window_share_fixture.hpp"

#include "mcp/json/json.hpp"

#include "platform/fake/fake_request_panels.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::FakeRequestPanels;
using platform::LookAnswer;

constexpr int kRounds = 20;

// LookDispatcher: the look tool alone, straight to the look flow.
class LookDispatcher final : public ToolDispatcher {
public:
    explicit LookDispatcher(Looking& looking) : looking_(looking) {}

    platform::Task<std::vector<mcp::Tool::Content>> callTool(std::string, mcp::ValueObject arguments,
                                                              std::optional<std::string> client,
                                                              std::stop_token clientGone) override {
        // Named values, not temporaries in the co_await: g++ 12 destroys such temporaries twice.
        const auto* given = arguments.find("reason");
        std::string name = client.value_or("Your AI");
        std::string reason = given && given->stringValue() ? *given->stringValue() : "";
        auto looked = looking_.look(std::move(name), std::move(reason), std::move(clientGone));
        co_await std::move(looked);
        co_return std::vector<mcp::Tool::Content>{mcp::Tool::Content::text("looked")};
    }

private:
    Looking& looking_;
};

std::string lookLine(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"look","arguments":{"reason":"To see it."}}})";
}

std::string cancelLine(int id) {
    return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) +
           R"(,"reason":"timed out"}})";
}

// The text of a tools/call answer's first item.
std::string toolText(const std::string& body) {
    try {
        const auto answer = mcp::parseJSON(body);
        const auto& result = *answer.objectValue()->find("result")->objectValue();
        const auto& first = *result.find("content")->arrayValue()->front().objectValue();
        return *first.find("text")->stringValue();
    } catch (const std::exception&) {
        return body;
    }
}

class NoLaunch final : public platform::SelfLauncher {
public:
    void launchDetached() override { throw std::logic_error("the host runs: nothing to launch"); }
};

// Where the earlier look is when its client goes.
enum class Stage { panel, picker };

class LookAfterGoneClientTest : public WindowShareTest {
protected:
    void SetUp() override {
        settings.setString(setting::kToken, testing::kToken);
        settings.setInt(setting::kPort, port);
        host = MCPHost::make(pool.get_executor(),
                             {main, hostStatus, settings, random,
                              [this](mcp::HTTPRequest request, std::string token, std::stop_token peerGone) {
                                  return counted(serveRequest(std::move(request), std::move(token), context,
                                                              std::move(peerGone)));
                              },
                              [](const mcp::HTTPRequest& head, const std::string& token) { return accessRefusal(head, token); }});
        auto started = boost::asio::co_spawn(pool, host->start(), boost::asio::use_future);
        ASSERT_TRUE(until([&] { return started.wait_for(0s) == std::future_status::ready; }));
        ASSERT_TRUE(until([&] { return hostStatus.running().get(); })) << "the host should listen";
    }

    void TearDown() override {
        for (const auto& record : panels.records()) FakeRequestPanels::pressClose(*record);
        // A serving whose client left ends after its client has its answer: stopped then, the
        // pool would abandon it.
        EXPECT_TRUE(until([&] { return serving == 0; })) << serving << " requests still served";
        pool.end();
        WindowShareTest::TearDown();
    }

    // counted: serving, counted in `serving` until it ends.
    boost::asio::awaitable<mcp::HTTPResponse> counted(boost::asio::awaitable<mcp::HTTPResponse> served) {
        ++serving;
        auto response = co_await std::move(served);
        --serving;
        co_return response;
    }

    // until: runs the main thread's work until condition holds (true) or kLongWait passes (false).
    bool until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + testing::kLongWait;
        for (;;) {
            main.runUntilIdle();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.waitForPost(2ms);
        }
    }

    // reach: the earlier look, its panel on screen, brought to stage.
    ::testing::AssertionResult reach(Stage stage) {
        if (!until([&] { return panels.shown().size() == 1; })) return ::testing::AssertionFailure() << "no panel";
        if (stage == Stage::picker) {
            FakeRequestPanels::answer(*panels.shown().front(), LookAnswer::choose(platform::ShareGrant::once));
            if (!until([&] { return picker.shown(); })) return ::testing::AssertionFailure() << "no picker";
        }
        return ::testing::AssertionSuccess();
    }

    // nextLookAsked: whether the next look, sent at once, has a panel of its own (the panels
    // shown so far being `before`) with nothing of the earlier look's left on screen, rather
    // than an answer; its panel is then declined.
    ::testing::AssertionResult nextLookAsked(std::size_t before, const std::function<bool()>& answered) {
        const auto opened = [&] { return panels.records().size() > before; };
        if (!until([&] { return answered() || opened(); })) {
            return ::testing::AssertionFailure() << "neither a panel nor an answer";
        }
        if (!opened()) return ::testing::AssertionFailure() << "answered without a panel";
        auto& panel = *panels.records().back();
        const bool alone = panels.shown().size() == 1 && panel.visible && !picker.shown();
        FakeRequestPanels::answer(panel, LookAnswer::declined());
        if (!alone) return ::testing::AssertionFailure() << "the earlier look's panel or picker is still shown";
        return ::testing::AssertionSuccess();
    }

    // refusedOrAsked: 1 when the next look was refused as already open; otherwise 0, and the
    // look must have been asked and declined.
    static int refusedOrAsked(const std::string& text, const ::testing::AssertionResult& asked, int round) {
        if (text == Looking::kAlreadyOpenText) return 1;
        EXPECT_TRUE(asked) << "round " << round << ": " << asked.message();
        EXPECT_EQ(text, Looking::kDeclinedText) << "round " << round;
        return 0;
    }

    std::atomic<int> serving = 0;
    testing::HostPool pool{2};
    platform::MemorySettings settings;
    platform::FixedRandom random;
    HostStatus hostStatus;
    std::uint16_t port = testing::freePort();
    FakeRequestPanels panels;
    RequestPanel requests{panels, main};
    Looking looking{share, requests};
    LookDispatcher tools{looking};
    ServingContext context{main, hostStatus, settings, tools, "1.0"};
    std::shared_ptr<MCPHost> host;
};

// The earlier look's end used to reach the main thread after the next look could: the next
// look was refused as "already open", with nothing on the user's screen.
TEST_F(LookAfterGoneClientTest, ALookRightAfterTheLastOnesConnectionClosedIsServed) {
    for (const auto stage : {Stage::panel, Stage::picker}) {
        SCOPED_TRACE(stage == Stage::panel ? "the panel open" : "the picker open");
        int refused = 0;
        for (int round = 0; round < kRounds; ++round) {
            auto earlier = std::make_unique<testing::WireConnection>(port);
            ASSERT_TRUE(earlier->send(testing::post(lookLine(1), testing::kBearer)));
            ASSERT_TRUE(reach(stage));
            const auto before = panels.records().size();
            auto next = std::async(std::launch::async, [&] {
                earlier.reset();
                return testing::exchange(port, testing::post(lookLine(2), testing::kBearer));
            });
            const auto answered = [&] { return next.wait_for(0s) == std::future_status::ready; };
            const auto asked = nextLookAsked(before, answered);
            ASSERT_TRUE(until(answered));
            const auto reply = testing::parseReply(next.get().bytes);
            ASSERT_TRUE(reply);
            const auto text = toolText(reply->body);
            refused += refusedOrAsked(text, asked, round);
            ASSERT_TRUE(until([&] { return !looking.requestOpen() && panels.shown().empty() && !picker.shown(); }));
        }
        EXPECT_EQ(refused, 0) << "of " << kRounds << " looks sent at once, " << refused << " were refused";
    }
}

TEST_F(LookAfterGoneClientTest, ALookRightAfterTheLastOneWasCancelledThroughTheBridgeIsServed) {
    std::mutex mutex;
    std::vector<std::string> written;
    const auto lines = [&] {
        const std::lock_guard lock(mutex);
        return written;
    };
    HTTPHostClient client;
    NoLaunch launcher;
    StdioBridge bridge({settings, random, client, launcher, [&](std::string_view line) {
                            const std::lock_guard lock(mutex);
                            written.emplace_back(line);
                        }});
    test_support::FedInput input;
    auto running = std::async(std::launch::async, [&] { bridge.run(input.stream()); });
    const test_support::ClosesInput closing(input);

    int id = 0;
    for (const auto stage : {Stage::panel, Stage::picker}) {
        SCOPED_TRACE(stage == Stage::panel ? "the panel open" : "the picker open");
        int refused = 0;
        for (int round = 0; round < kRounds; ++round) {
            const auto linesBefore = lines().size();
            const int earlier = ++id, next = ++id;
            input.feedLine(lookLine(earlier));
            ASSERT_TRUE(reach(stage));
            // The bridge reads its input while the look waits.
            ASSERT_TRUE(input.untilReaderWaits(testing::kLongWait));
            const auto before = panels.records().size();
            input.feedLine(cancelLine(earlier) + "\n" + lookLine(next));
            const auto answered = [&] { return lines().size() > linesBefore; };
            const auto asked = nextLookAsked(before, answered);
            ASSERT_TRUE(until(answered));
            const auto got = lines();
            ASSERT_EQ(got.size(), linesBefore + 1) << "one line, for the next look";
            const auto reply = mcp::parseJSON(got.back());
            EXPECT_EQ(*reply.objectValue()->find("id"), mcp::Value(next));
            const auto text = toolText(got.back());
            refused += refusedOrAsked(text, asked, round);
            ASSERT_TRUE(until([&] { return !looking.requestOpen() && panels.shown().empty() && !picker.shown(); }));
        }
        EXPECT_EQ(refused, 0) << "of " << kRounds << " looks sent at once, " << refused << " were refused";
    }
    input.close();
    ASSERT_TRUE(until([&] { return running.wait_for(0s) == std::future_status::ready; }));
}

}  // namespace
}  // namespace app::test
