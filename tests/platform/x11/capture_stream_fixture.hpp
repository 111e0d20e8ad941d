#pragma once

#include "platform/capture_stream.hpp"
#include "platform/frame.hpp"
#include "platform/latest_frame.hpp"
#include "platform/x11/x11_capture_stream.hpp"
#include "tests/support/long_wait.hpp"
#include "tests/support/x11/running_compositor.hpp"
#include "tests/support/x11/x_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The fixture of the capture stream's tests under X: a recorder of the frames, and the checks of
// what an image holds.
namespace platform::capture_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::TestWindow;

// Recorder: the delegate and sink of a stream under test: keeps every frame with its time,
// feeds a LatestFrame, and lets the test wait for what it expects.
class Recorder final : public CaptureDelegate {
public:
    struct Sample {
        FrameSample frame;
        Clock::time_point at;
    };

    FrameSink sink() {
        return [this](const FrameSample& frame) {
            frames.store(frame);
            std::lock_guard lock(mutex_);
            samples_.push_back({frame, Clock::now()});
            changed_.notify_all();
        };
    }

    void streamStopped(std::error_code error) override {
        std::lock_guard lock(mutex_);
        stopped_ = error;
        changed_.notify_all();
    }

    // waitFor: whether the samples satisfy the condition within timeout.
    bool waitFor(const std::function<bool(const std::vector<Sample>&)>& condition,
                 std::chrono::milliseconds timeout = test_support::kLongWait) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return condition(samples_); });
    }

    // mark: where the frames that arrive from now on will begin. Taken before the action a test
    // awaits the effect of, since the frame showing it may come before the action's command has
    // returned.
    std::size_t mark() const {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

    // waitForFrame: the first frame since `from` (by default: since the call) that satisfies the
    // condition.
    std::optional<FrameSample> waitForFrame(const std::function<bool(const FrameSample&)>& condition,
                                            std::optional<std::size_t> from = std::nullopt,
                                            std::chrono::milliseconds timeout = test_support::kLongWait) {
        std::unique_lock lock(mutex_);
        std::size_t seen = from.value_or(samples_.size());
        std::optional<FrameSample> found;
        changed_.wait_for(lock, timeout, [&] {
            for (; seen < samples_.size() && !found; ++seen) {
                if (condition(samples_[seen].frame)) found = samples_[seen].frame;
            }
            return found.has_value();
        });
        return found;
    }

    // seenSince: the statuses of the frames since `from`, for a failure's message.
    std::string seenSince(std::size_t from) const {
        static constexpr const char* kNames[] = {"complete", "idle", "blank", "suspended", "started", "stopped"};
        std::lock_guard lock(mutex_);
        std::string seen = "frames seen:";
        for (std::size_t i = from; i < samples_.size(); ++i) {
            const auto status = samples_[i].frame.status;
            seen += ' ';
            seen += status ? kNames[static_cast<int>(*status)] : "no status";
        }
        return seen;
    }

    std::optional<std::error_code> waitForStop(std::chrono::milliseconds timeout = test_support::kLongWait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return stopped_.has_value(); });
        return stopped_;
    }

    std::vector<Sample> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }

    LatestFrame frames;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sample> samples_;
    std::optional<std::error_code> stopped_;
};

inline bool hasStatus(const FrameSample& frame, FrameStatus status) { return frame.status == status; }

// bgra: a colour 0xRRGGBB as the pixel value of an opaque image pixel.
inline std::uint32_t bgra(std::uint32_t rgb) { return 0xFF000000 | rgb; }

inline std::size_t countPixels(const FrameImage& image, std::uint32_t value) {
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, image.pixels->data() + y * image.bytesPerRow + x * 4, 4);
            if (pixel == value) ++count;
        }
    }
    return count;
}

inline bool allPixels(const FrameImage& image, std::uint32_t value) {
    return countPixels(image, value) == static_cast<std::size_t>(image.width) * image.height;
}

// differingPixels: how many pixels of two images of the same size differ.
inline std::size_t differingPixels(const FrameImage& a, const FrameImage& b) {
    std::size_t count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (std::memcmp(a.pixels->data() + y * a.bytesPerRow + x * 4, b.pixels->data() + y * b.bytesPerRow + x * 4,
                            4) != 0) {
                ++count;
            }
        }
    }
    return count;
}

// ScreenWatch: reads what the screen shows of a window, as fast as it can be read, from
// construction until stop(), and keeps the reads that differ from `shown`: whether the window
// changed on the screen meanwhile. The reads run on a thread of its own.
class ScreenWatch {
public:
    ScreenWatch(const test_support::XSession& session, WindowID window, FrameImage shown)
        : shown_(std::move(shown)), reader_([this, &session, window](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  auto read = session.shownOf(window);
                  std::lock_guard lock(mutex_);
                  ++reads_;
                  if (!read.pixels || read.width != shown_.width || read.height != shown_.height) continue;
                  const auto differing = differingPixels(read, shown_);
                  if (differing == 0) continue;
                  ++changed_;
                  if (differing > mostDiffering_) {
                      mostDiffering_ = differing;
                      mostChanged_ = std::move(read);
                  }
              }
          }) {}

    void stop() {
        reader_.request_stop();
        if (reader_.joinable()) reader_.join();
    }

    // expectUnchanged: fails the test unless every read showed the window as `shown`; the read
    // that differed most is saved as <name>.png beside <name>-before.png. Call after stop().
    void expectUnchanged(const test_support::XSession& session, const std::string& name) const {
        std::lock_guard lock(mutex_);
        if (changed_ == 0) return;
        session.saveScreenshot(shown_, name + "-before");
        session.saveScreenshot(mostChanged_, name);
        ADD_FAILURE() << "the window changed on the screen: " << changed_ << " of " << reads_
                      << " reads differed from what it showed before, in up to " << mostDiffering_ << " of "
                      << shown_.width * shown_.height << " pixels";
    }

    std::size_t reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    const FrameImage shown_;
    mutable std::mutex mutex_;
    std::size_t reads_ = 0;
    std::size_t changed_ = 0;
    std::size_t mostDiffering_ = 0;
    FrameImage mostChanged_;
    std::jthread reader_;
};

