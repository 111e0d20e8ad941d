/*
 * Drives one EventSource in a test on a single-threaded io_context, pumping that context one
 * handler at a time until a condition holds or a deadline passes. The constructor gets the
 * connector from the context's executor, creates the source with it and installs callbacks that
 * count opens and append events and error texts to public fields for the tests to read.
 * readyState, close and await each spawn a coroutine on the context and pump until it completes.
 */
#pragma once

#include "eventsource/event_source.hpp"
#include "tests/support/long_wait.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eventsource::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Gives an exception's what() text, or "none" when there is no exception.
inline std::string describe(const std::exception_ptr& error) {
    if (!error) return "none";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// One client on a single-threaded io_context, with callbacks that record what they receive.
template <class Connector>
class EventSourceHarness {
public:
    using MakeConnector = std::function<std::shared_ptr<Connector>(boost::asio::any_io_executor)>;

    // io is declared before connector, so it already exists when this initializer asks it for an
    // executor.
    EventSourceHarness(boost::urls::url url, const MakeConnector& makeConnector, Parser::Limits limits = {})
        : connector(makeConnector(io.get_executor())) {
        source = EventSource::create(io.get_executor(), std::move(url), connector, limits);
        source->onOpen([this]() -> asio::awaitable<void> {
            ++opens;
            co_return;
        });
        source->onMessage([this](const Event& event) -> asio::awaitable<void> {
            events.push_back(event);
            // afterMessage is read at each event, after the event is recorded, so a test may set
            // it after construction.
            if (afterMessage) co_await afterMessage(event);
        });
        source->onError([this](std::exception_ptr error) -> asio::awaitable<void> {
            errors.push_back(describe(error));
            co_return;
        });
    }

    // Runs the io_context until `done` holds; fails the test after the deadline.
    void runUntil(const std::function<bool()>& done, std::chrono::seconds deadline = test_support::kLongWait) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "deadline passed";
                return;
            }
            // An io_context that ran out of work stays stopped until restarted.
            if (io.stopped()) io.restart();
            // Returns within 10 ms even when nothing is ready, so done() and the deadline are
            // checked often.
            io.run_one_for(10ms);
        }
    }

    // Runs until the connection run has ended: nothing but the harness holds the client then.
    void runUntilTheRunEnds() {
        std::weak_ptr<EventSource> weak = source;
        // From here on source is null, so readyState, close and await must not be called.
        auto keep = std::move(source);
        keep.reset();
        runUntil([&] { return weak.expired(); });
    }

    ReadyState readyState() {
        std::optional<ReadyState> state;
        asio::co_spawn(io, source->readyState(), [&](std::exception_ptr, ReadyState s) { state = s; });
        runUntil([&] { return state.has_value(); });
        return *state;
    }

    void close() { await(source->close()); }

    void await(asio::awaitable<void> step) {
        bool done = false;
        asio::co_spawn(io, std::move(step), [&](std::exception_ptr) { done = true; });
        runUntil([&] { return done; });
    }

    asio::io_context io;
    std::shared_ptr<Connector> connector;
    std::shared_ptr<EventSource> source;
    int opens = 0;
    std::vector<Event> events;
    std::vector<std::string> errors;
    std::function<asio::awaitable<void>(const Event&)> afterMessage;
};

}  // namespace eventsource::testing
