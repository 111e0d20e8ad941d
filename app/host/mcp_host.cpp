#include "app/host/mcp_host.hpp"

#include "app/host/connection_settings.hpp"
#include "app/host/detail/free_memory.hpp"
#include "app/host/host_connection.hpp"

#include "mcp/protocol/id.hpp"
#include "mcp/transport/strand_hop.hpp"

#include "platform/close_on_exec.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/assert.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>

namespace app {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// How long the listener rests after a failed accept (out of descriptors, say) before the next.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

std::string newLaunchID() {
    return *mcp::ID::random().stringValue();
}

// A big request's place among the host's (BigRequests), held by its connection until the
// answer is written (or none will be) and by its serving until that is over, which may be
// later when the peer goes: given back once both are done, and with it the memory that reading
// and serving the request took, which the allocator would otherwise keep. Given back at once,
// not when the connection's coroutine is gone: a client that sends its next big request as soon
// as it has read an answer finds the place free.
struct BigRequestPlace {
    explicit BigRequestPlace(std::shared_ptr<void> place) : place(std::move(place)) {}
    BigRequestPlace(const BigRequestPlace&) = delete;
    BigRequestPlace& operator=(const BigRequestPlace&) = delete;
    ~BigRequestPlace() {
        place.reset();
        detail::releaseFreeMemory();
    }

    std::shared_ptr<void> place;
};

// The connection's hold on its request's place, touched on the connection's strand only: taken
// when a big request's head is read, dropped once the connection is done with the request.
struct ConnectionsBigRequest {
    std::shared_ptr<BigRequestPlace> held;
};

// Serves a big request while its place is held.
asio::awaitable<mcp::HTTPResponse> heldWhileServing(asio::awaitable<mcp::HTTPResponse> serving,
                                                    [[maybe_unused]] std::shared_ptr<BigRequestPlace> held) {
    co_return co_await std::move(serving);
}

mcp::HTTPResponse tooManyBigRequests() {
    return mcp::HTTPResponse::Error{
        503,
        mcp::MCPError::invalidRequest(
            "Service Unavailable: Too many large requests at once; send this one again once an earlier one is answered"),
        std::nullopt,
        {{"Retry-After", "1"}}};
}

}  // namespace

std::shared_ptr<MCPHost> MCPHost::make(asio::any_io_executor executor, Dependencies dependencies,
                                       HostLimits limits) {
    return std::shared_ptr<MCPHost>(new MCPHost(std::move(executor), std::move(dependencies), limits));
}

MCPHost::MCPHost(asio::any_io_executor executor, Dependencies dependencies, HostLimits limits)
    : executor_(std::move(executor)),
      dependencies_(std::move(dependencies)),
      limits_(limits),
      launchID_(newLaunchID()),
      strand_(mcp::strandOf(executor_)),
      slots_(limits.maxConnections, limits.giveWayAfter),
      bigRequests_(limits.mostBigRequests) {}

asio::awaitable<void> MCPHost::start() {
    auto body = [self = shared_from_this()] { return self->restart(); };
    co_await mcp::onStrand(strand_, std::move(body));
}

asio::awaitable<void> MCPHost::restart() {
    BOOST_ASSERT(strand_.running_in_this_thread());
    if (retryPause_) {
        retryPause_->cancel();
        retryPause_.reset();
    }
    if (acceptor_) {
        boost::system::error_code ignored;
        acceptor_->close(ignored);
        acceptor_.reset();
        // An accept loop waiting for room then finds its acceptor closed.
        if (roomWait_) roomWait_->cancel();
        report({generation_, ListenerReport::State::cancelled, {}});
    }
    const auto generation = ++generation_;

    if (listenAsSet(generation)) co_return;
    retryPause_ = std::make_shared<asio::steady_timer>(strand_);
    auto retrying = [self = shared_from_this(), generation, pause = retryPause_] {
        return self->retryListening(generation, pause);
    };
    mcp::spawnOnStrand(strand_, std::move(retrying), [](std::exception_ptr) {});
}

bool MCPHost::listenAsSet(std::uint64_t generation) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    std::int64_t port = 0;
    try {
        port = configuredPort(dependencies_.settings);
        token_ = accessToken(dependencies_.settings, dependencies_.random);
    } catch (const std::exception& error) {
        report({generation, ListenerReport::State::notCreated, error.what()});
        return false;
    }
    return listen(generation, static_cast<std::uint16_t>(port));
}

bool MCPHost::listen(std::uint64_t generation, std::uint16_t port) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    auto acceptor = std::make_shared<tcp::acceptor>(strand_);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code error;
    platform::openCloseOnExec(*acceptor, endpoint.protocol(), error);
    // Address reuse only (never port reuse): a second program must not share the port.
    if (!error) acceptor->set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (!error) acceptor->non_blocking(true, error);
    if (error) {
        report({generation, ListenerReport::State::failed, "Port " + std::to_string(port) + ": " + error.message()});
        return false;
    }

    acceptor_ = acceptor;
    report({generation, ListenerReport::State::ready, {}});
    auto loop = [self = shared_from_this(), acceptor] { return self->accept(acceptor); };
    // The loop ends when a restart closes its acceptor, and the restart reports that; the
    // program writes no log for anything else.
    mcp::spawnOnStrand(strand_, std::move(loop), [](std::exception_ptr) {});
    return true;
}

