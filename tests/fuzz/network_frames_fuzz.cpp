// The network transport's framing on any bytes, in the pieces reads may deliver them in:
// messages, heartbeats and refused lines come out the same however the bytes are split, and
// each message is read as the transport's reader reads it.

#include "fuzz_pieces.hpp"

#include "mcp/json/json.hpp"
#include "mcp/transport/network/network_frame_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Reader = mcp::network::NetworkFrameReader;
using Kind = Reader::Frame::Kind;

struct Framed {
    Kind kind;
    std::string message;
    std::optional<mcp::network::Heartbeat> heartbeat;
    std::size_t size;
};

void drain(Reader& reader, std::vector<Framed>& out) {
    while (auto frame = reader.next()) {
        if (frame->kind == Kind::message &&
            (frame->message.empty() || frame->message.find('\n') != std::string_view::npos ||
             frame->message.size() > reader.maxLineBytes())) {
            std::abort();
        }
        if (frame->kind == Kind::overlongLine && frame->size <= reader.maxLineBytes()) std::abort();
        out.push_back({frame->kind, std::string(frame->message), frame->heartbeat, frame->size});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte sets the longest line, small enough to be passed; the second the splits.
    const std::size_t limit = 16 + data[0] % 128;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    Reader whole(limit);
    std::vector<Framed> wholeFrames;
    whole.append(bytes);
    drain(whole, wholeFrames);

    Reader pieces(limit);
    std::vector<Framed> pieceFrames;
    for (const auto piece : fuzz::piecesOf(bytes, data[1])) {
        pieces.append(piece);
        drain(pieces, pieceFrames);
    }

    if (wholeFrames.size() != pieceFrames.size()) std::abort();
    for (std::size_t i = 0; i < wholeFrames.size(); ++i) {
        const auto& a = wholeFrames[i];
        const auto& b = pieceFrames[i];
        if (a.kind != b.kind) std::abort();
        if (a.kind == Kind::message && a.message != b.message) std::abort();
        if (a.kind == Kind::heartbeat && !(a.heartbeat == b.heartbeat)) std::abort();
    }

    for (const auto& frame : pieceFrames) {
        if (frame.kind != Kind::message) continue;
        try {
            mcp::writeJSON(mcp::parseJSON(frame.message));
        } catch (const mcp::DecodingError&) {
        } catch (const mcp::EncodingError&) {
        }
    }
    return 0;
}
