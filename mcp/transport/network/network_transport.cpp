/*
 * Runs the network transport's lifecycle on its strand: public calls hop onto the strand and hold
 * the transport while they run. A connect runs attempts one at a time, with waits between them,
 * and a second connect joins the run already under way. Each attempt watches the connection's
 * state handler until it reaches a terminal state. A ready connection gets a fresh frame reader
 * and a new generation number, and starts a receive loop and an optional heartbeat loop tied to
 * that number. Disconnect sets `stopping_`, cancels every sleep and the connection, and finishes
 * the message stream.
 */
#include "mcp/transport/network/network_transport.hpp"

#include "mcp/protocol/mcp_error.hpp"
#include "mcp/transport/network/error_description.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/assert.hpp>
#include <boost/system/system_error.hpp>

#include <utility>

namespace mcp {
namespace {

namespace asio = boost::asio;
using network::ConnectionState;

// The wait between a connection becoming ready and its first heartbeat.
constexpr auto kFirstHeartbeatDelay = std::chrono::seconds(1);
// After a failed heartbeat write, the loop waits this long instead of the configured pause.
constexpr auto kPauseAfterFailedHeartbeat = std::chrono::seconds(2);

// Ready, failed and cancelled end an attempt; waiting, preparing and setup only get logged while
// it goes on.
bool isTerminal(const ConnectionState& state) {
    return state.kind == ConnectionState::Kind::ready || state.kind == ConnectionState::Kind::failed ||
           state.kind == ConnectionState::Kind::cancelled;
}

// Counts a running connect for as long as it lives.
class Counted {
public:
    // Because the count drops in the destructor, `connecting_` stays above zero until the run of
    // attempts ends, even when it ends by throwing. This lets `disconnectOnStrand` tell that a
    // connect is under way.
    explicit Counted(int& count) : count_(count) { ++count_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --count_; }

private:
    int& count_;
};

}  // namespace

NetworkTransport::NetworkTransport(const asio::any_io_executor& executor,
                                   std::shared_ptr<network::NetworkConnection> connection, logging::Logger logger,
                                   HeartbeatConfiguration heartbeat, ReconnectionConfiguration reconnection,
                                   BufferConfiguration buffer, std::size_t maxLineBytes)
    : strand_(strandOf(executor)),
      logger_(std::move(logger)),
      heartbeatConfig_(heartbeat),
      reconnectionConfig_(reconnection),
      bufferConfig_(buffer),
      maxLineBytes_(maxLineBytes),
      connection_(std::move(connection)),
      stream_(MessageStream::make(kIncomingMessageCapacity)),
      sleeps_(std::make_shared<network::SleepSet>(strand_)) {}

std::shared_ptr<NetworkTransport> NetworkTransport::make(const asio::any_io_executor& executor,
                                                         std::shared_ptr<network::NetworkConnection> connection,
                                                         std::optional<logging::Logger> logger,
                                                         HeartbeatConfiguration heartbeat,
                                                         ReconnectionConfiguration reconnection,
                                                         BufferConfiguration buffer, std::size_t maxLineBytes) {
    // Built with `new` because the constructor is private; the transport must live in a
    // `shared_ptr` for `shared_from_this` and `weak_from_this` to work.
    return std::shared_ptr<NetworkTransport>(
        new NetworkTransport(executor, std::move(connection), givenOrSilentLogger(std::move(logger), "mcp.transport.network"),
                             heartbeat, reconnection, buffer, maxLineBytes));
}

NetworkTransport::~NetworkTransport() {
    // The loops hold the transport weakly and wait on the connection and the sleeps: ending
    // those lets them see it is gone. The strand may be running elsewhere, so post.
    stream_->finish();
    // The lambda captures copies of the shared pointers, so the sleeps and the connection outlive
    // the transport until the posted work runs.
    asio::post(strand_, [connection = connection_, sleeps = sleeps_] {
        sleeps->cancelAll();
        connection->cancel();
    });
}

asio::awaitable<std::size_t> NetworkTransport::readerRoom() {
    // The captured pointer keeps the transport alive until the body has run on the strand.
    auto body = [self = shared_from_this()]() -> asio::awaitable<std::size_t> {
        co_return self->reader_ ? self->reader_->heldCapacity() : 0;
    };
    co_return co_await onStrand(strand_, std::move(body));
}

// Connecting

asio::awaitable<void> NetworkTransport::connect() {
    auto body = [self = shared_from_this()] { return self->connectOnStrand(); };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> NetworkTransport::connectOnStrand() {
    BOOST_ASSERT(strand_.running_in_this_thread());
    if (connected_) co_return;
    // Two runs would take turns at the one connection's state handler, and the one left
    // without it would wait for ever.
    if (const auto running = runningConnect_) {
        // The joining caller waits on the shared result that the first run settles below.
        co_await running->value();
        co_return;
    }
    const auto outcome = SharedResult<std::monostate>::make();
    runningConnect_ = outcome;
    std::exception_ptr failure;
    try {
        co_await runConnectAttempts();
    } catch (...) {
        failure = std::current_exception();
    }
    // It is cleared before the outcome is settled, so a connect made after this point starts a new
    // run instead of joining a finished one.
    runningConnect_.reset();
    if (failure) {
        outcome->fail(failure);
        std::rethrow_exception(failure);
    }
    outcome->succeed({});
}

asio::awaitable<void> NetworkTransport::runConnectAttempts() {
    const Counted running(connecting_);
    // Clearing it means an earlier disconnect doesn't stop this run; a disconnect made during the
    // run sets it again, which ends the retries.
    stopping_ = false;
    reconnectAttempt_ = 0;
    const std::int64_t maxAttempts = reconnectionConfig_.maxAttempts;
    // With `maxAttempts` 2, attempt 0 fails and the counter goes to 1, and the same happens for
    // attempt 1. Attempt 2 then fails with 2 >= 2, so its error is rethrown after three attempts
    // in all. With `maxAttempts` below zero, no attempt runs at all.
    while (!connected_ && reconnectAttempt_ <= maxAttempts) {
        std::exception_ptr failure;
        try {
            co_await attemptConnection();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // If the awaiting coroutine was cancelled, no retry is made.
        const auto cancellation = (co_await asio::this_coro::cancellation_state).cancelled();
        if (cancellation != asio::cancellation_type::none || stopping_ || !reconnectionConfig_.enabled ||
            reconnectAttempt_ >= maxAttempts) {
            std::rethrow_exception(failure);
        }
        const std::int64_t attempt = ++reconnectAttempt_;
        logger_.debug([&] {
            return "Attempting reconnection (" + std::to_string(attempt) + "/" + std::to_string(maxAttempts) + ")...";
        });
        // The sleep returns false when `cancelAll` cuts it short, as a disconnect does.
        if (!co_await sleeps_->sleepSeconds(std::chrono::duration<double>(reconnectionConfig_.backoffDelay(attempt)))) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
        // The connection is cancelled before the next attempt starts it again.
        connection_->cancel();
    }
    throw MCPError::internalError("Failed to connect after " + std::to_string(reconnectAttempt_) + " attempts");
}

asio::awaitable<void> NetworkTransport::attemptConnection() {
    // The handler pushes every state into the queue and finishes the queue after a terminal one,
    // so the loop below reads the terminal state before the end.
    auto states = AsyncQueue<ConnectionState>::make();
    connection_->setStateHandler([states](ConnectionState state) {
        states->push(state);
        if (isTerminal(state)) states->finish();
    });
    // The attempt watches the connection only until its first terminal state, however it ends.
    struct Unwatch {
        network::NetworkConnection& connection;
        // Clearing the handler at scope exit, on return or on throw, means that states arriving
        // after this attempt reach none of its handlers.
        ~Unwatch() { connection.setStateHandler({}); }
    } unwatch{*connection_};
    // The connection is started only after the handler is in place, so no early state is missed.
    connection_->start(strand_);

    while (true) {
        std::optional<ConnectionState> state;
        try {
            state = co_await states->next();
        } catch (...) {
            // The caller gave up waiting: the half-made connection must not become ready later
            // with nobody to use it.
            connection_->cancel();
            throw;
        }
        // An empty result means the queue ended with no state left to read.
        if (!state) throw MCPError::internalError("Connection cancelled");
        switch (state->kind) {
            case ConnectionState::Kind::ready:
                handleConnectionReady();
                co_return;
            case ConnectionState::Kind::failed:
                logger_.error([&] { return "Connection failed: " + state->error.message(); });
                throw boost::system::system_error(state->error);
            case ConnectionState::Kind::cancelled:
                logger_.warning("Connection cancelled");
                throw MCPError::internalError("Connection cancelled");
            case ConnectionState::Kind::waiting:
                logger_.debug([&] { return "Connection waiting: " + state->error.message(); });
                break;
            case ConnectionState::Kind::preparing:
                logger_.debug("Connection preparing...");
                break;
            case ConnectionState::Kind::setup:
                logger_.debug("Connection setup...");
                break;
        }
    }
}

void NetworkTransport::handleConnectionReady() {
    BOOST_ASSERT(strand_.running_in_this_thread());
    connected_ = true;
    reconnectAttempt_ = 0;
    // Each connection's loops carry its generation. After a reconnection, generation_ goes from 1
    // to 2, and the loops tagged 1 see the mismatch and end.
    const std::uint64_t generation = ++generation_;
    logger_.debug("Network transport connected successfully");
    // The handlers hold the transport weakly too, or they would keep it alive for the loops.
    const std::weak_ptr<NetworkTransport> weak = weak_from_this();
    // A new reader for each connection means that bytes left over from a lost connection's partial
    // line never prefix the new connection's first line.
    reader_ = std::make_shared<network::NetworkFrameReader>(maxLineBytes_);
    spawnOnStrand(strand_, receiveLoop(weak, connection_, reader_, sleeps_, generation), [weak](std::exception_ptr error) {
        const auto self = weak.lock();
        if (error && self) self->logger_.error([&] { return "Receive error: " + network::errorDescription(error); });
    });
    if (heartbeatConfig_.enabled) {
        spawnOnStrand(strand_, heartbeatLoop(weak, sleeps_, generation, heartbeatConfig_.pause()),
                      [weak](std::exception_ptr error) {
                          const auto self = weak.lock();
                          if (error && self) {
                              self->logger_.warning([&] { return "Heartbeat failed: " + network::errorDescription(error); });
                          }
                      });
    }
}

// Heartbeats

asio::awaitable<void> NetworkTransport::heartbeatLoop(std::weak_ptr<NetworkTransport> weak,
                                                      std::shared_ptr<network::SleepSet> sleeps, std::uint64_t generation,
                                                      std::chrono::milliseconds pause) {
    // The first sleep returns false when it is cancelled, and then the loop ends before sending
    // anything.
    if (!co_await sleeps->sleep(kFirstHeartbeatDelay)) co_return;
    while (true) {
        std::exception_ptr failure;
        {
            // The strong pointer lives only inside this block, so the transport is not kept alive
            // during the sleep below.
            const auto self = weak.lock();
            // A newer connection runs a loop of its own.
            if (!self || self->stopping_ || !self->connected_ || self->generation_ != generation) co_return;
            try {
                co_await self->sendHeartbeat();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) self->logger_.warning([&] { return "Heartbeat failed: " + network::errorDescription(failure); });
            // A disconnect that cut the write short has cancelled every sleep already: a
            // sleep begun now would outlast it.
            if (self->stopping_ || !self->connected_ || self->generation_ != generation) co_return;
        }
        if (!co_await sleeps->sleep(failure ? std::chrono::milliseconds(kPauseAfterFailedHeartbeat) : pause)) co_return;
    }
}

asio::awaitable<void> NetworkTransport::sendHeartbeat() {
    if (!connected_ || stopping_) co_return;
    // The frame goes through `write`, which takes turns with the messages being sent.
    // `lastHeartbeatTime_` is set only when the write succeeds.
    const std::string frame = Heartbeat().data();
    const auto error = co_await write(frame);
    if (error) throw boost::system::system_error(error);
    lastHeartbeatTime_ = std::chrono::system_clock::now();
    logger_.trace("Heartbeat sent");
}

// Disconnecting

asio::awaitable<void> NetworkTransport::disconnect() {
    auto body = [self = shared_from_this()] { return self->disconnectOnStrand(); };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> NetworkTransport::disconnectOnStrand() {
    BOOST_ASSERT(strand_.running_in_this_thread());
    // This guard makes a second disconnect do nothing, unless a connect or a reconnection has
    // started since the first one.
    if (!connected_ && connecting_ == 0 && !reconnecting_) co_return;
    connected_ = false;
    stopping_ = true;
    // The awaited requests are forgotten here, not failed, so a normal disconnect adds no error
    // answers to the stream.
    awaited_.clear();
    // Waking every sleep ends the backoff waits and heartbeat pauses. A connect that was waiting
    // then throws `operation_aborted`.
    sleeps_->cancelAll();
    connection_->cancel();
    // The stream ends normally, unlike a reconnection that gives up, which ends it with an error.
    stream_->finish();
    logger_.debug("Network transport disconnected");
    co_return;
}

}  // namespace mcp