class X11CaptureStreamTest : public test_support::XTest {
protected:
    // expectOwnPixels: every pixel of `image` is the window's own colour `rgb`; if not, the
    // image is saved as <screenshot>.png beside the test's other artifacts.
    void expectOwnPixels(const FrameImage& image, std::uint32_t rgb, const std::string& screenshot) {
        if (allPixels(image, bgra(rgb))) return;
        session().saveScreenshot(image, screenshot);
        ADD_FAILURE() << "the image holds other pixels than the window's own: " << countPixels(image, bgra(rgb))
                      << " of " << image.width * image.height << " are its own";
    }

    // expectAsOnScreen: `image` holds what the screen shows of the window, pixel for pixel, now
    // or a while later (the screen may not have caught up with the window); if not, the image
    // and the screen are saved as <name>.png and <name>-screen.png.
    void expectAsOnScreen(const FrameImage& image, WindowID window, const std::string& name) {
        FrameImage screen;
        std::size_t differing = 0;
        const bool same = test_support::eventually([&] {
            screen = session().shownOf(window);
            if (!screen.pixels || screen.width != image.width || screen.height != image.height) return false;
            differing = differingPixels(image, screen);
            return differing == 0;
        });
        if (same) return;
        session().saveScreenshot(image, name);
        if (screen.pixels) session().saveScreenshot(screen, name + "-screen");
        ADD_FAILURE() << "the image isn't what the screen shows of the window: " << differing << " of "
                      << image.width * image.height << " pixels differ (screen " << screen.width << " x "
                      << screen.height << ", image " << image.width << " x " << image.height << ")";
    }

    // settledScreenOf: what the screen shows of the window once a read shows all its program
    // drew (`drawn` says; a compositing manager may not have painted a new window yet) and the
    // next read agrees; no pixels when that never comes.
    FrameImage settledScreenOf(WindowID window, const std::function<bool(const FrameImage&)>& drawn) {
        FrameImage shown;
        const bool settled = test_support::eventually([&] {
            shown = session().shownOf(window);
            if (!shown.pixels || !drawn(shown)) return false;
            const auto again = session().shownOf(window);
            return again.pixels && again.width == shown.width && again.height == shown.height &&
                   differingPixels(shown, again) == 0;
        });
        return settled ? shown : FrameImage{};
    }

    // onBothDesktops: runs the body under openbox alone, then under a compositing manager
    // (xcompmgr), each traced; a failure that ends the body on one desktop leaves the other to run.
    void onBothDesktops(const std::function<void(bool composited)>& body) {
        for (const bool composited : {false, true}) {
            SCOPED_TRACE(composited ? "under xcompmgr" : "under openbox alone");
            std::optional<test_support::RunningCompositor> compositor;
            if (composited) {
                compositor.emplace(session());
                if (!compositor->running()) continue;
            }
            body(composited);
        }
    }

    // firstImageAfter: firstImageOrBlank, its wait since started printed as the first image's
    // latency on that desktop.
    std::optional<FrameSample> firstImageAfter(Clock::time_point started, bool composited, const std::string& name) {
        auto first = firstImageOrBlank();
        if (first && first->image) {
            std::cout << (composited ? "[composited] " : "[openbox] ") << name << ": first image after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
                      << " ms\n";
        }
        return first;
    }

    // startStream: a stream of the window, started; its frames come to recorder_.
    std::shared_ptr<CaptureStream> startStream(WindowID window) {
        X11CaptureFactory factory(session().display);
        auto stream = factory.makeStream(window, streamConfiguration(2, 2), recorder_, recorder_->sink());
        std::promise<std::error_code> started;
        stream->start([&](std::error_code error) { started.set_value(error); });
        auto result = started.get_future();
        EXPECT_EQ(result.wait_for(1min), std::future_status::ready);
        EXPECT_EQ(result.get(), std::error_code{});
        return stream;
    }

    // firstImageOrBlank: the first frame that holds an image or says blank: what a picture
    // would be made of, or the sign that there is none.
    std::optional<FrameSample> firstImageOrBlank() {
        return recorder_->waitForFrame(
            [](const FrameSample& f) { return f.image || hasStatus(f, FrameStatus::blank); }, 0, 1min);
    }

    // startCapture: a running stream of the window, its first frame received.
    std::shared_ptr<CaptureStream> startCapture(WindowID window, bool showsCursor = true) {
        auto configuration = streamConfiguration(2, 2);
        configuration.showsCursor = showsCursor;
        X11CaptureFactory factory(session().display);
        auto stream = factory.makeStream(window, configuration, recorder_, recorder_->sink());
        std::promise<std::error_code> started;
        stream->start([&](std::error_code error) { started.set_value(error); });
        auto result = started.get_future();
        EXPECT_EQ(result.wait_for(test_support::kLongWait), std::future_status::ready);
        EXPECT_EQ(result.get(), std::error_code{});
        EXPECT_TRUE(recorder_->waitFor([](const auto& samples) { return !samples.empty(); }));
        return stream;
    }

    void type(const TestWindow& window) {
        session().runChecked({"xdotool", "key", "--window", window.idText(), "a"});
    }

    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};


}  // namespace platform::capture_test
