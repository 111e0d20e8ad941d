/*
 * Gathers the facts for a support message and turns them into a mailto link. Those facts are the
 * version and build, the system name parsed from os-release text, the machine model, the server's
 * state, the last client and the language. readSystemFile reads raw files within a size cap, and
 * systemNameAndVersion and machineModel clean their contents. supportBody builds the five fact
 * lines that composeSupportMail places under a separator, with the subject and body
 * percent-encoded. Missing or empty values show as "?".
 */
#include "app/tray/support_mail.hpp"

#include "app/host/connection_settings.hpp"

#include "platform/error.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <unicode/unistr.h>

#include <fstream>
#include <iterator>
#include <map>

namespace app {

namespace {

constexpr std::string_view kUnknown = "?";
constexpr std::string_view kBlanks = " \t\r\n";
// A system file larger than this isn't what we look for.
constexpr std::streamsize kMaxSystemFile = 64 * 1024;

std::string orUnknown(const std::optional<std::string>& value) {
    // An empty string counts as missing, the same as an absent one.
    return value && !value->empty() ? *value : std::string(kUnknown);
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // Example: "  x \n" gives first 2 and last 2, so the length is 1 and the result is "x".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// An os-release value: unquoted, with its backslash escapes undone.
std::string osReleaseValue(std::string_view raw) {
    raw = trimmed(raw);
    // Only a value wrapped in one matching pair of quotes is unquoted; text such as 'a" stays as
    // written.
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front()) {
        return std::string(raw);
    }
    const char quote = raw.front();
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Escapes are undone only inside double quotes: "a\"b" gives a"b, while in single quotes
        // backslashes stay; a trailing backslash is kept.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
    }
    return value;
}

std::map<std::string, std::string, std::less<>> osReleaseFields(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        // A last line without a newline is still read; the view then becomes empty and the loop
        // ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
        auto value = osReleaseValue(line.substr(equals + 1));
        // Empty values are dropped, and a key given twice keeps its later value.
        if (!value.empty()) fields.insert_or_assign(std::string(line.substr(0, equals)), std::move(value));
    }
    return fields;
}

std::string percentEncoded(std::string_view text) {
    // Only unreserved characters stay as they are: a space becomes %20, a newline %0A, and the
    // dash each of its UTF-8 bytes.
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

}  // namespace

std::string versionAndBuild(const SupportFacts& facts) {
    return orUnknown(facts.version) + " (" + orUnknown(facts.build) + ")";
}

std::string systemNameAndVersion(std::string_view osRelease) {
    const auto fields = osReleaseFields(osRelease);
    const auto field = [&](std::string_view key) -> const std::string* {
        const auto found = fields.find(key);
        return found == fields.end() ? nullptr : &found->second;
    };
    const auto* name = field("NAME");
    const auto* version = field("VERSION");
    // The order of preference is NAME with VERSION, then PRETTY_NAME, then NAME alone, then
    // "Linux". For example NAME="X" and VERSION="1" give "X 1".
    if (name && version) return *name + " " + *version;
    if (const auto* pretty = field("PRETTY_NAME")) return *pretty;
    if (name) return *name;
    return "Linux";
}

std::string machineModel(std::string_view productName) {
    // Anything from the first NUL byte on is dropped before trimming.
    productName = trimmed(productName.substr(0, productName.find('\0')));
    if (productName.empty()) return {};
    // Invalid sequences become U+FFFD on the way in.
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(productName.data(), int32_t(productName.size())));
    std::string model;
    text.toUTF8String(model);
    return model;
}

std::optional<std::string> readSystemFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The buffer has the cap's size, and gcount trims it to what was read: a short file comes back
    // whole, a longer one cut at 64 KiB.
    std::string contents(static_cast<std::size_t>(kMaxSystemFile), '\0');
    in.read(contents.data(), kMaxSystemFile);
    // The fail and eof bits that a short read sets are expected; only bad() counts as a failed
    // read.
    if (in.bad()) return std::nullopt;
    contents.resize(static_cast<std::size_t>(in.gcount()));
    return contents;
}

std::array<std::string, 5> supportBody(const SupportFacts& facts, const HostStatus& host,
                                       platform::Settings& settings) {
    std::string server = "Server: ";
    if (host.running().get()) {
        // The port is looked up only while the host runs.
        std::int64_t port = kDefaultPort;
        try {
            port = configuredPort(settings);
        } catch (const platform::Error&) {
            // An unreadable store: the host listens on the default port then.
        }
        server += "running on port " + std::to_string(port);
    } else {
        server += "not running";
        if (const auto& problem = host.problem().get()) server += " (" + *problem + ")";
    }
    return {
        "Vantor MCP " + versionAndBuild(facts),
        facts.machineModel.empty() ? facts.system : facts.system + ", " + facts.machineModel,
        std::move(server),
        "Last AI app: " + host.lastClient().get().value_or("none since launch"),
        "Language: " + orUnknown(facts.language),
    };
}

std::string noMailProgramText() {
    return "No mail program is set up on this computer to write the message. Write to " + std::string(kSupportAddress) +
           ".";
}

std::string composeSupportMail(const SupportFacts& facts, const HostStatus& host, platform::Settings& settings) {
    const auto subject = "Vantor MCP " + versionAndBuild(facts);
    // The body opens with blank lines for the user's own words, then a dash line that sets the
    // facts apart.
    std::string body = "\n\n\n\u2014";
    for (const auto& line : supportBody(facts, host, settings)) body += "\n" + line;
    // Subject and body are encoded separately, so an '&' or '?' in them can't break the query.
    return "mailto:" + std::string(kSupportAddress) + "?subject=" + percentEncoded(subject) +
           "&body=" + percentEncoded(body);
}

}  // namespace app
