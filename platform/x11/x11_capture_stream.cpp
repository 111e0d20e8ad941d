/*
 * Captures one X11 window on a worker thread. The stream object owns a shared Session and the
 * thread; the thread runs Session::run with its own copy of the session pointer. Callers' stop and
 * configuration requests are recorded under the session's mutex, and the eventfd is written to
 * wake the thread. The thread's loop picks these requests up at the top of each pass, reads X
 * events, and ticks at the configured frame interval. When the loop ends, finish completes every
 * queued callback and, for an end the capture itself reported, tells the sink and the delegate.
 */
#include "platform/x11/x11_capture_stream.hpp"

#include "platform/x11/detail/window_capture.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// Session: what the stream object and its thread share. The fields under mutex_ carry the
// requests of the stream's callers to the thread; everything X is on the thread alone.
class X11CaptureStream::Session {
public:
    Session(std::string displayName, WindowID window, StreamConfiguration configuration,
            std::weak_ptr<CaptureDelegate> delegate, FrameSink sink)
        : displayName_(std::move(displayName)),
          window_(window),
          delegate_(std::move(delegate)),
          sink_(std::move(sink)),
          configuration_(configuration),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Session() {
        if (wake_ >= 0) close(wake_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // markStarted: false when the stream was started before.
    bool markStarted() {
        std::lock_guard lock(mutex_);
        // Only the first call moves made to starting. Every later call returns false, including
        // one after the stream has ended.
        if (state_ != State::made) return false;
        state_ = State::starting;
        return true;
    }

    void requestStop(Completion done) {
        {
            std::lock_guard lock(mutex_);
            // Only a starting or running thread will still complete waiters. Before start or after
            // the end, nothing is queued and done runs below on the caller's thread.
            if (state_ == State::starting || state_ == State::running) {
                stopRequested_ = true;
                if (done) stopWaiters_.push_back(std::move(done));
                // Cleared so the call below skips a callback that was moved into the list.
                done = nullptr;
            }
        }
        // The thread reads the flags under the mutex at the top of its loop; the wake only cuts
        // its poll short.
        wake();
        if (done) done({});
    }

    void requestConfiguration(const StreamConfiguration& configuration, Completion done) {
        {
            std::lock_guard lock(mutex_);
            // Stored in every state, so a start that comes later builds its capture with this
            // configuration through currentConfiguration.
            configuration_ = configuration;
            if (state_ == State::starting || state_ == State::running) {
                configurationChanged_ = true;
                if (done) configurationWaiters_.push_back(std::move(done));
                done = nullptr;
            }
        }
        wake();
        if (done) done({});
    }

    // run: the stream's thread.
    void run(const Completion& started) {
        std::unique_ptr<detail::WindowCapture> capture;
        std::error_code startError;
        try {
            capture = std::make_unique<detail::WindowCapture>(displayName_, window_,
                                                              currentConfiguration());
        } catch (const std::system_error& error) {
            // A system_error carries the capture's own error code. It is caught before
            // std::exception, which it also derives from.
            startError = error.code();
        } catch (const Error&) {
            startError = CaptureError::connectionFailed;
        } catch (const std::exception&) {
            startError = CaptureError::captureFailed;
        }
        {
            std::lock_guard lock(mutex_);
            // On failure the state stays starting until finish marks it ended. A stop asked during
            // setup is seen on the loop's first pass.
            if (!startError) state_ = State::running;
        }
        if (started) started(startError);

        std::optional<CaptureError> endedBy;
        // On a failed start, endedBy stays empty, so finish tells neither the sink nor the
        // delegate.
        if (capture) endedBy = loop(*capture);
        // Releasing the capture undoes the redirection before anyone hears of the end.
        capture.reset();
        finish(endedBy);
    }

    void wake() {
        if (wake_ < 0) return;
        const std::uint64_t one = 1;
        // The eventfd counter adds up writes, so several wakes before the thread reads collapse
        // into one read.
        [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
    }

private:
    enum class State { made, starting, running, ended };

    StreamConfiguration currentConfiguration() {
        std::lock_guard lock(mutex_);
        return configuration_;
    }

    // Returns nullopt when a stop was requested, or the capture's own end reason otherwise.
    std::optional<CaptureError> loop(detail::WindowCapture& capture) {
        auto nextTick = Clock::now();
        // Cleared by an early tick and set again by the next regular one, so at most one early
        // tick falls between two regular ones.
        bool mayTickEarly = true;
        for (;;) {
            std::vector<Completion> configured;
            std::optional<StreamConfiguration> configuration;
            {
                std::lock_guard lock(mutex_);
                if (stopRequested_) return std::nullopt;
                // Copied under the lock and applied outside it; the waiters run only after
                // setConfiguration, so the next tick already uses the new configuration.
                if (configurationChanged_) configuration = configuration_;
                configurationChanged_ = false;
                configured.swap(configurationWaiters_);
            }
            if (configuration) capture.setConfiguration(*configuration);
            for (auto& done : configured) done({});

            capture.readEvents();
            if (auto ended = capture.ended()) return ended;

            const auto now = Clock::now();
            // An image that waited for the window's drawing is taken as soon as it is drawn,
            // by one tick before its time at most between two regular ones: whatever the window
            // does, the ticks keep to the frame rate.
            const bool regular = now >= nextTick;
            if (regular || (mayTickEarly && capture.imageDue(now))) {
                const auto frame = capture.tick();
                if (auto ended = capture.ended()) return ended;
                if (frame && sink_) sink_(*frame);
                mayTickEarly = regular;
                // An early tick leaves nextTick alone, so the regular schedule is kept.
                if (!regular) continue;
                // At least 1 ms, so a zero interval can't spin. With 33 ms, nextTick at 100 and
                // now at 150: 133 is not after 150, so nextTick becomes 183 and missed ticks are
                // dropped rather than caught up in a burst.
                const auto interval = std::max<Clock::duration>(
                    capture.configuration().minimumFrameInterval, std::chrono::milliseconds(1));
                nextTick += interval;
                if (nextTick <= now) nextTick = now + interval;
                continue;
            }

            pollfd fds[2] = {{capture.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
            auto due = nextTick;
            // The capture's own check time counts only while an early tick is still allowed.
            if (mayTickEarly) due = std::min(due, capture.nextCheck().value_or(nextTick));
            // Rounded up, so 0.4 ms left waits 1 ms instead of 0 and spinning is avoided; an
            // overdue time gives 0.
            const auto wait = std::max<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count(), 0);
            // The eventfd is drained only when it fired, so the next poll blocks again. X data is
            // read by readEvents on the next pass.
            if (poll(fds, 2, static_cast<int>(wait)) > 0 && (fds[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto taken = read(wake_, &count, sizeof count);
            }
        }
    }

    // Marks the state ended first, so later stop and configuration calls complete inline. Pending
    // configuration waiters then get success. The stopped frame and delegate notice follow only
    // for an end the capture reported without a requested stop. Stop waiters run last.
    void finish(std::optional<CaptureError> endedBy) {
        std::vector<Completion> stopWaiters;
        std::vector<Completion> configured;
        bool stopped = false;
        {
            std::lock_guard lock(mutex_);
            state_ = State::ended;
            stopped = stopRequested_;
            stopWaiters.swap(stopWaiters_);
            configured.swap(configurationWaiters_);
        }
        for (auto& done : configured) done({});
        if (endedBy && !stopped) {
            if (sink_) sink_(FrameSample{FrameStatus::stopped, std::nullopt});
            // Skipped when the delegate has already gone.
            if (const auto delegate = delegate_.lock()) delegate->streamStopped(*endedBy);
        }
        for (auto& done : stopWaiters) done({});
    }

    const std::string displayName_;
    const WindowID window_;
    const std::weak_ptr<CaptureDelegate> delegate_;
    const FrameSink sink_;

    // Guards state_, configuration_, both flags and both waiter lists.
    std::mutex mutex_;
    State state_ = State::made;
    StreamConfiguration configuration_;
    bool configurationChanged_ = false;
    bool stopRequested_ = false;
    std::vector<Completion> stopWaiters_;
    std::vector<Completion> configurationWaiters_;

    // Written to wake the thread from its wait for the next tick or the server.
    const int wake_;
};

X11CaptureStream::X11CaptureStream(std::string displayName, WindowID window,
                                   StreamConfiguration configuration,
                                   std::weak_ptr<CaptureDelegate> delegate, FrameSink sink)
    : session_(std::make_shared<Session>(std::move(displayName), window, configuration,
                                         std::move(delegate), std::move(sink))) {}

X11CaptureStream::~X11CaptureStream() {
    // Stops first, so the join below waits only for the loop's next pass and finish.
    session_->requestStop(nullptr);
    if (!worker_.joinable()) return;
    // The last owner may drop the stream inside one of its own callbacks; the thread then
    // finishes on its own, keeping the session alive.
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void X11CaptureStream::start(Completion done) {
    // A second start throws instead of starting a second thread on the same session.
    if (!session_->markStarted()) throw std::logic_error("A capture stream was started twice.");
    // The lambda holds its own shared_ptr, keeping the session alive if the destructor detaches
    // the thread.
    worker_ = std::thread([session = session_, done = std::move(done)] { session->run(done); });
}

void X11CaptureStream::stop(Completion done) { session_->requestStop(std::move(done)); }

void X11CaptureStream::updateConfiguration(const StreamConfiguration& configuration,
                                           Completion done) {
    session_->requestConfiguration(configuration, std::move(done));
}

X11CaptureFactory::X11CaptureFactory(std::string displayName)
    : displayName_(std::move(displayName)) {}

std::shared_ptr<CaptureStream> X11CaptureFactory::makeStream(
    WindowID window, const StreamConfiguration& configuration,
    std::weak_ptr<CaptureDelegate> delegate, FrameSink sink) {
    return std::make_shared<X11CaptureStream>(displayName_, window, configuration,
                                              std::move(delegate), std::move(sink));
}

}  // namespace platform
