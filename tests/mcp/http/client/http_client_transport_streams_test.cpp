/*
 * Drives HTTPClientTransport against a ScriptedHTTPServer to check how it reads event streams. It
 * covers POST answers sent as streams, and the standing GET stream with its wait for a session id.
 * It also covers reconnects that honour retry and Last-Event-ID, the retry floor, retries after
 * HTTP errors, and the stop on 405. Back-pressure and disconnect ending a send mid-stream are
 * tested too. A reply either sends fixed chunks and ends, or holds a ChunkFeed the test pushes to
 * later and finishes when it chooses. Results are read from the incoming queue, the recorded
 * requests with their arrival times, and the fixture's log lines.
 */
#include "mcp/http/client/http_client_transport.hpp"

#include "net/error.hpp"
#include "tests/mcp/http/client/transport_fixture.hpp"
#include "tests/mcp/transport/message_text.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <atomic>
#include <mutex>

namespace mcp {
namespace {

using test_support::ChunkFeed;
using test_support::RecordedRequest;
using test_support::Reply;
using test_support::ScriptedHTTPServer;

// Both texts use id 1, so kAnswer is the answer to kInitialize.
constexpr std::string_view kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
constexpr std::string_view kAnswer = R"({"jsonrpc":"2.0","id":1,"result":{}})";

// The Content-Type is appended after any caller headers. The feed keeps the stream open until the
// test pushes more or calls finish.
Reply eventStream(std::shared_ptr<ChunkFeed> feed, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "text/event-stream");
    return Reply{.headers = std::move(headers), .feed = std::move(feed)};
}

// Sends the given chunks and then ends the stream, so the transport sees its end and may
// reconnect.
Reply events(std::vector<std::string> chunks, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "text/event-stream");
    return Reply{.headers = std::move(headers), .chunks = std::move(chunks)};
}

// The GETs a server received, in order.
std::vector<RecordedRequest> gets(const ScriptedHTTPServer& server) {
    auto requests = server.requests();
    // What remains is the standing-stream traffic, in the order the server received it.
    std::erase_if(requests, [](const RecordedRequest& request) { return request.method != "GET"; });
    return requests;
}

class HTTPClientTransportStreamsTest : public testing::HTTPClientTransportFixture {
protected:
    // Ends the transport and everything it holds, so the server can stop.
    void finish(HTTPClientTransport& transport) { await(transport.disconnect()); }
};

// The chunks split events at odd places: the second chunk holds a comment, an id and an event name
// whose data comes in the third. The fourth is an event with an id but no data, so the parser must
// join lines across chunks.
TEST_F(HTTPClientTransportStreamsTest, AnEventStreamAnswerPassesOnTheDataOfEachEvent) {
    ScriptedHTTPServer server([](const RecordedRequest& request) {
        if (request.method == "GET") return Reply{.status = 405};
        return events({"event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n",
                       ": comment\nid: 7\nevent: ping\n", "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n",
                       "id: 8\n\n"});
    });
    // The second argument is the wait for a session id, in seconds, as the 0.3 test and its log
    // line show; 0 lets the GET start at once.
    auto transport = makeTransport(server, 0);
    await(transport->send(std::string(kInitialize)));
    auto incoming = transport->receive();
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"jsonrpc":"2.0","method":"notifications/progress"})");
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    finish(*transport);
    // Only after finish does next yield nullopt, and nothing is queued before it for the data-less
    // id 8 event.
    EXPECT_EQ(await(incoming->next()), std::nullopt) << "an event without data passes nothing on";
}

