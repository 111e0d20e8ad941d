#pragma once

#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace test_support {

// FedInput: an input stream that the test writes to while the code under test reads it, as an
// AI app writes to the bridge's pipe: a read waits until more has been fed or the input has
// been closed. Feeding and closing: any thread.
class FedInput {
public:
    FedInput() : stream_(&buffer_) {}
    FedInput(const FedInput&) = delete;
    FedInput& operator=(const FedInput&) = delete;

    std::istream& stream() { return stream_; }
    // feedLine: the line and a line feed.
    void feedLine(std::string_view line) { buffer_.feed(std::string(line) + "\n"); }
    void close() { buffer_.close(); }
    // untilReaderWaits: whether, within timeout, the reader has taken all that was fed and
    // waits for more.
    bool untilReaderWaits(std::chrono::milliseconds timeout) { return buffer_.untilReaderWaits(timeout); }

private:
    class Buffer final : public std::streambuf {
    public:
        void feed(std::string text) {
            const std::lock_guard lock(mutex_);
            fed_ += text;
            changed_.notify_all();
        }
        void close() {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        }
        bool untilReaderWaits(std::chrono::milliseconds timeout) {
            std::unique_lock lock(mutex_);
            return changed_.wait_for(lock, timeout, [this] { return readerWaits_ && fed_.empty(); });
        }

    protected:
        int_type underflow() override {
            std::unique_lock lock(mutex_);
            readerWaits_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return closed_ || !fed_.empty(); });
            readerWaits_ = false;
            if (fed_.empty()) return traits_type::eof();
            reading_ = std::move(fed_);
            fed_.clear();
            setg(reading_.data(), reading_.data(), reading_.data() + reading_.size());
            return traits_type::to_int_type(reading_.front());
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        std::string fed_;
        bool closed_ = false;
        bool readerWaits_ = false;
        // Read by the stream's reader alone.
        std::string reading_;
    };

    Buffer buffer_;
    std::istream stream_;
};

// ClosesInput: closes a FedInput when it goes, so that whatever still reads it ends: declared
// after what waits for that reader (a ReadAhead, a future of the bridge's run), it goes first,
// also when the test stops early.
class ClosesInput {
public:
    explicit ClosesInput(FedInput& input) : input_(input) {}
    ~ClosesInput() { input_.close(); }
    ClosesInput(const ClosesInput&) = delete;
    ClosesInput& operator=(const ClosesInput&) = delete;

private:
    FedInput& input_;
};

}  // namespace test_support
