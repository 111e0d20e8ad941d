// The stdio transport's framing on any bytes, in the pieces reads may deliver them in: the
// lines are the same however the bytes are split, each line is read as the transport's reader
// reads it, and of a line past the limit only its start is scanned for an id.

#include "fuzz_pieces.hpp"

#include "mcp/json/json.hpp"
#include "mcp/protocol/detail/envelope_scan.hpp"
#include "mcp/transport/line_framer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Framed {
    std::string bytes;
    bool overlong;
};

void drain(mcp::LineFramer& framer, std::vector<Framed>& out) {
    while (auto line = framer.nextLine()) {
        if (line->bytes.find('\n') != std::string_view::npos) std::abort();
        if (line->overlong != (line->size > framer.maxLineBytes())) std::abort();
        out.push_back({std::string(line->bytes), line->overlong});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte sets the longest line, small enough to be passed; the second the splits.
    const std::size_t limit = 16 + data[0] % 128;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    mcp::LineFramer whole(limit);
    std::vector<Framed> wholeLines;
    whole.append(bytes);
    drain(whole, wholeLines);

    mcp::LineFramer pieces(limit);
    std::vector<Framed> pieceLines;
    for (const auto piece : fuzz::piecesOf(bytes, data[1])) {
        pieces.append(piece);
        drain(pieces, pieceLines);
    }

    // The same lines; a line refused in pieces is refused whole too, and what was held of it
    // is its start.
    if (wholeLines.size() != pieceLines.size() || whole.pendingBytes() != pieces.pendingBytes()) std::abort();
    for (std::size_t i = 0; i < wholeLines.size(); ++i) {
        const auto& a = wholeLines[i];
        const auto& b = pieceLines[i];
        if (a.overlong != b.overlong) std::abort();
        if (!a.overlong && a.bytes != b.bytes) std::abort();
        if (a.overlong && !a.bytes.starts_with(b.bytes)) std::abort();
    }

    for (const auto& line : pieceLines) {
        if (line.overlong) {
            mcp::detail::scanEnvelopeStart(line.bytes);
            continue;
        }
        if (line.bytes.empty()) continue;
        mcp::detail::scanEnvelope(line.bytes);
        try {
            const auto value = mcp::parseJSON(line.bytes);
            mcp::writeJSON(value);
        } catch (const mcp::DecodingError&) {
        } catch (const mcp::EncodingError&) {
        }
    }
    return 0;
}