// A server that sends faster than the client takes once filled the memory: the reader stops
// while the consumer's backlog is full, and nothing is lost.
TEST_F(HTTPClientTransportStreamsTest, AFloodOfEventsWaitsForTheConsumer) {
    // The flood is three times the queue's capacity and arrives in one chunk on the first GET.
    // Later GETs get an open, empty feed, so a reconnect adds no messages.
    const std::size_t sent = kIncomingMessageCapacity * 3;
    std::string flood;
    for (std::size_t i = 0; i < sent; ++i) flood += "data: {\"n\":" + std::to_string(i) + "}\n\n";
    std::atomic<int> served = 0;
    ScriptedHTTPServer server([&](const RecordedRequest&) {
        if (served++ == 0) return events({flood});
        return eventStream(std::make_shared<ChunkFeed>());
    });
    auto transport = makeTransport(server, 0);
    auto incoming = transport->receive();
    // The queue must stop at exactly its capacity, not beyond. Draining 0 through sent-1 in order
    // then proves the held-back events were kept, not dropped.
    pollUntil([&] { return incoming->size() >= kIncomingMessageCapacity; });
    EXPECT_EQ(incoming->size(), kIncomingMessageCapacity);
    for (std::size_t i = 0; i < sent; ++i) {
        EXPECT_EQ(testing::textOf(await(incoming->next())), "{\"n\":" + std::to_string(i) + "}");
    }
    finish(*transport);
}

TEST_F(HTTPClientTransportStreamsTest, TheFirstGetFollowsTheSessionIDAndCarriesIt) {
    const auto standing = std::make_shared<ChunkFeed>();
    ScriptedHTTPServer server([standing](const RecordedRequest& request) {
        if (request.method == "GET") return eventStream(standing);
        return Reply{.headers = {{"Content-Type", "application/json"}, {"MCP-Session-Id", "s-1"}}, .body = std::string(kAnswer)};
    });
    auto transport = makeTransport(server);
    await(transport->send(std::string(kInitialize)));
    // Taken once send returns with the session id, so the gap to the GET measures how quickly the
    // GET follows the id.
    const auto answeredAt = std::chrono::steady_clock::now();
    pollUntil([&] { return gets(server).size() == 1; });

    const auto get = gets(server).at(0);
    // Far below the 10 s it would wait for a session id, and far above what a busy machine takes.
    EXPECT_LT(get.receivedAt - answeredAt, std::chrono::seconds(5));
    EXPECT_EQ(get.header("MCP-Session-Id"), "s-1");
    EXPECT_EQ(get.header("Accept"), "text/event-stream");
    EXPECT_EQ(get.header("Cache-Control"), "no-cache");
    // The first GET has no earlier event to resume from, so it carries no Last-Event-ID.
    EXPECT_EQ(get.header("Last-Event-ID"), std::nullopt);

    standing->push("data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n");
    auto incoming = transport->receive();
    // The initialize answer was queued during send, so it comes before the standing stream's
    // message.
    EXPECT_EQ(testing::textOf(await(incoming->next())), kAnswer) << "the initialize answer";
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"jsonrpc":"2.0","method":"notifications/message"})");
    finish(*transport);
}

TEST_F(HTTPClientTransportStreamsTest, WithoutASessionTheFirstGetWaitsForTheInitializationTimeout) {
    const auto standing = std::make_shared<ChunkFeed>();
    ScriptedHTTPServer server([standing](const RecordedRequest&) { return eventStream(standing); });
    const auto connectedAt = std::chrono::steady_clock::now();
    auto transport = makeTransport(server, 0.3);
    pollUntil([&] { return gets(server).size() == 1; });

    const auto get = gets(server).at(0);
    // With no session id ever arriving, the GET must wait the full 0.3 s and then go without the
    // header.
    EXPECT_GE(get.receivedAt - connectedAt, std::chrono::milliseconds(300));
    EXPECT_EQ(get.header("MCP-Session-Id"), std::nullopt);
    EXPECT_TRUE(logged("⏱️ Timeout waiting for session ID (0.3s). SSE stream will proceed anyway."));
    finish(*transport);
}

