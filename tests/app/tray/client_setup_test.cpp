#include "app/tray/client_setup.hpp"

#include "app/host/setting_keys.hpp"
#include "mcp/json/json.hpp"
#include "mcp/json/value.hpp"
#include "platform/fake/fixed_process_info.hpp"
#include "platform/fake/fixed_random.hpp"
#include "platform/fake/memory_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace app {
namespace {

constexpr const char* kQuotedPath = "/opt/Tools 'beta'/vantor-mcp";

TEST(ClientSetup, CasesInOrderWithTheirTitlesAndHints) {
    constexpr struct {
        ClientSetup::Case value;
        const char* raw;
        const char* title;
        const char* hint;
    } kCases[] = {
        {ClientSetup::claudeCode, "claudeCode", "Claude Code", "Run this in a terminal."},
        {ClientSetup::claudeDesktop, "claudeDesktop", "Claude Desktop",
         "Add to claude_desktop_config.json (Settings \xe2\x86\x92 Developer \xe2\x86\x92 Edit Config), then "
         "restart Claude."},
        {ClientSetup::codex, "codex", "Codex CLI", "Run this in a terminal."},
        {ClientSetup::geminiCLI, "geminiCLI", "Gemini CLI", "Add to ~/.gemini/settings.json."},
        {ClientSetup::cursor, "cursor", "Cursor", "Add to ~/.cursor/mcp.json."},
        {ClientSetup::vsCode, "vsCode", "VS Code",
         "Add to .vscode/mcp.json in your workspace, or run \xe2\x80\x9c" "MCP: Open User Configuration\xe2\x80\x9d."},
        {ClientSetup::windsurf, "windsurf", "Windsurf", "Add to ~/.codeium/windsurf/mcp_config.json."},
        {ClientSetup::otherHTTP, "otherHTTP", "Other app (HTTP)",
         "For apps that connect to a Streamable HTTP MCP server. Send the token as an Authorization header."},
        {ClientSetup::otherCommand, "otherCommand", "Other app (command)",
         "For apps that launch an MCP server as a command (stdio). No token needed."},
    };
    const auto all = ClientSetup::allCases();
    ASSERT_EQ(all.size(), std::size(kCases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(all[i], ClientSetup(c.value));
        EXPECT_EQ(all[i].rawValue(), c.raw);
        EXPECT_EQ(all[i].title(), c.title);
        EXPECT_EQ(all[i].hint(), c.hint);
        EXPECT_EQ(ClientSetup::fromRawValue(c.raw), all[i]);
        EXPECT_EQ(std::hash<ClientSetup>{}(all[i]), std::hash<std::string_view>{}(c.raw));
    }
}

TEST(ClientSetup, RawValuesAreCaseSensitive) {
    EXPECT_EQ(ClientSetup::fromRawValue("otherHTTP"), ClientSetup(ClientSetup::otherHTTP));
    for (std::string_view raw : {"OtherHTTP", "", "otherhttp", "otherHTTP ", "vscode"}) {
        EXPECT_EQ(ClientSetup::fromRawValue(raw), std::nullopt) << '"' << raw << '"';
    }
    const auto all = ClientSetup::allCases();
    const std::unordered_set<ClientSetup> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), 9u);
}

constexpr const char* kMCPServersJSON = R"({
  "mcpServers" : {
    "vantor-mcp" : {
      "args" : [
        "--stdio"
      ],
      "command" : "/opt/Tools 'beta'/vantor-mcp"
    }
  }
})";

constexpr const char* kVSCodeJSON = R"({
  "servers" : {
    "vantor-mcp" : {
      "args" : [
        "--stdio"
      ],
      "command" : "/opt/Tools 'beta'/vantor-mcp",
      "type" : "stdio"
    }
  }
})";

