#include "app/looking/looking.hpp"

#include "app/common/tool_error.hpp"

#include "platform/sleep.hpp"

#include <functional>
#include <memory>
#include <utility>

namespace app {

namespace {

// OpenHold: a request's hold on the one open-request flag: set while it lives, cleared when it
// goes (every way out of the request's coroutine: its end, an exception, the task being
// dropped) or, earlier, by release(): once the request's panel or picker has gone with an
// answer that ends it, the request only has to resume (a later turn) to end, and a look that
// comes meanwhile is served. A released hold leaves the flag to the next request.
class OpenHold {
public:
    explicit OpenHold(bool& flag) : flag_(&flag) { *flag_ = true; }
    ~OpenHold() { release(); }
    OpenHold(const OpenHold&) = delete;
    OpenHold& operator=(const OpenHold&) = delete;

    void release() {
        if (flag_) *std::exchange(flag_, nullptr) = false;
    }

    // timedOut: whether the panel's time-out gave the declined answer, read when it came: a
    // request that starts before this one resumes clears the panel's flag.
    bool timedOut = false;

private:
    bool* flag_;
};

}  // namespace

Looking::Looking(WindowShare& share, RequestPanel& panel) : share_(share), panel_(panel) {}

std::string Looking::requestTitle(const std::string& client) {
    return client + " wants to see a window";
}

platform::Task<WindowShare::Picture> Looking::look(std::string client, std::string reason, std::stop_token stop) {
    if (share_.hasStandingShare(client)) {
        co_await share_.waitForStillPicture();
        if (share_.hasStandingShare(client)) {
            std::optional<WindowShare::Picture> picture;
            try {
                picture = co_await share_.picture();
            } catch (...) {
                // Not the agent's concern: the user is asked instead.
            }
            if (picture) co_return std::move(*picture);
        }
    }
    co_return co_await request(requestTitle(client), std::move(reason), client, std::move(stop));
}

platform::Task<WindowShare::Picture> Looking::request(std::string title, std::string reason,
                                                      std::optional<std::string> client, std::stop_token stop) {
    if (requestOpen_) throw ToolError(std::string(kAlreadyOpenText));
    // The panel's and the picker's callbacks hold it weakly: the picker's may outlive this task.
    const auto open = std::make_shared<OpenHold>(requestOpen_);
    const std::weak_ptr<OpenHold> hold = open;

    panel_.clearRequestTimedOut();
    // Named values, not temporaries in the co_await: g++ 12 destroys such temporaries twice.
    platform::RequestViewContent content{std::move(title), std::move(reason), client.has_value()};
    std::function<void(const Answer&)> answered = [hold, &panel = panel_](const Answer& given) {
        const auto held = hold.lock();
        if (!held || given.kind != Answer::Kind::declined) return;
        held->timedOut = panel.requestTimedOut();
        held->release();
    };
    const auto answer = co_await panel_.present(Answer::declined(), std::move(content), stop, std::move(answered));
    if (answer.kind == Answer::Kind::declined) {
        throw ToolError(std::string(open->timedOut ? kTimedOutText : kDeclinedText));
    }

    // A stop that came with the user's answer, before the picker shows: nobody waits for it.
    if (stop.stop_requested()) throw ToolError(std::string(kDeclinedText));
    // The share makes the picker inactive as soon as the pick ends, or, with a window chosen,
    // once its capture has started (shareAndPicture).
    std::function<void(const WindowShare::Pick&)> pickEnded = [hold](const WindowShare::Pick& ended) {
        const auto held = hold.lock();
        if (held && ended.outcome != WindowShare::Pick::Outcome::window) held->release();
    };
    const auto pick = co_await share_.pick(stop, std::move(pickEnded));
    switch (pick.outcome) {
    case WindowShare::Pick::Outcome::cancelled:
        throw ToolError(std::string(kDeclinedText));
    case WindowShare::Pick::Outcome::timedOut:
        throw ToolError(std::string(kTimedOutText));
    case WindowShare::Pick::Outcome::failed:
        throw ToolError(std::string(kPickerFailedText));
    case WindowShare::Pick::Outcome::window:
        break;
    }
    co_return co_await shareAndPicture(*pick.picked, answer.grant, client.value_or(""), stop);
}

platform::Task<WindowShare::Picture> Looking::shareAndPicture(platform::PickedContent picked,
                                                              platform::ShareGrant grant, std::string client,
                                                              std::stop_token stop) {
    std::optional<WindowShare::Picture> picture;
    try {
        if (stop.stop_requested()) throw platform::Cancelled();
        co_await share_.share(std::move(picked), grant, std::move(client));
        // Nothing stays shared for a client that has gone meanwhile.
        if (stop.stop_requested()) throw platform::Cancelled();
        picture = co_await share_.picture(stop);
    } catch (...) {
        // Whatever was started of the capture goes, also for a five-minute share.
        share_.endStream();
        share_.deactivatePicker();
        throw;
    }
    if (grant == platform::ShareGrant::once) {
        // Nothing of the window is captured after this one picture.
        share_.endStream();
        share_.deactivatePicker();
    }
    co_return std::move(*picture);
}

}  // namespace app