// The first stream sets retry to 200 ms, carries ids 41 and 42, then ends. The second GET must
// resume from the latest id, 42, and no sooner than 200 ms.
TEST_F(HTTPClientTransportStreamsTest, AReconnectWaitsTheAnnouncedRetryAndResumesFromTheLastEventID) {
    std::atomic<int> served = 0;
    ScriptedHTTPServer server([&](const RecordedRequest&) {
        if (served++ == 0) return events({"retry: 200\nid: 41\ndata: {\"n\":1}\n\n", "id: 42\ndata: {\"n\":2}\n\n"});
        return eventStream(std::make_shared<ChunkFeed>());
    });
    auto transport = makeTransport(server, 0);
    pollUntil([&] { return gets(server).size() == 2; });

    const auto requests = gets(server);
    EXPECT_EQ(requests[0].header("Last-Event-ID"), std::nullopt);
    EXPECT_EQ(requests[1].header("Last-Event-ID"), "42");
    EXPECT_GE(requests[1].receivedAt - requests[0].receivedAt, std::chrono::milliseconds(200));
    finish(*transport);
}

TEST_F(HTTPClientTransportStreamsTest, ALoneRetryBlockSetsTheWaitBeforeTheNextGet) {
    std::atomic<int> served = 0;
    ScriptedHTTPServer server([&](const RecordedRequest&) {
        // A block holding only retry and no data still changes the wait, as the log line and the
        // 200 ms gap show.
        if (served++ == 0) return events({"retry: 200\n\n"});
        return eventStream(std::make_shared<ChunkFeed>());
    });
    auto transport = makeTransport(server, 0);
    pollUntil([&] { return gets(server).size() == 2; });
    EXPECT_TRUE(logged("SSE retry interval updated"));
    const auto requests = gets(server);
    EXPECT_GE(requests[1].receivedAt - requests[0].receivedAt, std::chrono::milliseconds(200));
    finish(*transport);
}

// A retry of 1 ms still leaves at least 100 ms between GETs, so the wait has a floor of at least
// that.
TEST_F(HTTPClientTransportStreamsTest, AnAbsurdRetryIsHeldToTheFloor) {
    std::atomic<int> served = 0;
    ScriptedHTTPServer server([&](const RecordedRequest&) {
        if (served++ == 0) return events({"retry: 1\nid: 1\ndata: {}\n\n"});
        return eventStream(std::make_shared<ChunkFeed>());
    });
    auto transport = makeTransport(server, 0);
    pollUntil([&] { return gets(server).size() == 2; });
    const auto requests = gets(server);
    EXPECT_GE(requests[1].receivedAt - requests[0].receivedAt, std::chrono::milliseconds(100));
    finish(*transport);
}

TEST_F(HTTPClientTransportStreamsTest, AGetAnsweredWithAnErrorIsTriedAgainAfterEveryPause) {
    std::atomic<int> served = 0;
    ScriptedHTTPServer server([&](const RecordedRequest&) {
        // The first stream shortens the pause and ends; every later GET fails.
        if (served++ == 0) return events({"retry: 100\nid: 1\n\n"});
        return Reply{.status = 500};
    });
    auto transport = makeTransport(server, 0);
    // Attempt numbers start at 2 because attempt 1 was the successful first stream.
    pollUntil([&] { return logged("❌ SSE connection error (attempt #4): Internal error: HTTP error: 500"); });
    finish(*transport);

    std::vector<std::string> errors;
    for (const auto& line : log_.lines()) {
        if (line.starts_with("error ")) errors.push_back(line);
    }
    // Only the first three error lines are compared, since more attempts may fail before finish
    // stops the loop.
    errors.resize(3);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "error ❌ SSE connection error (attempt #2): Internal error: HTTP error: 500",
                          "error ❌ SSE connection error (attempt #3): Internal error: HTTP error: 500",
                          "error ❌ SSE connection error (attempt #4): Internal error: HTTP error: 500",
                      }));
    // The fourth GET still sends "1", so failed attempts do not clear the last event id.
    EXPECT_EQ(gets(server).at(3).header("Last-Event-ID"), "1");
}

