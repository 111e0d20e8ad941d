/*
 * Runs networking coroutines on a private io_context that only the test thread pumps, so each test
 * decides when queued work runs and gives up at a deadline. A task spawned by start reports into a
 * shared Outcome. await pumps until that outcome is done, then either rethrows its error or hands
 * back its value. failure turns a thrown system_error back into its error code. LoopbackResolver
 * stands in for name lookup: it sends a fixed list of hosts to loopback and logs every name it is
 * asked for, under a mutex.
 */
#pragma once

// NetTestFixture: runs client coroutines on the test's own io_context, each with a deadline.

#include "net/error.hpp"
#include "net/http_client.hpp"
#include "tests/support/long_wait.hpp"
#include "tests/support/outcome.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace net::testing {

class NetTestFixture : public ::testing::Test {
protected:
    template <class T>
    using Outcome = test_support::Outcome<T>;

    // Spawns `task`; its outcome fills in as io_ runs.
    template <class T>
    std::shared_ptr<Outcome<T>> start(boost::asio::awaitable<T> task) {
        return test_support::startTask(io_.get_executor(), std::move(task));
    }

    template <class T>
    T await(boost::asio::awaitable<T> task) {
        auto outcome = start(std::move(task));
        // The task only advances inside this loop, because io_ runs on no other thread.
        runUntil([&] { return outcome->done; });
        if (outcome->error) std::rethrow_exception(outcome->error);
        // Done with no error means the value is set.
        return std::move(*outcome->value);
    }

    // The error code `task` fails with; fails the test when it succeeds.
    template <class T>
    boost::system::error_code failure(boost::asio::awaitable<T> task) {
        // Only system_error is turned into a code; any other exception leaves the test as thrown.
        try {
            await(std::move(task));
        } catch (const boost::system::system_error& error) {
            return error.code();
        }
        ADD_FAILURE() << "the request succeeded";
        // The empty code makes a comparison against an expected code fail a second time, without a
        // crash.
        return {};
    }

    void runUntil(const std::function<bool()>& condition,
                  std::chrono::steady_clock::duration timeout = test_support::kLongWait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            // An io_context that runs out of work stops, and later runs return at once until it is
            // restarted; this lets work posted from elsewhere still run.
            if (io_.stopped()) io_.restart();
            // The deadline is checked before each slice, so an unmet condition throws at most one
            // 20 ms slice late.
            if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("deadline passed");
            // The slice bounds how long the loop waits before it checks the condition again.
            io_.run_one_for(std::chrono::milliseconds(20));
        }
    }

    static HTTPRequest request(const std::string& url, std::string method = "GET", std::string body = {}) {
        HTTPRequest made;
        made.method = std::move(method);
        // value() throws when the URL doesn't parse, so a mistyped URL fails the test when the
        // request is built.
        made.url = boost::urls::parse_uri(url).value();
        made.body = std::move(body);
        made.timeout = std::chrono::seconds(10);
        return made;
    }

    boost::asio::io_context io_;
};

// Answers every name in its table with 127.0.0.1 and records the names it was asked.
class LoopbackResolver final : public Resolver {
public:
    explicit LoopbackResolver(std::vector<std::string> names) : names_(std::move(names)) {}

    boost::asio::awaitable<std::vector<boost::asio::ip::tcp::endpoint>> resolve(std::string host,
                                                                               std::uint16_t port) override {
        {
            std::lock_guard lock(mutex_);
            // Names are recorded before the lookup, so names that fail are logged too.
            asked_.push_back(host);
        }
        for (const auto& name : names_) {
            if (name == host) co_return std::vector{boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port)};
        }
        // Unlisted hosts fail with host_not_found, which failure() hands back as that code.
        throw boost::system::system_error(boost::asio::error::host_not_found);
    }

    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        // A copy is returned so the caller reads it without holding the lock.
        return asked_;
    }

private:
    std::vector<std::string> names_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

}  // namespace net::testing
