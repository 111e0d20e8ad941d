/*
 * Keeps the state of one request alive and cancellable, and tracks every live one in a registry. A
 * cancel from any thread is posted to the operation's executor, where cancelHere marks it, emits a
 * terminal cancellation on `signal` (the slot the request's awaited steps bind to) and closes its
 * connection. A deadline timer takes the same path but sets expired_ first, so throwIfCancelled
 * reports a timeout instead of a cancel. The registry holds only weak pointers, so it never keeps
 * an operation alive; the destructor drops the entry once add has given it a non-zero id.
 */
#include "net/detail/operation.hpp"

#include "net/error.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>

#include <vector>

namespace net::detail {

Operation::Operation(boost::asio::any_io_executor executor_, std::shared_ptr<OperationRegistry> registry,
                     std::shared_ptr<ConnectionPool> pool, std::chrono::milliseconds timeout_)
    : executor(std::move(executor_)), timeout(timeout_), registry_(std::move(registry)), pool_(std::move(pool)) {}

Operation::~Operation() {
    if (connection) connection->close();
    if (id != 0) registry_->remove(id);
}

void Operation::requestCancel() {
    // The weak pointer makes a cancel that arrives after the operation is gone do nothing.
    boost::asio::post(executor, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->cancelHere();
    });
}

void Operation::cancelHere() {
    // Runs at most once, so a timer firing after requestCancel, or a second shutdown, emits
    // nothing more.
    if (cancelled) return;
    cancelled = true;
    signal.emit(boost::asio::cancellation_type::terminal);
    if (connection) connection->close();
}

void Operation::expireAt(std::chrono::steady_clock::time_point deadline) {
    deadline_.emplace(executor, deadline);
    deadline_->async_wait([weak = weak_from_this()](boost::system::error_code error) {
        if (error) return;
        if (auto self = weak.lock()) {
            self->expired_ = true;
            self->cancelHere();
        }
    });
}

void Operation::throwIfCancelled() const {
    if (!cancelled) return;
    if (expired_) fail(Error::timedOut, "the request's deadline passed");
    fail(Error::cancelled);
}

void Operation::release(bool reusable) {
    if (!connection) return;
    // A cancelled operation's connection is never pooled, whatever `reusable` says, because
    // cancelHere has already closed it.
    if (reusable && !cancelled) {
        pool_->put(std::move(connection));
    } else {
        connection->close();
        connection.reset();
    }
}

void OperationRegistry::add(const std::shared_ptr<Operation>& operation) {
    std::lock_guard lock(mutex_);
    if (shutDown_) fail(Error::cancelled);
    operation->id = nextID_++;
    live_.emplace(operation->id, operation);
}

void OperationRegistry::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    live_.erase(id);
}

void OperationRegistry::shutdown() {
    // Strong pointers are gathered under the lock and cancelled after it is released; operations
    // already destroyed fail to lock and are skipped.
    std::vector<std::shared_ptr<Operation>> live;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        for (const auto& [id, weak] : live_) {
            if (auto operation = weak.lock()) live.push_back(std::move(operation));
        }
    }
    for (const auto& operation : live) operation->requestCancel();
}

bool OperationRegistry::isShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

}  // namespace net::detail
