/*
 * Bridges a pair of POSIX descriptors to the message stream. Connecting saves the descriptors'
 * flags, switches them to non-blocking mode, wraps duplicates of them in asio descriptors and
 * spawns a read loop. The loop waits for room in the stream, reads up to 4096 bytes at a time,
 * frames lines and pushes each nonempty one, handing lines past the limit to OverlongLine::judge.
 * Sends take a turn from writes_ and write directly with SIGPIPE held back, waiting for
 * writability when the pipe is full. Disconnecting closes the duplicates and restores the flags,
 * which ends the loop.
 */
#include "mcp/transport/stdio_transport.hpp"

#include "mcp/protocol/mcp_error.hpp"
#include "mcp/transport/overlong_line.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/assert.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace mcp {
namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

constexpr std::size_t kReadBytes = 4096;

// Wraps an errno value as a transport error with a system-category code; sends use it, for
// example, with ENOTCONN when not connected.
MCPError systemFailure(int number) {
    return MCPError::transportError(
        UnderlyingError::from(boost::system::error_code(number, boost::system::system_category())));
}

logging::Metadata sizeOf(std::size_t size) { return {{"size", std::to_string(size)}}; }

// write(2) that raises no SIGPIPE: the signal is blocked in this thread for the call, and one
// that the call raised is taken back before the mask is restored. The library sets no process
// wide signal disposition. Returns the count, or -1 with errno; EINTR is retried.
ssize_t writeWithoutSignal(int descriptor, const char* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was already pending before the call is not this write's, so it is recorded
    // and left alone afterwards.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    // While the signal is blocked, a SIGPIPE raised by this write stays pending instead of being
    // delivered, so the default disposition can't end the process.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    ssize_t written;
    do {
        written = ::write(descriptor, data, size);
    } while (written < 0 && errno == EINTR);
    // errno is saved at once because sigtimedwait and pthread_sigmask below may change it; it is
    // put back just before returning.
    const int failure = errno;

    // Only an EPIPE from this write can have raised the signal. In that case, the pending signal
    // is consumed with a zero timeout so that unblocking the mask doesn't deliver it.
    if (written < 0 && failure == EPIPE && !alreadyPending) {
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // The caller's previous mask is restored exactly, whatever it held.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = failure;
    return written;
}

}  // namespace

StdioTransport::StdioTransport(const asio::any_io_executor& executor, int input, int output, logging::Logger logger,
                               std::size_t maxLineBytes)
    : strand_(strandOf(executor)),
      input_(input),
      output_(output),
      logger_(std::move(logger)),
      maxLineBytes_(maxLineBytes),
      stream_(MessageStream::make(kIncomingMessageCapacity)) {}

// Built inside a shared_ptr because shared_from_this, which connect, send and the spawned tasks
// use, needs one. The logger comes from givenOrSilentLogger under the name mcp.transport.stdio.
std::shared_ptr<StdioTransport> StdioTransport::make(const asio::any_io_executor& executor, int input, int output,
                                                     std::optional<logging::Logger> logger, std::size_t maxLineBytes) {
    return std::shared_ptr<StdioTransport>(new StdioTransport(
        executor, input, output, givenOrSilentLogger(std::move(logger), "mcp.transport.stdio"), maxLineBytes));
}

StdioTransport::~StdioTransport() {
    // Dropped while connected: the read loop has ended (it holds the transport while it runs).
    if (connected_) restoreFlags();
}

// Connecting and disconnecting