asio::awaitable<void> MCPHost::retryListening(std::uint64_t generation, std::shared_ptr<asio::steady_timer> pause) {
    // Any local program can hold the port for a while (it lies in the range the system hands
    // out for outgoing connections), and the user may mend settings that can't be used, so a
    // failed listener isn't given up.
    for (auto wait = limits_.firstListenRetry;; wait = std::min(2 * wait, limits_.longestListenRetry)) {
        pause->expires_after(wait);
        co_await pause->async_wait(asio::as_tuple(asio::use_awaitable));
        // A restart has taken over; a retryListeningNow cancels the wait and goes on.
        if (generation != generation_ || retryPause_ != pause) co_return;
        if (listenAsSet(generation)) break;
    }
    retryPause_.reset();
}

void MCPHost::retryListeningNow() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->retryPause_) self->retryPause_->cancel();
    });
}

asio::awaitable<void> MCPHost::accept(std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
        auto [error, socket] = co_await platform::acceptCloseOnExec(*acceptor, asio::make_strand(executor_));
        if (!acceptor->is_open()) co_return;
        if (error) {
            asio::steady_timer pause(strand_, kAcceptRetryPause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        // Meanwhile the peer waits as it would in the listen queue, and the ones after it do.
        auto place = co_await waitForPlace(acceptor);
        if (!place) co_return;
        serve(std::move(socket), std::move(place));
    }
}

asio::awaitable<std::shared_ptr<ConnectionSlots::Place>> MCPHost::waitForPlace(
    const std::shared_ptr<tcp::acceptor>& acceptor) {
    for (;;) {
        auto admission = slots_.admit(ConnectionSlots::Clock::now());
        if (admission.displaced) admission.displaced->reading->cut();
        if (admission.place) co_return std::move(admission.place);

        // A close of a connection cancels the wait (wakeAcceptLoop); it is posted here, so it
        // comes after the wait has begun.
        auto wait = std::make_shared<asio::steady_timer>(strand_, admission.askAgainAt);
        roomWait_ = wait;
        co_await wait->async_wait(asio::as_tuple(asio::use_awaitable));
        if (roomWait_ == wait) roomWait_.reset();
        if (!acceptor->is_open()) co_return nullptr;
    }
}

void MCPHost::wakeAcceptLoop() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->roomWait_) self->roomWait_->cancel();
    });
}

void MCPHost::serve(tcp::socket socket, std::shared_ptr<ConnectionSlots::Place> place) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    const auto executor = socket.get_executor();
    // Counted where it happens, on the connection's thread: nothing is handed to the host's
    // strand for it, unless the accept loop waits for room. Held weakly: the place holds the
    // reading, which holds these callbacks.
    ConnectionReading::Events events;
    events.awaitingPeer = [weakSelf = weak_from_this(), weakPlace = std::weak_ptr(place)](bool waiting) {
        const auto self = weakSelf.lock();
        const auto reading = weakPlace.lock();
        if (self && reading && self->slots_.awaitingPeer(*reading, waiting)) self->wakeAcceptLoop();
    };
    events.began = [weakSelf = weak_from_this(), weakPlace = std::weak_ptr(place)] {
        const auto self = weakSelf.lock();
        const auto reading = weakPlace.lock();
        if (self && reading) self->slots_.began(*reading);
    };
    events.ended = [weakSelf = weak_from_this(), weakPlace = std::weak_ptr(place)] {
        const auto self = weakSelf.lock();
        const auto ended = weakPlace.lock();
        if (self && ended) self->slots_.readingEnded(*ended);
    };
    place->reading = ConnectionReading::make(executor, std::move(events));

    auto bigRequest = std::make_shared<ConnectionsBigRequest>();
    ConnectionWork work{limits_, launchID_, {}, {}, {}};
    work.checkHead = [self = shared_from_this(), token = token_, bigRequest](
                         const mcp::HTTPRequest& head, std::uint64_t bodyBytes) -> std::optional<mcp::HTTPResponse> {
        if (const auto& check = self->dependencies_.checkHead) {
            if (auto refusal = check(head, token)) return refusal;
        }
        if (bodyBytes < kBigRequestBytes) return std::nullopt;
        auto taken = self->bigRequests_.take();
        if (!taken) return tooManyBigRequests();
        bigRequest->held = std::make_shared<BigRequestPlace>(std::move(taken));
        return std::nullopt;
    };
    work.serve = [self = shared_from_this(), token = token_, bigRequest](
                     mcp::HTTPRequest request, std::stop_token peerGone) -> asio::awaitable<mcp::HTTPResponse> {
        // The requests whose clients have gone are told so before this one reaches the program.
        self->servedPeers_.lookAtAll();
        auto serving = self->dependencies_.serve(std::move(request), token, std::move(peerGone));
        if (!bigRequest->held) return serving;
        return heldWhileServing(std::move(serving), bigRequest->held);
    };
    work.done = [bigRequest] { bigRequest->held.reset(); };
    work.serving = [self = shared_from_this()](int descriptor, std::stop_source peerGone) {
        return self->servedPeers_.add(descriptor, std::move(peerGone));
    };
    auto connection = serveConnection(std::move(socket), std::move(work), place->reading);
    // However the connection ended, its socket is closed with its coroutine frame.
    mcp::spawnOnStrand(mcp::strandOf(executor), std::move(connection),
                       [self = shared_from_this(), place](std::exception_ptr) {
                           if (self->slots_.closed(*place)) self->wakeAcceptLoop();
                       });
}

void MCPHost::report(ListenerReport report) {
    auto& status = dependencies_.status;
    dependencies_.main.post([&status, report = std::move(report)] { status.apply(report); });
}

}  // namespace app
