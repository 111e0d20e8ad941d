#pragma once

#include "app/bridge/line_reader.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <thread>

namespace app {

// ReadAheadLimits: how much input ReadAhead may hold that hasn't been handed out.
struct ReadAheadLimits {
    std::size_t lines = 256;
    std::size_t bytes = 16 * 1024 * 1024;
};

// ReadAhead: the bridge's input, read on a thread of its own ahead of the line being forwarded
// once start() is called, so that what the client sends while a request is posted (its
// cancellation) is seen at once rather than after the answer. Until then, next() reads each
// line itself when asked for it, at no cost beyond the read: most requests are answered long
// before a thread would be worth its start. Lines are read as LineReader reads them and handed
// out in order, each with its place in the input (from 1).
//
// At most ReadAheadLimits::lines lines and ::bytes bytes of them wait to be handed out (a longer
// line waits alone); the reading pauses meanwhile, so a client that writes faster than the
// host answers costs no more memory than that. While refusing is on (a request waits for the
// user, and the client's cancellation behind the lines it sent meanwhile must still be read),
// a line that finds no room is handed to `refused` instead, and the reading goes on.
class ReadAhead {
public:
    // Placed: a line of input and its place in it.
    struct Placed {
        InputLine line;
        std::uint64_t place = 0;
    };

    // seen: called on the reading thread with each line it reads, as soon as it is read and
    // before it waits for its turn; it must not throw.
    using Seen = std::function<void(const InputLine& line, std::uint64_t place)>;

    // paused: called on the reading thread each time the reading pauses for want of room,
    // with the place of the line it holds; it must neither throw nor call this object.
    using Paused = std::function<void(std::uint64_t place)>;

    // refused: called on the reading thread, after seen, with each line that found no room
    // while refusing is on; it is not handed out. It must not throw nor call this object.
    using Refused = std::function<void(const InputLine& line, std::uint64_t place)>;

    // Reads input with LineReader's limit on a line. The input must outlive this object, and
    // be read by nothing else meanwhile.
    ReadAhead(std::istream& input, std::size_t lineLimit, Seen seen, ReadAheadLimits limits = {}, Paused paused = {},
              Refused refused = {});
    // Once started, waits for the reading thread: when the input hasn't ended yet, until it
    // does.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // start: from now on, the input is read ahead on a thread of its own; does nothing when it
    // is already. The thread that calls next(), while it doesn't.
    void start();

    // refuseWhileFull: from now on, a line that finds no room is refused (on) or waits for
    // room (off, as at first). Any thread.
    void refuseWhileFull(bool on);

    // next: the next line, waiting for it; none once the input has ended and every line has
    // been handed out. One thread.
    std::optional<Placed> next();

private:
    // On the reading thread, from the line at first on.
    void readAll(std::uint64_t first);
    bool fits(const InputLine& line) const;

    LineReader reader_;
    const Seen seen_;
    const ReadAheadLimits limits_;
    const Paused paused_;
    const Refused refused_;

    std::mutex mutex_;
    // A line is waiting, or the input has ended.
    std::condition_variable ready_;
    // There is room for the line read, refusing is on, or this object goes.
    std::condition_variable room_;
    std::deque<Placed> waiting_;
    std::size_t waitingBytes_ = 0;
    bool ended_ = false;
    bool closing_ = false;
    bool refusing_ = false;

    // Until start(): the next line's place, for the lines next() reads itself.
    std::uint64_t nextPlace_ = 1;
    std::thread thread_;
};

}  // namespace app