asio::awaitable<void> StdioTransport::connect() {
    // The body captures a strong reference, so the transport outlives the call even if the caller
    // drops its own.
    auto body = [self = shared_from_this()] { return self->connectOnStrand(); };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> StdioTransport::connectOnStrand() {
    BOOST_ASSERT(strand_.running_in_this_thread());
    // A second connect while connected does nothing.
    if (connected_) co_return;
    // Each descriptor's flags are saved before O_NONBLOCK is set, so restoreFlags undoes exactly
    // what succeeded; a failure on the second descriptor rolls back the first.
    for (const int descriptor : {input_, output_}) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
            const int failure = errno;
            restoreFlags();
            throw systemFailure(failure);
        }
        savedFlags_.push_back({descriptor, flags});
    }
    // asio is handed duplicates, so closing them on disconnect leaves the caller's own input and
    // output descriptors open.
    const int reading = ::dup(input_);
    // The output is duplicated only if the input was; errno is captured before close and
    // restoreFlags can change it.
    const int writing = reading < 0 ? -1 : ::dup(output_);
    if (writing < 0) {
        const int failure = errno;
        if (reading >= 0) ::close(reading);
        restoreFlags();
        throw systemFailure(failure);
    }
    reader_ = std::make_shared<Descriptor>(strand_, reading);
    writer_ = std::make_shared<Descriptor>(strand_, writing);
    // Set before the loop is spawned, since the loop stops as soon as it sees connected_ false.
    connected_ = true;
    logger_.debug("Transport connected successfully");
    // A thrown error from the loop is logged and ends the stream, so its consumer isn't left
    // waiting.
    spawnOnStrand(strand_, readLoop(reader_), [self = shared_from_this()](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            self->logger_.error("Read error occurred", [&] { return logging::Metadata{{"error", failure.what()}}; });
        }
        self->stream_->finish();
    });
}

asio::awaitable<void> StdioTransport::disconnect() {
    auto body = [self = shared_from_this()] { return self->disconnectOnStrand(); };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> StdioTransport::disconnectOnStrand() {
    BOOST_ASSERT(strand_.running_in_this_thread());
    if (!connected_) co_return;
    // Cleared before the closes, so the read loop and a waiting send see the disconnect and don't
    // treat the aborted operation as a reading error.
    connected_ = false;
    stream_->finish();
    boost::system::error_code ignored;
    // Closing the duplicates ends the read and any write waiting for room.
    reader_->close(ignored);
    writer_->close(ignored);
    restoreFlags();
    logger_.debug("Transport disconnected");
}

// Restores in the reverse order of saving. If input and output are one descriptor, it was saved
// first as original and then as original plus O_NONBLOCK, so the original is written last. The
// emptied list makes a later call do nothing.
void StdioTransport::restoreFlags() noexcept {
    while (!savedFlags_.empty()) {
        const SavedFlags saved = savedFlags_.back();
        savedFlags_.pop_back();
        ::fcntl(saved.descriptor, F_SETFL, saved.flags);
    }
}

// Reading

asio::awaitable<void> StdioTransport::readLoop(std::shared_ptr<Descriptor> reader) {
    // Held for the whole loop, so the transport lives until the loop ends.
    const auto self = shared_from_this();
    LineFramer framer(maxLineBytes_);
    std::array<char, kReadBytes> chunk{};
    // Comparing with reader_ stops a loop whose descriptor was replaced by a later connect, so
    // only the newest loop pushes.
    while (connected_ && reader == reader_) {
        // Backpressure: no read is issued while the stream has no room; the state is checked again
        // because a disconnect may come during the wait.
        co_await stream_->waitForRoom();
        if (!connected_ || reader != reader_) break;
        auto [error, count] = co_await reader->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::eof) {
            logger_.notice("EOF received");
            break;
        }
        if (error) {
            // A disconnect closes the descriptor under the read: that is no error of reading.
            if (connected_ && reader == reader_ && error != asio::error::operation_aborted) {
                logger_.error("Read error occurred", [&] { return logging::Metadata{{"error", error.message()}}; });
            }
            break;
        }
        framer.append(std::string_view(chunk.data(), count));
        // An Ending outcome finishes the stream with its error instead of the plain finish below.
        if (auto ending = deliverLines(framer)) {
            stream_->finish(std::make_exception_ptr(std::move(*ending)));
            co_return;
        }
    }
    // Every other exit, whether EOF, a read error or a disconnect, finishes the stream without an
    // error.
    stream_->finish();
}