TEST(ClientSetupSettings, EveryTextByteForByteWithAPathThatNeedsQuoting) {
    const struct {
        ClientSetup::Case value;
        std::string want;
    } kCases[] = {
        {ClientSetup::claudeCode,
         R"(claude mcp add --scope user vantor-mcp -- '/opt/Tools '\''beta'\''/vantor-mcp' --stdio)"},
        {ClientSetup::claudeDesktop, kMCPServersJSON},
        {ClientSetup::codex, R"(codex mcp add vantor-mcp -- '/opt/Tools '\''beta'\''/vantor-mcp' --stdio)"},
        {ClientSetup::geminiCLI, kMCPServersJSON},
        {ClientSetup::cursor, kMCPServersJSON},
        {ClientSetup::vsCode, kVSCodeJSON},
        {ClientSetup::windsurf, kMCPServersJSON},
        {ClientSetup::otherHTTP,
         "URL: http://127.0.0.1:50000/mcp\n"
         "Header: Authorization: Bearer 000102030405060708090a0b0c0d0e0f1011121314151617"},
        {ClientSetup::otherCommand, R"('/opt/Tools '\''beta'\''/vantor-mcp' --stdio)"},
    };
    platform::FixedProcessInfo process(kQuotedPath);
    platform::MemorySettings store;
    store.setInt(setting::kPort, 50000);
    platform::FixedRandom random;
    for (const auto& c : kCases) {
        const ClientSetup setup(c.value);
        EXPECT_EQ(setup.settings(process, store, random), c.want) << setup.rawValue();
    }
}

constexpr const char* kMCPServersJSONWithConfigHome = R"({
  "mcpServers" : {
    "vantor-mcp" : {
      "args" : [
        "--stdio"
      ],
      "command" : "/usr/bin/vantor-mcp",
      "env" : {
        "XDG_CONFIG_HOME" : "/home/ada/my 'settings'"
      }
    }
  }
})";

constexpr const char* kVSCodeJSONWithConfigHome = R"({
  "servers" : {
    "vantor-mcp" : {
      "args" : [
        "--stdio"
      ],
      "command" : "/usr/bin/vantor-mcp",
      "env" : {
        "XDG_CONFIG_HOME" : "/home/ada/my 'settings'"
      },
      "type" : "stdio"
    }
  }
})";

// A program whose settings are in another folder: an AI app that starts the bridge with a few
// variables only (codex) would have it read other settings, and a new token there. Every text
// that starts the bridge carries the folder, each as its client sets a server's variable.
TEST(ClientSetupSettings, EveryTextThatStartsTheBridgeCarriesAnotherSettingsFolder) {
    const struct {
        ClientSetup::Case value;
        std::string want;
    } kCases[] = {
        {ClientSetup::claudeCode,
         R"(claude mcp add --scope user vantor-mcp -e XDG_CONFIG_HOME='/home/ada/my '\''settings'\''' -- '/usr/bin/vantor-mcp' --stdio)"},
        {ClientSetup::claudeDesktop, kMCPServersJSONWithConfigHome},
        {ClientSetup::codex,
         R"(codex mcp add vantor-mcp --env XDG_CONFIG_HOME='/home/ada/my '\''settings'\''' -- '/usr/bin/vantor-mcp' --stdio)"},
        {ClientSetup::geminiCLI, kMCPServersJSONWithConfigHome},
        {ClientSetup::cursor, kMCPServersJSONWithConfigHome},
        {ClientSetup::vsCode, kVSCodeJSONWithConfigHome},
        {ClientSetup::windsurf, kMCPServersJSONWithConfigHome},
        {ClientSetup::otherHTTP,
         "URL: http://127.0.0.1:47293/mcp\n"
         "Header: Authorization: Bearer 000102030405060708090a0b0c0d0e0f1011121314151617"},
        {ClientSetup::otherCommand,
         R"(env XDG_CONFIG_HOME='/home/ada/my '\''settings'\''' '/usr/bin/vantor-mcp' --stdio)"},
    };
    const platform::FixedProcessInfo process(std::string(platform::kFallbackExecutablePath), 4242, "1.0.0", "",
                                             "/home/ada/my 'settings'");
    platform::MemorySettings store;
    platform::FixedRandom random;
    for (const auto& c : kCases) {
        const ClientSetup setup(c.value);
        EXPECT_EQ(setup.settings(process, store, random), c.want) << setup.rawValue();
    }

    const platform::FixedProcessInfo notUTF8(std::string(platform::kFallbackExecutablePath), 4242, "1.0.0", "",
                                             "/home/ada/caf\xe9");
    EXPECT_EQ(ClientSetup(ClientSetup::cursor).settings(notUTF8, store, random), "{}")
        << "a folder that isn't UTF-8 can't go into JSON unchanged";
}

