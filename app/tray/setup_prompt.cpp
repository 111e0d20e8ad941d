#include "app/tray/setup_prompt.hpp"

#include "app/tray/client_setup.hpp"
#include "app/host/connection_settings.hpp"

#include <string_view>

namespace app {

namespace {

constexpr std::string_view kOpening =
    "Please connect yourself to Vantor MCP, a local MCP server on this computer that lets you see one window "
    "that I choose to show you, and point at things in it.\n\n"
    "Add an MCP server named \"vantor-mcp\" to your own MCP configuration, using the format and config "
    "location your app expects:\n\n"
    "- Preferred, stdio: run ";

constexpr std::string_view kAfterCommand = " with the single argument --stdio.\n";

constexpr std::string_view kHTTPFallback = "- Only if you can't launch commands, Streamable HTTP: URL ";

// "<token>" stays literal: the prompt travels through the agent's chat, which is no place for
// the token itself.
constexpr std::string_view kClosing =
    " with an \"Authorization: Bearer <token>\" header. Ask me for the token: it's under Manual Setup → "
    "Other app (HTTP) in the panel of the Vantor MCP tray icon.\n\n"
    "Keep every other server in the config as it is. Then tell me whether I need to restart the app or "
    "reload its MCP servers before the look tools show up.\n\n"
    "If you can't change your own settings, give me short step-by-step instructions for your app instead.";

}  // namespace

std::string setupPrompt(const platform::ProcessInfo& process, platform::Settings& settings) {
    const auto path = process.executablePath();
    std::string prompt(kOpening);
    if (const auto configHome = process.configHome()) {
        // The agent's app may start the server with a few variables only: the command carries
        // where the settings are, so that the bridge reads the program's own.
        prompt += "the POSIX shell command ";
        prompt += bridgeShellCommand(path, configHome);
        prompt += ", which sets XDG_CONFIG_HOME, the folder of Vantor MCP's settings, for the server. Where your "
                  "config keeps command, arguments and environment apart: the command ";
        prompt += shellQuoted(path);
        prompt += ", the single argument --stdio, and XDG_CONFIG_HOME set to ";
        prompt += shellQuoted(*configHome);
        prompt += " in its environment.\n";
    } else {
        prompt += "the command ";
        prompt += shellQuoted(path);
        prompt += kAfterCommand;
    }
    prompt += kHTTPFallback;
    prompt += endpointURL(settings);
    prompt += kClosing;
    return prompt;
}

}  // namespace app
