#pragma once

#include "mcp/catalogue/tool_content.hpp"
#include "mcp/json/value.hpp"

#include "platform/task.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace app {

// ToolDispatcher: where a tools/call request reaches the program's own behaviour. The
// per-request server hands it every call, on the main thread, and turns what it throws into a
// tool result flagged as an error with the exception's text (a ToolError's message).
class ToolDispatcher {
public:
    virtual ~ToolDispatcher() = default;

    // callTool: runs the tool `name` with its arguments ({} when the request had none) for the
    // client of the given display name (absent when the request named none), and gives the
    // result's content items. A stop of clientGone, requested on the main thread, says that
    // nobody waits for the result any more: a tool may give up what it asks of the user. Main
    // thread only.
    virtual platform::Task<std::vector<mcp::Tool::Content>> callTool(std::string name, mcp::ValueObject arguments,
                                                                      std::optional<std::string> client,
                                                                      std::stop_token clientGone) = 0;
};

// NoToolDispatcher: a dispatcher that knows no tool: every call fails with the ToolError
// "Unknown tool " and the name as received.
class NoToolDispatcher final : public ToolDispatcher {
public:
    platform::Task<std::vector<mcp::Tool::Content>> callTool(std::string name, mcp::ValueObject arguments,
                                                              std::optional<std::string> client,
                                                              std::stop_token clientGone) override;
};

}  // namespace app
