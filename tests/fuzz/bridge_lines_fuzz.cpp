// The --stdio bridge's reading on any bytes from its AI app: lines cut at the reader's limit,
// each line read as the bridge reads it before posting it, and each line also taken as the
// host's answer that the bridge relays. Nothing may throw, and every error line it would write
// is one JSON object on one line.

#include "app/bridge/bridge_messages.hpp"
#include "app/bridge/line_reader.hpp"

#include "mcp/json/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// A line the bridge writes: one line; an error line or a relayed message is one JSON object.
void checkWritten(const std::optional<std::string>& line, bool object = true) {
    if (!line) return;
    if (line->find('\n') != std::string::npos || (object && !app::isJSONObject(*line))) std::abort();
}

void readAsRequest(const std::string& text) {
    if (app::isBlankLine(text)) return;
    const auto role = app::lineRole(text);
    const auto id = role == app::LineRole::request || role == app::LineRole::badID ? app::requestID(text) : std::nullopt;
    if (role == app::LineRole::request && id) {
        checkWritten(app::errorLine(*id, -32000, "crowded"));
        checkWritten(app::tooLargeLine(*id, text.size(), 16));
        checkWritten(app::unreachableLine(*id, "down"));
    }
    app::cancelledRequest(text);
    app::sentRequest(text);
    if (const auto name = app::initializeClientName(text)) app::encodeClientName(*name);

    // The same text as the host's answer to it.
    const app::RelayedReply reply(text);
    if (reply.isJSONObject()) {
        reply.protocolVersion();
        checkWritten(reply.line(id));
    }
    checkWritten(app::replyLine(text, id), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte sets the reader's limit, small enough for lines to pass it.
    const std::size_t limit = 8 + data[0] % 256;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    app::LineReader reader(input, limit);
    std::size_t read = 0;
    while (auto line = reader.next()) {
        read += line->size;
        if (read > size) std::abort();
        if (line->tooLarge != (line->size > limit)) std::abort();
        if (line->tooLarge) {
            if (!line->text.empty()) std::abort();
            // As the bridge refuses it: a request under its id, when the id is one.
            if (line->id && app::isUsableID(*line->id)) {
                checkWritten(app::tooLargeLine(*line->id, line->size, limit));
                if (!line->id->isNull()) mcp::decode<mcp::ID>(*line->id);
            }
            continue;
        }
        if (line->text.size() != line->size) std::abort();
        readAsRequest(line->text);
    }
    return 0;
}