std::optional<MCPError> StdioTransport::deliverLines(LineFramer& framer) {
    while (auto line = framer.nextLine()) {
        // For a line past the limit, the kept bytes serve as its start, and size is the full
        // length reported in the log.
        if (line->overlong) {
            if (auto ending = refuseOverlongLine(line->bytes, line->size)) return ending;
            continue;
        }
        // An empty line, such as the one between two consecutive line feeds, is skipped rather
        // than pushed.
        if (line->bytes.empty()) continue;
        logger_.trace("Message received", [&] { return sizeOf(line->bytes.size()); });
        std::string message(line->bytes);
        // Before the message is read, so that a big one isn't held twice meanwhile.
        framer.giveBackRoom();
        stream_->push(std::move(message));
    }
    return std::nullopt;
}

std::optional<MCPError> StdioTransport::refuseOverlongLine(std::string_view start, std::size_t size) {
    logger_.error("Line exceeds the limit and is skipped", [&] {
        return logging::Metadata{{"size", std::to_string(size)}, {"limit", std::to_string(maxLineBytes_)}};
    });
    auto outcome = OverlongLine::judge(start, maxLineBytes_);
    if (auto* answer = std::get_if<OverlongLine::Answer>(&outcome)) {
        stream_->push(std::move(answer->standIn));
        return std::nullopt;
    }
    if (auto* refusal = std::get_if<OverlongLine::Refusal>(&outcome)) {
        // Written beside the reading, not awaited, so that a sender still writing the rest of
        // its line can't stall the reader.
        spawnOnStrand(strand_, sendOnStrand(std::move(refusal->line)), [self = shared_from_this()](std::exception_ptr error) {
            if (error) self->logger_.debug("The refusal of a line past the limit was not written");
        });
        return std::nullopt;
    }
    // With neither an answer nor a request recognised, the read loop finishes the stream with this
    // error.
    return std::move(std::get<OverlongLine::Ending>(outcome).error);
}

// Writing

asio::awaitable<void> StdioTransport::send(OutgoingMessage message) {
    std::string bytes = std::move(message).text();
    // The line feed frames the message for the peer's line reader.
    bytes.push_back('\n');
    auto body = [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        return self->sendOnStrand(std::move(bytes));
    };
    co_await onStrand(strand_, std::move(body));
}

asio::awaitable<void> StdioTransport::sendOnStrand(std::string bytes) {
    BOOST_ASSERT(strand_.running_in_this_thread());
    // A send before connect or after disconnect fails with ENOTCONN.
    if (!connected_) throw systemFailure(ENOTCONN);
    // The turn is held until the send ends, so two sends waiting for room can't interleave their
    // bytes.
    const auto turn = co_await writes_.take();
    // The copy lets a disconnect or reconnect during a wait be detected by comparison, and keeps
    // the descriptor object alive meanwhile.
    const auto writer = writer_;
    std::string_view remaining(bytes);
    while (!remaining.empty()) {
        // A disconnect while this send waited for its turn or for room.
        if (!connected_ || writer != writer_ || !writer->is_open()) throw systemFailure(ENOTCONN);
        // A partial write trims only what went out; for example, 10 of 25 bytes leaves 15 for the
        // next pass.
        const ssize_t written = writeWithoutSignal(writer->native_handle(), remaining.data(), remaining.size());
        if (written >= 0) {
            remaining.remove_prefix(std::min(static_cast<std::size_t>(written), remaining.size()));
            continue;
        }
        const int failure = errno;
        // Only EAGAIN or EWOULDBLOCK means the pipe is full; any other errno, EPIPE included,
        // fails the send.
        if (failure != EAGAIN && failure != EWOULDBLOCK) throw systemFailure(failure);
        // Waits until the descriptor is writable, then loops. A wait cut short by a close on
        // disconnect completes with an error, which is thrown.
        auto [error] = co_await writer->async_wait(Descriptor::wait_write, asio::as_tuple(asio::use_awaitable));
        if (error) throw boost::system::system_error(error);
    }
}

}  // namespace mcp
