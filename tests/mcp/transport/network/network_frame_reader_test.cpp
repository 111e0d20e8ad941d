/*
 * Tests NetworkFrameReader, which at each line start tells a 12-byte heartbeat frame from a
 * message line and reports lines over its limit as a kind of their own. The read helper appends
 * each chunk and then drains next(). It turns each message frame into text with takeMessage();
 * heartbeats and refusals carry no text. The cases cover heartbeats with no line feed around them,
 * the marker bytes inside messages, every three-way split of the reads, and release of the buffer
 * after a message of more than a megabyte.
 */
#include "mcp/transport/network/network_frame_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mcp::network {
namespace {

using Frames = std::vector<std::string>;

// A heartbeat is exactly these 12 bytes, none of them a line feed, so it is told apart only by
// where it starts: at a line start.
const std::string kHeartbeat("\xF0\x9F\x92\x93\xDC\x05\0\0\0\0\0\0", 12);

// Every frame read from `chunks`: a message as itself, a heartbeat as "<heartbeat>", a refused
// line as "<overlong N>".
Frames read(const std::vector<std::string>& chunks, std::size_t limit = 1 << 20) {
    NetworkFrameReader reader(limit);
    Frames frames;
    for (const auto& chunk : chunks) {
        reader.append(chunk);
        while (auto frame = reader.next()) {
            switch (frame->kind) {
                // takeMessage() is called before next() is asked again, so the message is taken
                // out while its frame is the current one.
                case NetworkFrameReader::Frame::Kind::message: frames.push_back(reader.takeMessage(*frame)); break;
                case NetworkFrameReader::Frame::Kind::heartbeat: frames.push_back("<heartbeat>"); break;
                case NetworkFrameReader::Frame::Kind::overlongLine:
                    // A refused line carries only its size; its bytes are never handed on as a
                    // message.
                    frames.push_back("<overlong " + std::to_string(frame->size) + ">");
                    break;
            }
        }
    }
    return frames;
}

TEST(NetworkFrameReader, TellsHeartbeatsFromMessagesAtLineStarts) {
    const std::string withMarker = "{\"text\":\"\xF0\x9F\x92\x93 and \xF0\x9F\x92\x93\"}";
    // It has the same first four bytes as kHeartbeat with a line feed at the fifth, yet the reader
    // takes all 12 bytes as one heartbeat: the line feed inside it ends no line.
    const std::string frameWithLineFeed("\xF0\x9F\x92\x93\n\0\0\0\0\0\0\0", 12);
    const struct {
        std::string_view name;
        std::vector<std::string> chunks;
        Frames want;
    } cases[] = {
        {"two messages", {"a\nb\n"}, {"a", "b"}},
        {"a message over two reads", {"a", "\n"}, {"a"}},
        {"a heartbeat alone", {kHeartbeat}, {"<heartbeat>"}},
        {"a heartbeat, then a message in the same read", {kHeartbeat + "{\"id\":1}\n"}, {"<heartbeat>", "{\"id\":1}"}},
        {"a message, then a heartbeat", {"{\"id\":1}\n" + kHeartbeat}, {"{\"id\":1}", "<heartbeat>"}},
        {"the marker inside a message", {withMarker + "\n"}, {withMarker}},
        {"the marker beginning a read inside a message", {"{\"text\":\"", "\xF0\x9F\x92\x93\"}\n"}, {"{\"text\":\"\xF0\x9F\x92\x93\"}"}},
        {"a heartbeat whose count holds a line feed", {frameWithLineFeed + "x\n"}, {"<heartbeat>", "x"}},
        {"the marker alone waits for the rest", {"\xF0\x9F\x92\x93"}, {}},
        {"a line starting like the marker but not it", {std::string("\xF0\x9F\x00x\n", 5)}, {std::string("\xF0\x9F\x00x", 4)}},
        {"empty lines around a heartbeat", {"\n" + kHeartbeat + "\n\na\n"}, {"<heartbeat>", "a"}},
    };
    // The marker bytes count only at a line start: inside a message, even when a read begins with
    // them, they stay text. The marker alone yields nothing until the rest comes. A line only
    // partly like it is a message. Empty lines yield no frame at all.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read(row.chunks), row.want);
    }
}

