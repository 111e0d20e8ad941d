/*
 * Checks the text setupPrompt builds for an agent. The prompt names the stdio command with the
 * executable's path quoted for a POSIX shell and the HTTP endpoint taken from the port setting. It
 * adds an env prefix when the settings live in another folder, and it never writes in or creates
 * the access token. Each test compares against expectedPrompt, the whole prompt with two holes, so
 * a wording change in the prompt has to be made here too.
 */
#include "app/tray/setup_prompt.hpp"

#include "app/host/setting_keys.hpp"

#include "platform/fake/fixed_process_info.hpp"
#include "platform/fake/memory_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace app {
namespace {

// The prompt word for word, with the executable's quoted path and the endpoint put in.
std::string expectedPrompt(std::string_view quotedPath, std::string_view endpoint) {
    // The first literal is wrapped in std::string so the + chain that follows joins strings rather
    // than adding to a char pointer.
    return std::string(
               "Please connect yourself to Vantor MCP, a local MCP server on this computer that lets you see "
               "one window that I choose to show you, and point at things in it.\n"
               "\n"
               "Add an MCP server named \"vantor-mcp\" to your own MCP configuration, using the format and "
               "config location your app expects:\n"
               "\n"
               "- Preferred, stdio: run the command ") +
           std::string(quotedPath) +
           " with the single argument --stdio.\n"
           "- Only if you can't launch commands, Streamable HTTP: URL " +
           std::string(endpoint) +
           " with an \"Authorization: Bearer <token>\" header. Ask me for the token: it's under Manual "
           "Setup → Other app (HTTP) in the panel of the Vantor MCP tray icon.\n"
           "\n"
           "Keep every other server in the config as it is. Then tell me whether I need to restart the app "
           "or reload its MCP servers before the look tools show up.\n"
           "\n"
           "If you can't change your own settings, give me short step-by-step instructions for your app "
           "instead.";
}

TEST(SetupPrompt, SpellsOutTheCommandAndTheEndpoint) {
    // Paths are put in single quotes, and a quote inside one becomes '\'' (close, escaped quote,
    // reopen), so /home/o'neil/App yields '/home/o'\''neil/App'. An unset port and port 0 both
    // give 47293.
    constexpr struct {
        std::string_view name, path, port, quoted, endpoint;
    } kCases[] = {
        {"default port", "/usr/bin/vantor-mcp", "", "'/usr/bin/vantor-mcp'", "http://127.0.0.1:47293/mcp"},
        {"port 0 is the default", "/opt/vantor/vantor-mcp", "0", "'/opt/vantor/vantor-mcp'",
         "http://127.0.0.1:47293/mcp"},
        {"port setting", "/usr/bin/vantor-mcp", "50123", "'/usr/bin/vantor-mcp'", "http://127.0.0.1:50123/mcp"},
        {"single quote in the path", "/home/o'neil/App", "", "'/home/o'\\''neil/App'", "http://127.0.0.1:47293/mcp"},
        {"spaces in the path", "/home/me/Vantor MCP/vantor-mcp", "", "'/home/me/Vantor MCP/vantor-mcp'",
         "http://127.0.0.1:47293/mcp"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::MemorySettings settings;
        // An empty port in the table means the setting is left unset, not set to an empty string.
        if (!c.port.empty()) settings.setString(setting::kPort, c.port);
        const platform::FixedProcessInfo process{std::string(c.path)};
        EXPECT_EQ(setupPrompt(process, settings), expectedPrompt(c.quoted, c.endpoint));
    }
}

// With the settings in another folder, an app that starts the bridge with a few variables
// would have it read other settings: the command carries the folder, for a shell and spelt out.
TEST(SetupPrompt, CommandCarriesAnotherSettingsFolder) {
    platform::MemorySettings settings;
    // The fifth argument is the settings folder, given as XDG_CONFIG_HOME in the expected text. It
    // holds both a quote and a space, so the folder's quoting is checked alongside the path's.
    const platform::FixedProcessInfo process("/home/o'neil/vantor-mcp", 4242, "1.0.0", "", "/home/o'neil/my cfg");
    auto want = expectedPrompt(R"('/home/o'\''neil/vantor-mcp')", "http://127.0.0.1:47293/mcp");
    const std::string_view usual = "the command '/home/o'\\''neil/vantor-mcp' with the single argument --stdio.\n";
    // Only the stdio line differs, so it is found in the usual prompt and replaced, keeping the
    // rest shared with the other tests. The ASSERT stops the test before replace could run with
    // npos.
    const auto at = want.find(usual);
    ASSERT_NE(at, std::string::npos);
    // The replacement spells the command out twice: as one shell line with env
    // XDG_CONFIG_HOME=..., and split into command, argument and environment for configs that keep
    // them apart.
    want.replace(at, usual.size(),
                 R"(the POSIX shell command env XDG_CONFIG_HOME='/home/o'\''neil/my cfg' '/home/o'\''neil/vantor-mcp' )"
                 R"(--stdio, which sets XDG_CONFIG_HOME, the folder of Vantor MCP's settings, for the server. Where )"
                 R"(your config keeps command, arguments and environment apart: the command )"
                 R"('/home/o'\''neil/vantor-mcp', the single argument --stdio, and XDG_CONFIG_HOME set to )"
                 R"('/home/o'\''neil/my cfg' in its environment.)"
                 "\n");
    EXPECT_EQ(setupPrompt(process, settings), want);
}

TEST(SetupPrompt, NamesTheInstalledPathWhenTheProgramCantTellItsOwn) {
    platform::MemorySettings settings;
    const platform::FixedProcessInfo process;  // reports the fallback path, as the real one then does
    // The expected path is /usr/bin/vantor-mcp, the same one the default-port case passes in
    // explicitly.
    EXPECT_EQ(setupPrompt(process, settings), expectedPrompt("'/usr/bin/vantor-mcp'", "http://127.0.0.1:47293/mcp"));
}

TEST(SetupPrompt, NeverHoldsTheAccessTokenNorMakesOne) {
    platform::MemorySettings settings;
    // A 48-character run of one letter, so finding it in the prompt could only mean the token was
    // copied in.
    const std::string token(48, 'a');
    settings.setString(setting::kToken, token);
    const platform::FixedProcessInfo process;
    const auto prompt = setupPrompt(process, settings);
    EXPECT_EQ(prompt.find(token), std::string::npos);
    EXPECT_NE(prompt.find("Bearer <token>"), std::string::npos);

    // A second, empty store shows that building the prompt writes no token as a side effect; the
    // prompt itself is thrown away.
    platform::MemorySettings fresh;
    (void)setupPrompt(process, fresh);
    EXPECT_FALSE(fresh.getString(setting::kToken).has_value()) << "the prompt doesn't make a token";
}

}  // namespace
}  // namespace app
