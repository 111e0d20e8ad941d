/*
 * Supplies the fallback dispatcher that rejects every tool by name.
 */
#include "app/tools/tool_dispatcher.hpp"

#include "app/common/tool_error.hpp"

namespace app {

platform::Task<std::vector<mcp::Tool::Content>> NoToolDispatcher::callTool(std::string name, mcp::ValueObject,
                                                                            std::optional<std::string>,
                                                                            std::stop_token) {
    throw ToolError("Unknown tool " + name);
    // This co_return makes the body a coroutine, so the throw goes through the task's promise.
    co_return std::vector<mcp::Tool::Content>();
}

}  // namespace app
