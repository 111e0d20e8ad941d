/*
 * ResponseStream owns a shared detail::Operation that holds the parser, the connection, the read
 * buffer and the cancellation signal. readSome points the parser's body at that buffer, reads once
 * and returns the bytes produced. Once the parser reaches the end, or on any error or
 * cancellation, it calls release, passing true only for a finished keep-alive response. readAll is
 * readSome in a loop with a size check. CancelHandle keeps only a weak_ptr, so it never keeps a
 * finished request alive.
 */
#include "net/response_stream.hpp"

#include "net/detail/operation.hpp"
#include "net/error.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

namespace net {

namespace asio = boost::asio;
namespace http = boost::beast::http;

void CancelHandle::cancel() const {
    // lock() fails once the stream and any read under way have let the operation go; there is then
    // nothing to cancel.
    if (auto operation = operation_.lock()) operation->requestCancel();
}

ResponseStream::ResponseStream(std::shared_ptr<detail::Operation> operation, int status, HeaderMap headers,
                               std::size_t chunkSize)
    : operation_(std::move(operation)), status_(status), headers_(std::move(headers)), chunkSize_(chunkSize) {
    // The parser can be done with the head alone, for example when there is no body; the stream
    // then starts finished and hands the connection back at once.
    if (operation_->parser->is_done()) {
        finished_ = true;
        operation_->release(operation_->parser->keep_alive());
    }
}

ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

void ResponseStream::cancel() const {
    if (operation_) operation_->requestCancel();
}

CancelHandle ResponseStream::cancelHandle() const { return CancelHandle(operation_); }

void ResponseStream::discard() {
    // release(false): unread body bytes remain on the connection, so it can't be reused.
    if (operation_) operation_->release(false);
    finished_ = true;
}

asio::awaitable<std::string> ResponseStream::readSome() {
    // Keeps the operation alive should this stream be moved from while the read waits.
    const auto operation = operation_;
    // An empty string means the end; a moved-from stream has no operation and reports the end too.
    if (finished_ || !operation) co_return std::string();
    operation->throwIfCancelled();
    if (!operation->connection) fail(Error::cancelled);
    auto& parser = *operation->parser;
    if (!operation->readBuffer) {
        // A body of known length needs no more room than it has bytes.
        const auto length = parser.content_length_remaining();
        // Made once per operation. With chunkSize_ 65536 and 100 bytes left it is 100 bytes; with
        // 0 left, max makes it 1; with no known length it is chunkSize_.
        readBufferBytes_ = length ? std::max<std::size_t>(1, std::min<std::size_t>(chunkSize_, *length)) : chunkSize_;
        operation->readBuffer.reset(new char[readBufferBytes_]);
    }
    char* const buffer = operation->readBuffer.get();
    while (true) {
        // The parser writes into data and lowers size, so both are reset before each read.
        parser.get().body().data = buffer;
        parser.get().body().size = readBufferBytes_;
        auto& connection = *operation->connection;
        connection.tcp().expires_after(operation->timeout);
        const auto token = [&] {
            return asio::bind_cancellation_slot(operation->signal.slot(), asio::as_tuple(asio::use_awaitable));
        };
        boost::system::error_code error;
        if (auto* tls = connection.tls()) {
            std::tie(error, std::ignore) = co_await http::async_read_some(*tls, connection.buffer(), parser, token());
        } else {
            std::tie(error, std::ignore) =
                co_await http::async_read_some(*connection.plain(), connection.buffer(), parser, token());
        }
        // For example, a 4096-byte buffer with 1000 left unfilled produced 3096 bytes.
        const std::size_t produced = readBufferBytes_ - parser.get().body().size;
        // need_buffer only means the buffer is full; the bytes are returned and the next call
        // continues.
        if (error == http::error::need_buffer) error = {};
        // A TLS peer that closes without close_notify ends a body that runs to the close.
        if (error == asio::ssl::error::stream_truncated && parser.need_eof()) parser.put_eof(error);
        // Cancellation is checked before errors, so it wins over both data and failure.
        if (operation->cancelled) {
            operation->release(false);
            operation->throwIfCancelled();
        }
        if (error) {
            operation->release(false);
            if (error == boost::beast::error::timeout) fail(Error::timedOut);
            throw boost::system::system_error(error);
        }
        if (parser.is_done()) {
            finished_ = true;
            // Clears the idle timer set above, so a pooled connection doesn't expire.
            operation->connection->tcp().expires_never();
            operation->release(parser.keep_alive());
        }
        // A read can move the parser on without any body bytes. Returning then would look like the
        // end, so the loop reads again.
        if (produced > 0 || finished_) co_return std::string(buffer, produced);
    }
}

asio::awaitable<std::string> ResponseStream::readAll(std::size_t limit) {
    std::string body;
    if (operation_ && !finished_) {
        // A declared length over the limit is refused before any body is read.
        if (const auto length = operation_->parser->content_length(); length && *length > limit) {
            discard();
            fail(Error::bodyTooLarge, "more than " + std::to_string(limit) + " bytes");
        }
    }
    while (true) {
        std::string piece = co_await readSome();
        if (piece.empty()) co_return body;
        // The check runs before appending, so body never exceeds limit.
        if (body.size() + piece.size() > limit) {
            discard();
            fail(Error::bodyTooLarge, "more than " + std::to_string(limit) + " bytes");
        }
        body += piece;
    }
}

}  // namespace net