TEST(NetworkFrameReader, GivesTheSameFramesWhereverTheReadsSplit) {
    // Heartbeats come back to back and at the very end, a message holds the marker bytes, and an
    // empty line follows "b", which must give no frame.
    const std::string input = kHeartbeat + "{\"a\":\"\xF0\x9F\x92\x93\"}\n" + kHeartbeat + kHeartbeat + "b\n\n" + kHeartbeat;
    const Frames want{"<heartbeat>", "{\"a\":\"\xF0\x9F\x92\x93\"}", "<heartbeat>", "<heartbeat>", "b", "<heartbeat>"};
    // All three-chunk splits, so cuts fall inside heartbeat frames, inside the marker bytes within
    // a message, and between two heartbeats.
    for (std::size_t first = 0; first <= input.size(); ++first) {
        for (std::size_t second = first; second <= input.size(); ++second) {
            SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
            EXPECT_EQ(read({input.substr(0, first), input.substr(first, second - first), input.substr(second)}), want);
        }
    }
}

// A message of more than a megabyte must not keep its room once it is taken (a long-lived
// connection would hold its biggest message for good), the room must go only after the copy (or
// the copy reads freed memory), and the frames after it, in the same read or begun there, must
// arrive whole.
TEST(NetworkFrameReader, GivesBackTheRoomOfABigMessageOnceItIsTaken) {
    // (5 << 20) / 4 is 1310720 pad bytes, making a 1310730-byte message, and the bound below,
    // big.size() / 4, 327682 bytes.
    const std::string big = R"({"pad":")" + std::string((5 << 20) / 4, 'x') + R"("})";
    const std::string small = R"({"id":1})";
    std::vector<std::string> readsOf64KiB;
    const std::string stream = big + "\n" + small + "\n";
    // 65536-byte reads give 21 chunks of the 1310740-byte stream; the last 20 bytes hold the end
    // of the big message, its line feed and the small message.
    for (std::size_t at = 0; at < stream.size(); at += 64 << 10) readsOf64KiB.push_back(stream.substr(at, 64 << 10));
    const struct {
        std::string_view name;
        std::vector<std::string> chunks;
        Frames want;
    } cases[] = {
        {"a small one in the same read", {big + "\n" + small + "\n"}, {"<big>", small}},
        {"a small one begun in the same read", {big + "\n{\"id\"", ":1}\n"}, {"<big>", small}},
        {"a heartbeat and a small one in the same read", {big + "\n" + kHeartbeat + small + "\n"},
         {"<big>", "<heartbeat>", small}},
        {"the big one over reads of 64 KiB, a small one in the last", readsOf64KiB, {"<big>", small}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        NetworkFrameReader reader;
        Frames frames;
        for (const auto& chunk : row.chunks) {
            reader.append(chunk);
            while (auto frame = reader.next()) {
                if (frame->kind == NetworkFrameReader::Frame::Kind::heartbeat) {
                    frames.push_back("<heartbeat>");
                    continue;
                }
                // The constructor takes no limit here, so the big message is expected through as a
                // message; a refusal would end this case at this assertion.
                ASSERT_EQ(frame->kind, NetworkFrameReader::Frame::Kind::message);
                const std::string message = reader.takeMessage(*frame);
                if (message != big) {
                    frames.push_back(message);
                    continue;
                }
                frames.push_back("<big>");
                // This is checked right after the take and before next() runs again, so the room
                // must already be gone when takeMessage() returns.
                EXPECT_LT(reader.heldCapacity(), big.size() / 4) << "the big message's room was kept";
            }
        }
        EXPECT_EQ(frames, row.want);
        EXPECT_LT(reader.heldCapacity(), big.size() / 4);
    }
}

TEST(NetworkFrameReader, SkipsALineOverTheLimit) {
    // With a limit of 8 the 9-byte line is refused, and the heartbeat just after its line feed is
    // still recognised at the new line start.
    EXPECT_EQ(read({"123456789\n" + kHeartbeat + "ok\n"}, 8), (Frames{"<overlong 9>", "<heartbeat>", "ok"}));
}

}  // namespace
}  // namespace mcp::network