// The pause between two GETs is 3000 ms until the server announces another; disconnect() cuts
// it short and the loop ends at once.
TEST_F(HTTPClientTransportStreamsTest, DisconnectDuringThePauseEndsTheLoop) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.status = 500}; });
    auto transport = makeTransport(server, 0);
    pollUntil([&] { return logged("⏳ Waiting before SSE reconnection"); });
    await(transport->disconnect());
    runUntil([&] { return logged("⏹️ SSE retry loop exited"); });

    const auto lines = log_.lines();
    // With no retry ever announced, the logged wait is the 3000 ms default.
    const auto pause = std::find(lines.begin(), lines.end(), "debug ⏳ Waiting before SSE reconnection retryMs=3000");
    ASSERT_NE(pause, lines.end());
    EXPECT_EQ(std::vector<std::string>(pause, lines.end()),
              (std::vector<std::string>{
                  "debug ⏳ Waiting before SSE reconnection retryMs=3000",
                  "debug HTTP clienttransport disconnected",
                  "debug ⏹️ SSE task cancelled",
                  "debug 🔄 End of retry loop iteration isCancelled=true isConnected=false willContinue=false",
                  "debug ⏹️ SSE retry loop exited isCancelled=true isConnected=false totalAttempts=2",
              }));
    // Only one GET went out: disconnect ended the pause before a second one.
    EXPECT_EQ(gets(server).size(), 1u);
}

TEST_F(HTTPClientTransportStreamsTest, AGetAnswered405IsNotRepeated) {
    ScriptedHTTPServer server([](const RecordedRequest&) { return Reply{.status = 405}; });
    auto transport = makeTransport(server, 0);
    pollUntil([&] { return logged("⏹️ SSE retry loop exited"); });
    // Exactly one GET: a 405 ends the retry loop without any pause or retry.
    EXPECT_EQ(gets(server).size(), 1u);
    EXPECT_TRUE(logged("⏹️ SSE task cancelled"));
    finish(*transport);
}

TEST_F(HTTPClientTransportStreamsTest, APostStreamKeepsItsEventIDsAndLeavesTheStandingStreamAlone) {
    const auto standing = std::make_shared<ChunkFeed>();
    std::atomic<int> gotten = 0;
    ScriptedHTTPServer server([&](const RecordedRequest& request) {
        if (request.method == "GET") {
            // Only the first GET's answer carries the session id; later GETs get a plain open
            // feed.
            if (gotten++ == 0) return eventStream(standing, {{"MCP-Session-Id", "s-1"}});
            return eventStream(std::make_shared<ChunkFeed>());
        }
        // The "empty" POST gets a stream holding only a comment, so it passes nothing on.
        if (request.body == "empty") return events({": nothing\n\n"});
        return events({"id: post-9\ndata: " + std::string(kAnswer) + "\n\n"});
    });
    auto transport = makeTransport(server, 0);
    pollUntil([&] { return gets(server).size() == 1; });
    await(transport->send(std::string(kInitialize)));
    await(transport->send("empty"));

    // retry 100 shortens the pause so the second GET comes soon after finish, not after the 3000
    // ms default.
    standing->push("retry: 100\ndata: {\"from\":\"standing\"}\n\n");
    auto incoming = transport->receive();
    EXPECT_EQ(testing::textOf(await(incoming->next())), kAnswer);
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"from":"standing"})") << "the standing stream still delivers";
    standing->finish();
    pollUntil([&] { return gets(server).size() == 2; });
    // The POST stream's id post-9 must not leak into the standing stream's resumption, and the
    // session id that came on the GET answer is kept.
    EXPECT_EQ(gets(server).at(1).header("Last-Event-ID"), std::nullopt) << "a POST stream's id is not resumed by GET";
    EXPECT_EQ(gets(server).at(1).header("MCP-Session-Id"), "s-1") << "the GET answer's session id is kept";
    finish(*transport);
}

