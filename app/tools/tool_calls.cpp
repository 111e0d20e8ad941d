/*
 * Routes each agent tool call by its exact name to the look, point or finish flow, all of which
 * work through one set of shared services. Looking runs what is asked of the user, GuideStatus
 * drives the status box, and WindowShare and Pointer hold the share and the rings. look and point
 * are coroutines: each checks its arguments, resets the status box, awaits Looking, and turns the
 * outcome into a JSON text item plus, when a picture exists, an image item. finish runs at once
 * and tears the share down. The client's display name comes from HostStatus::clientDisplayName
 * before each flow starts.
 */
#include "app/tools/tool_calls.hpp"

#include "app/tools/tool_arguments.hpp"
#include "app/common/tool_error.hpp"
#include "app/tools/tool_results.hpp"

#include <utility>

namespace app {

ToolCalls::ToolCalls(Services services) : services_(services) {}

platform::Task<std::vector<mcp::Tool::Content>> ToolCalls::callTool(std::string name, mcp::ValueObject arguments,
                                                                     std::optional<std::string> client,
                                                                     std::stop_token clientGone) {
    // Each flow is made as a named task before it is awaited: g++ 12 destroys temporaries
    // made inside a co_await expression twice. Only a look gives up when its client goes: a
    // point's rings are the user's to finish, whoever waits for the outcome.
    if (name == "look") {
        auto flow = look(std::move(arguments), services_.host.clientDisplayName(client), std::move(clientGone));
        co_return co_await std::move(flow);
    }
    if (name == "point") {
        auto flow = point(std::move(arguments), services_.host.clientDisplayName(client));
        co_return co_await std::move(flow);
    }
    // finish is a plain function, so its result is returned without awaiting; it ignores the
    // client and clientGone.
    if (name == "finish") co_return finish(arguments);
    // Names compare exactly, so "Look" lands here too; the message carries the name as received.
    throw ToolError("Unknown tool " + name);
}

mcp::ValueObject ToolCalls::factsOf(const WindowShare::Picture& picture) const {
    // Reads the share's state and the main scheduler's clock when called, so facts taken after an
    // await describe that moment, not the start of the call.
    return pictureFacts(picture, services_.share.sharing().get(), services_.main.now());
}

platform::Task<std::vector<mcp::Tool::Content>> ToolCalls::look(mcp::ValueObject arguments, std::string client,
                                                                 std::stop_token clientGone) {
    // lookReason runs before the reset: a refused argument leaves the status box as it was.
    auto reason = lookReason(arguments);
    services_.status.reset();
    auto looked = services_.looking.look(client, std::move(reason), std::move(clientGone));
    const auto picture = co_await std::move(looked);
    const auto facts = factsOf(picture);
    // Only facts that carry shared_for_seconds start the status box for this client; otherwise it
    // stays reset.
    if (facts.contains("shared_for_seconds")) services_.status.start(client);
    std::vector<mcp::Tool::Content> content;
    content.push_back(mcp::Tool::Content::text(jsonText(facts)));
    content.push_back(pictureItem(picture));
    co_return content;
}

platform::Task<std::vector<mcp::Tool::Content>> ToolCalls::point(mcp::ValueObject arguments, std::string client) {
    auto spots = pointSpots(arguments);
    auto message = optionalMessage(arguments);
    const bool wait = flag("wait", arguments);
    // Every check, including that each spot lies in the picture at hand, runs before the reset, so
    // a refusal keeps the box and its Stop Sharing.
    services_.looking.checkSpots(spots);
    services_.status.reset();
    auto pointing = services_.looking.point(std::move(spots), std::move(message), wait, client);
    const auto pointed = co_await std::move(pointing);

    // The default assumes the rings stay; the branches below overwrite it.
    mcp::ValueObject result{
        {"pointing", true},
        {"stays", "until the user has clicked there or ticked it off"},
    };
    if (pointed.note) result.insertOrAssign("note", *pointed.note);
    // stopped wins over done: with stopped and done both true, "pointing" becomes false and "user"
    // tells the agent to stop. When done is unset, only the default entries remain.
    if (pointed.stopped) {
        result.insertOrAssign("pointing", false);
        result.insertOrAssign("user", "stopped the sharing. The rings are gone. Don't look or point again unless they ask.");
    } else if (pointed.done == true) {
        result.insertOrAssign("user", "did it");
    } else if (pointed.done == false) {
        result.insertOrAssign(
            "user",
            "hasn't done it yet (or not all of it). Don't point again at once: say what's left, and let them tell you.");
    }

    std::vector<mcp::Tool::Content> content;
    if (pointed.picture) {
        // The point's own entries win; "pointing" in particular stays the Boolean.
        for (const auto& [key, value] : factsOf(*pointed.picture)) {
            if (!result.contains(key)) result.insertOrAssign(key, value);
        }
        content.push_back(mcp::Tool::Content::text(jsonText(result)));
        content.push_back(pictureItem(*pointed.picture));
        co_return content;
    }
    // "next" is added only when there is no picture, since a picture already shows the result.
    if (pointed.done == true) result.insertOrAssign("next", "call look to see the result");
    content.push_back(mcp::Tool::Content::text(jsonText(result)));
    co_return content;
}

std::vector<mcp::Tool::Content> ToolCalls::finish(const mcp::ValueObject& arguments) {
    auto message = optionalMessage(arguments);
    services_.status.reset();
    services_.share.endStream();
    services_.share.deactivatePicker();
    services_.share.forgetPicture();
    services_.pointer.clear();
    // The closing words go in last, after the reset and teardown, so nothing before them clears
    // the box again.
    services_.status.finish(std::move(message));
    return {mcp::Tool::Content::text(jsonText({{"finished", true}, {"sharing", "ended"}}))};
}

}  // namespace app
