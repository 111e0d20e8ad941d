#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <tuple>

// Keeps the program's descriptors from the programs it starts. A program the desktop starts
// for this one (a browser opened on a link, say) inherits every descriptor not closed on exec,
// and holds the port, the locks and the pipes it got after this program has ended.
namespace platform {

// closeOnExecAllButStandardStreams: marks every descriptor above the standard streams (0, 1
// and 2) close-on-exec, whatever opened it and however, so that the exec that follows passes
// on none of them. For a process between fork and exec: async-signal-safe, and never fails
// (a descriptor that isn't open is passed over).
void closeOnExecAllButStandardStreams() noexcept;

// openCloseOnExec: opens acceptor for protocol with a socket that is close-on-exec from the
// start (asio's own open makes it without the flag, and a start of another program in between
// would pass it on). error tells a failure; acceptor stays closed then.
void openCloseOnExec(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol,
                     boost::system::error_code& error);

// acceptCloseOnExec: the next connection on acceptor, its socket made close-on-exec as it is
// accepted, on executor. acceptor must be non-blocking and stay alive while this waits. Ends
// with the error of a failed accept, or operation_aborted once acceptor is closed; never throws.
boost::asio::awaitable<std::tuple<boost::system::error_code, boost::asio::ip::tcp::socket>> acceptCloseOnExec(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor executor);

}  // namespace platform