// Every call's answer stream waits for the client's answer to a request the server sent on it:
// with more such calls open than the client keeps connections to the server, the answers must
// still get through, or every call waits on the others for good.
TEST_F(HTTPClientTransportStreamsTest, AnswersToTheServerPassWhileEveryConnectionHoldsAStream) {
    // Two more calls than the client keeps connections per host. Each call's stream stays open
    // holding a ping request with id "ask-<call id>", and closes only once the client answers that
    // ping.
    const int calls = static_cast<int>(net::HTTPClientOptions{}.maxConnectionsPerHost) + 2;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ChunkFeed>> waitingCalls;
    ScriptedHTTPServer server([&](const RecordedRequest& request) {
        if (request.method == "GET") return Reply{.status = 405};
        const auto message = boost::json::parse(request.body).as_object();
        const auto id = boost::json::serialize(message.at("id"));
        std::lock_guard lock(mutex);
        // A body with a method is a new call. One without a method is the client's answer to a
        // ping.
        if (message.contains("method")) {
            auto feed = std::make_shared<ChunkFeed>();
            waitingCalls[id] = feed;
            feed->push("data: {\"jsonrpc\":\"2.0\",\"id\":\"ask-" + id + "\",\"method\":\"ping\"}\n\n");
            return eventStream(feed);
        }
        // The answer's id is the string "ask-N"; substr(4) recovers N, so "ask-3" gives "3", the
        // key the call's feed was stored under.
        const auto callID = std::string(message.at("id").as_string()).substr(4);
        const auto feed = waitingCalls.at(callID);
        feed->push("data: {\"jsonrpc\":\"2.0\",\"id\":" + callID + ",\"result\":{}}\n\n");
        feed->finish();
        return Reply{.status = 202};
    });
    auto transport = makeTransport(server, 0);
    auto incoming = transport->receive();
    std::vector<std::shared_ptr<Outcome<void>>> sends;
    for (int id = 1; id <= calls; ++id) {
        sends.push_back(start(transport->send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                              R"(,"method":"tools/call"})")));
    }
    std::set<std::string> answered;
    // Each ping request is answered with a result under the same id. The loop ends once every
    // call's own answer has arrived.
    while (answered.size() < static_cast<std::size_t>(calls)) {
        const auto message = boost::json::parse(testing::textOf(await(incoming->next())).value()).as_object();
        if (message.contains("method")) {
            sends.push_back(start(transport->send(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(message.at("id")) +
                                                  R"(,"result":{}})")));
        } else {
            answered.insert(boost::json::serialize(message.at("id")));
        }
    }
    // Every send, the calls and the ping answers alike, must finish without error. Otherwise some
    // answer was stuck behind a connection that another stream held.
    runUntil([&] { return std::all_of(sends.begin(), sends.end(), [](const auto& send) { return send->done; }); });
    for (const auto& send : sends) EXPECT_FALSE(send->error);
    finish(*transport);
}

TEST_F(HTTPClientTransportStreamsTest, DisconnectEndsASendReadingItsEventStream) {
    const auto answer = std::make_shared<ChunkFeed>();
    ScriptedHTTPServer server([&](const RecordedRequest& request) {
        if (request.method == "GET") return Reply{.status = 405};
        return eventStream(answer);
    });
    auto transport = makeTransport(server, 0);
    // The send stays running because its event stream is never finished.
    auto sending = start(transport->send(std::string(kInitialize)));
    answer->push("data: {\"progress\":1}\n\n");
    auto incoming = transport->receive();
    EXPECT_EQ(testing::textOf(await(incoming->next())), R"({"progress":1})");

    // Disconnect must end the still-reading send with net::Error::cancelled and close the incoming
    // queue.
    await(transport->disconnect());
    runUntil([&] { return sending->done; });
    try {
        std::rethrow_exception(sending->error);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), net::Error::cancelled);
    }
    EXPECT_EQ(await(incoming->next()), std::nullopt);
}

}  // namespace
}  // namespace mcp