TEST(ClientSetupSettings, HTTPTextCarriesTheEndpointAndTheStoredToken) {
    platform::FixedProcessInfo process;
    platform::MemorySettings store;
    platform::FixedRandom random;
    const ClientSetup http(ClientSetup::otherHTTP);
    const auto first = http.settings(process, store, random);
    const auto token = store.getString(setting::kToken);
    ASSERT_TRUE(token) << "the first HTTP text makes and stores the token";
    EXPECT_EQ(first, "URL: http://127.0.0.1:47293/mcp\nHeader: Authorization: Bearer " + *token);
    store.setInt(setting::kPort, 50001);
    store.setString(setting::kToken, "f00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeed");
    EXPECT_EQ(http.settings(process, store, random),
              "URL: http://127.0.0.1:50001/mcp\nHeader: Authorization: Bearer f00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeed");
}

TEST(ClientSetupSettings, OnlyTheHTTPTextCarriesTheToken) {
    platform::FixedProcessInfo process;
    platform::MemorySettings store;
    store.setString(setting::kToken, "0123456789abcdef0123456789abcdef0123456789abcdef");
    platform::FixedRandom random;
    for (const auto setup : ClientSetup::allCases()) {
        const bool carries = setup.settings(process, store, random).find("0123456789abcdef") != std::string::npos;
        EXPECT_EQ(carries, setup == ClientSetup::otherHTTP) << setup.rawValue();
    }
}

TEST(ClientSetupSettings, JSONTextsParseWithSortedKeys) {
    platform::FixedProcessInfo process(kQuotedPath);
    platform::MemorySettings store;
    platform::FixedRandom random;
    const mcp::Value server = mcp::Value::Object{{"args", mcp::Value::Array{"--stdio"}}, {"command", kQuotedPath}};
    mcp::Value vsServer = server;
    vsServer.objectValue()->insertOrAssign("type", "stdio");

    const auto mcpServers = mcp::Value::Object{{"mcpServers", mcp::Value::Object{{"vantor-mcp", server}}}};
    for (const auto setup : {ClientSetup::claudeDesktop, ClientSetup::geminiCLI, ClientSetup::cursor,
                             ClientSetup::windsurf}) {
        const auto text = ClientSetup(setup).settings(process, store, random);
        EXPECT_EQ(mcp::parseJSON(text), mcp::Value(mcpServers)) << text;
        EXPECT_LT(text.find("\"args\""), text.find("\"command\"")) << text;
    }
    const auto text = ClientSetup(ClientSetup::vsCode).settings(process, store, random);
    EXPECT_EQ(mcp::parseJSON(text), mcp::Value(mcp::Value::Object{{"servers", mcp::Value::Object{{"vantor-mcp", vsServer}}}}));
    EXPECT_LT(text.find("\"args\""), text.find("\"command\""));
    EXPECT_LT(text.find("\"command\""), text.find("\"type\""));
}

TEST(ClientSetupSettings, FallbackPathWhenTheExecutableCantBeRead) {
    platform::FixedProcessInfo process;  // what the process reports without /proc/self/exe
    platform::MemorySettings store;
    platform::FixedRandom random;
    EXPECT_EQ(ClientSetup(ClientSetup::otherCommand).settings(process, store, random),
              "'/usr/bin/vantor-mcp' --stdio");
}

// Linux paths are bytes: one that isn't UTF-8 can't go into JSON unchanged, so the JSON texts
// give "{}" rather than a configuration that starts nothing; the shell forms keep the bytes.
TEST(ClientSetupSettings, PathThatIsNotUTF8) {
    platform::FixedProcessInfo process("/opt/caf\xe9/vantor-mcp");
    platform::MemorySettings store;
    platform::FixedRandom random;
    EXPECT_EQ(ClientSetup(ClientSetup::cursor).settings(process, store, random), "{}");
    EXPECT_EQ(ClientSetup(ClientSetup::vsCode).settings(process, store, random), "{}");
    EXPECT_EQ(ClientSetup(ClientSetup::otherCommand).settings(process, store, random),
              "'/opt/caf\xe9/vantor-mcp' --stdio");
}

TEST(ShellQuoted, QuotesEveryTextAsOneWord) {
    constexpr struct {
        const char* text;
        const char* want;
    } kCases[] = {
        {"", "''"},
        {"/usr/bin/vantor-mcp", "'/usr/bin/vantor-mcp'"},
        {"/opt/My Tools/vantor-mcp", "'/opt/My Tools/vantor-mcp'"},
        {"it's", R"('it'\''s')"},
        {"''", R"(''\'''\''')"},
        {"$HOME `x` \"y\" \\z", R"('$HOME `x` "y" \z')"},
    };
    for (const auto& c : kCases) EXPECT_EQ(shellQuoted(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace app
