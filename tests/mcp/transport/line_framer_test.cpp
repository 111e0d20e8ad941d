/*
 * Tests LineFramer, which buffers appended chunks and hands out lines cut only at line feeds,
 * refusing a line once it passes a byte limit; it also tests the free function firstByteIndex. The
 * frame helper appends each chunk and then drains nextLine() before the next append. It ends with
 * what unread() still holds, so each case compares one flat list. The tests check that a split
 * anywhere changes nothing, that refused lines report their size and are skipped, that a caller
 * can consume its own bytes at a line start, and that a big line's buffer is released.
 */
#include "mcp/transport/line_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mcp {
namespace {

// Feeds `chunks` one after the other and returns every line, an overlong one as "<overlong N
// START>" (its size and the start of it that is handed out), followed by "| " and what is
// still pending.
std::vector<std::string> frame(const std::vector<std::string_view>& chunks, std::size_t limit = 1 << 20) {
    // The default limit of 1 << 20 is 1048576 bytes, far above every line the tests pass without a
    // limit.
    LineFramer framer(limit);
    std::vector<std::string> lines;
    for (const auto chunk : chunks) {
        framer.append(chunk);
        // nextLine() gives an empty optional when no complete line or refusal is ready, so this
        // loop drains everything one append made available.
        while (auto line = framer.nextLine()) {
            lines.push_back(line->overlong ? "<overlong " + std::to_string(line->size) + " " + std::string(line->bytes) + ">"
                                            : std::string(line->bytes));
        }
    }
    // What stays in unread() is the partial line still waiting for its line feed, or nothing.
    lines.push_back("| " + std::string(framer.unread()));
    return lines;
}

// Only '\n' ends a line: '\r', NUL and tab stay in the bytes, and two feeds in a row give an empty
// string, not a skipped line.
TEST(LineFramer, CutsLinesAtLineFeedsOnly) {
    using Lines = std::vector<std::string>;
    // 5000 bytes split at 4096, with the line feed in a third chunk, so one line spans three
    // appends.
    const std::string longLine(5000, 'x');
    const struct {
        std::string_view name;
        std::vector<std::string_view> chunks;
        Lines want;
    } cases[] = {
        {"empty lines stay empty", {"a\n\nb\n"}, {"a", "", "b", "| "}},
        {"carriage return stays", {"abc\r\n"}, {"abc\r", "| "}},
        {"line over two reads", {"ab", "c\n"}, {"abc", "| "}},
        {"two lines in one read", {"x\ny\n"}, {"x", "y", "| "}},
        {"tail waits for its line feed", {"x\ny"}, {"x", "| y"}},
        {"other control bytes are data", {std::string_view("a\0\r\tb\n", 6)}, {std::string("a\0\r\tb", 5), "| "}},
        {"line longer than one read", {std::string_view(longLine).substr(0, 4096), std::string_view(longLine).substr(4096), "\n"},
         {longLine, "| "}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(frame(row.chunks), row.want);
    }
}

TEST(LineFramer, GivesTheSameLinesWhereverTheInputIsSplit) {
    // The input holds a CRLF line, an empty line, a multibyte sequence inside JSON, and a tail
    // with no line feed, which must end up in unread().
    const std::string_view input = "one\ntwo\r\n\nthree\n{\"k\":\"\xF0\x9F\x92\x93\"}\ntail";
    const auto whole = frame({input});
    // Every pair first <= second cuts the input into three chunks, some of them empty. Cuts
    // therefore fall between '\r' and '\n' and inside the multibyte bytes, and each must give the
    // same list as the whole input.
    for (std::size_t first = 0; first <= input.size(); ++first) {
        for (std::size_t second = first; second <= input.size(); ++second) {
            SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
            EXPECT_EQ(frame({input.substr(0, first), input.substr(first, second - first), input.substr(second)}), whole);
        }
    }
}

// With a limit of 8, a line is refused as soon as more than 8 of its bytes are pending, even
// before its line feed arrives. In each case here the report reads 9 with the first nine bytes,
// and the rest of that line, over any number of reads, is skipped up to its line feed.
TEST(LineFramer, RefusesLinesOverTheLimitAndGoesOn) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string_view name;
        std::vector<std::string_view> chunks;
        Lines want;
    } cases[] = {
        {"exactly the limit passes", {"12345678\nok\n"}, {"12345678", "ok", "| "}},
        {"one byte over, whole in one read", {"123456789\nok\n"}, {"<overlong 9 123456789>", "ok", "| "}},
        {"over the limit before its line feed", {"12345", "6789", "abc\nok\n"}, {"<overlong 9 123456789>", "ok", "| "}},
        {"the rest skipped over several reads", {"123456789", "more", "more\n", "ok\n"}, {"<overlong 9 123456789>", "ok", "| "}},
        {"a partial line under the limit waits", {"1234", "5678"}, {"| 12345678"}},
        {"refusal after complete lines", {"a\n123456789"}, {"a", "<overlong 9 123456789>", "| "}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(frame(row.chunks, 8), row.want);
    }
}

// consume() drops bytes from the front of unread() without making a line, for a reader that
// recognises frames of its own.
TEST(LineFramer, LetsAReaderTakeFramesOfItsOwnAtALineStart) {
    LineFramer framer;
    EXPECT_TRUE(framer.atLineStart());
    framer.append("HB");
    // An append alone does not leave the line start: atLineStart() turns false only after
    // nextLine() has looked at a partial line and returned nothing.
    EXPECT_TRUE(framer.atLineStart());
    framer.append("HBa");
    framer.consume(4);
    EXPECT_EQ(framer.unread(), "a");
    EXPECT_FALSE(framer.nextLine());
    EXPECT_FALSE(framer.atLineStart()) << "the partial line \"a\" is pending";
    framer.append("\nHB");
    // Once the pending "a" is completed and handed out, the framer is at a line start again with
    // "HB" unread.
    EXPECT_EQ(framer.nextLine()->bytes, "a");
    EXPECT_TRUE(framer.atLineStart());
    EXPECT_EQ(framer.unread(), "HB");
}

// A line of megabytes must not keep its memory once it is done, whether the next line comes
// in a later read, begins in the same read, or has not come yet when the reader gives it back.
TEST(LineFramer, GivesBackTheBufferOfABigLineOnceItIsDone) {
    // A 4 MiB line under an 8 MiB limit. After it is done, the capacity held must fall below
    // big.size() / 4, which is 1 MiB.
    const std::string big(4 << 20, 'x');
    const struct {
        std::string_view name;
        std::vector<std::string> chunks;
        bool giveBackAfterBig;
        std::vector<std::string> want;
    } cases[] = {
        {"next line in a later read", {big + "\n", "ok\n"}, false, {"big", "ok"}},
        {"next line begun in the same read", {big + "\no", "k\n"}, false, {"big", "ok"}},
        {"given back before the next read", {big + "\nok"}, true, {"big"}},
        {"given back with a line after it", {big + "\nok\nn", "ext\n"}, true, {"big", "ok", "next"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LineFramer framer(8 << 20);
        std::vector<std::string> lines;
        for (const auto& chunk : row.chunks) {
            framer.append(chunk);
            while (auto line = framer.nextLine()) {
                const bool isBig = line->bytes == big;
                lines.push_back(isBig ? "big" : std::string(line->bytes));
                // giveBackRoom() is called only after the line's bytes were copied into lines,
                // because bytes refers into the framer's buffer. The lines that follow in the same
                // read must still come out whole.
                if (isBig && row.giveBackAfterBig) {
                    EXPECT_TRUE(framer.giveBackRoom());
                }
            }
        }
        EXPECT_EQ(lines, row.want);
        // The first two cases never call giveBackRoom(), so the framer is expected to shed the
        // room itself once a later line is read.
        EXPECT_LT(framer.heldCapacity(), big.size() / 4);
    }
}

TEST(LineFramer, FindsTheFirstByte) {
    // firstByteIndex() gives nullopt when the byte is absent, empty input included, and otherwise
    // the index of its first occurrence; a byte above 0x7F is matched like any other.
    EXPECT_EQ(firstByteIndex('\n', ""), std::nullopt);
    EXPECT_EQ(firstByteIndex('\n', "abc"), std::nullopt);
    EXPECT_EQ(firstByteIndex('\n', "a\nb\n"), 1U);
    EXPECT_EQ(firstByteIndex('\xF0', "ab\xF0"), 2U);
}

}  // namespace
}  // namespace mcp
