// The event-stream parser on any body, with limits small enough to be passed: fed whole, or in
// pieces with the events taken as they finish, it gives the same events and refusals, the same
// last event id and the same reconnection time.

#include "fuzz_pieces.hpp"

#include "eventsource/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using Entry = std::variant<eventsource::Event, eventsource::SizeLimitError::Kind>;

void drain(eventsource::Parser& parser, std::vector<Entry>& out) {
    while (parser.hasQueuedEvent()) {
        try {
            auto event = parser.getNextEvent();
            if (!event) std::abort();
            out.emplace_back(std::move(*event));
        } catch (const eventsource::SizeLimitError& refusal) {
            out.emplace_back(refusal.kind());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte sets the limits; the second the splits.
    eventsource::Parser::Limits limits;
    limits.maxLineBytes = 8 + data[0] % 64;
    limits.maxEventBytes = 8 + data[0] % 128;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    eventsource::Parser whole(limits);
    std::vector<Entry> wholeEntries;
    whole.consume(body);
    whole.finish();
    drain(whole, wholeEntries);

    eventsource::Parser pieces(limits);
    std::vector<Entry> pieceEntries;
    for (const auto piece : fuzz::piecesOf(body, data[1])) {
        pieces.consume(piece);
        drain(pieces, pieceEntries);
    }
    pieces.finish();
    drain(pieces, pieceEntries);

    if (wholeEntries != pieceEntries) std::abort();
    if (whole.getLastEventID() != pieces.getLastEventID()) std::abort();
    if (whole.announcedReconnectionTime() != pieces.announcedReconnectionTime()) std::abort();
    for (const auto& entry : wholeEntries) {
        if (const auto* event = std::get_if<eventsource::Event>(&entry); event && event->data.size() > limits.maxEventBytes) {
            std::abort();
        }
    }
    return 0;
}
