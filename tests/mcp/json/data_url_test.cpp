/*
 * Checks the data URL reader and writer: `parseDataURL` turns a well-formed text into a MIME type
 * and decoded bytes, and `isDataURL` judges only the grammar. That split lets a text match the
 * grammar yet still be refused when its base64, percent escapes or decoded UTF-8 are bad. Stray
 * percent signs are tried against texts of many lengths. `dataURLEncoded` always writes base64,
 * and its output is read back over short lengths and all 256 byte values.
 */
#include "mcp/json/data_url.hpp"

#include <gtest/gtest.h>

namespace mcp {
namespace {

TEST(DataURL, ReadsWellFormedURLs) {
    // Each row pairs a text with the MIME type and bytes it must read as; an absent type reads as
    // "text/plain".
    const struct {
        std::string_view text;
        std::string_view mimeType;
        std::string_view data;
    } kCases[] = {
        {"data:,Hello%2C%20World", "text/plain", "Hello, World"},
        {"data:text/plain;charset=UTF-8;base64,SGVsbG8=", "text/plain;charset=UTF-8", "Hello"},
        {"data:image/png;charset=UTF-8;base64,AAAA", "image/png", std::string_view("\0\0\0", 3)},
        {"data:;base64,", "text/plain", ""},
        {"data:,", "text/plain", ""},
        {"data:image/png;base64,iVBORw==", "image/png", "\x89PNG"},
        {"data:text/plain,a+b", "text/plain", "a+b"},
        {"data:text/plain,line\nbreak", "text/plain", "line\nbreak"},
        {"data:,%C3%A9t%C3%A9", "text/plain", "\xC3\xA9t\xC3\xA9"},
    };
    // SCOPED_TRACE names the failing text in any message from this row.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(isDataURL(c.text));
        const auto content = parseDataURL(c.text);
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(content->mimeType, c.mimeType);
        EXPECT_EQ(content->data, c.data);
    }
}

TEST(DataURL, RefusesTextsThatAreNotReadableDataURLs) {
    // `matchesGrammar` separates texts outside the grammar from those that match it but fail to
    // decode; `parseDataURL` must refuse both kinds.
    const struct {
        std::string_view text;
        bool matchesGrammar;
    } kCases[] = {
        {"DATA:,x", false},                       // the scheme is case-sensitive
        {"data:text/plain;name=a,x", false},      // no other parameter
        {"data:text/plain", false},               // no comma
        {"data:text/plain;charset=,x", false},    // empty charset
        {"data:text/plain;base64;charset=x,", false},
        {"plain text", false},
        {"", false},
        {"data:;base64,!!!!", true},              // bad base64
        {"data:;base64,SGVsbG8", true},           // missing padding
        {"data:;base64,SGVs bG8=", true},         // white space
        {"data:,100%", true},                     // bad escape
        {"data:,%4", true},
        {"data:,%C3", true},                      // decodes to invalid UTF-8
        {"data:text/plain,a;base64,b", true},     // contains ";base64," so it is read as base64
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isDataURL(c.text), c.matchesGrammar);
        EXPECT_FALSE(parseDataURL(c.text).has_value());
    }
}

// A '%' that begins no escape leaves the text unread, whatever bytes come before it and however
// long the text: the long rows pass any small-string buffer, so that a write past the decoded
// bytes lands on the heap, where the address sanitizer sees it.
TEST(DataURL, StrayPercentSignsLeaveTheTextUnread) {
    // At 200 bytes the plain run is far longer than any small-string buffer, so each row's decoded
    // bytes sit on the heap.
    const std::string plain(200, 'a');
    const struct {
        std::string_view name;
        std::string text;
    } kCases[] = {
        {"two at the end of a long text", "data:,this text is longer than fifteen bytes %%"},
        {"three after eight bytes", "data:,abcdefgh%%%"},
        {"as many as the plain bytes", "data:," + plain + std::string(186, '%')},
        {"more than the plain bytes", "data:," + plain + std::string(400, '%')},
        {"one at the end of a long text", "data:," + plain + "%"},
        {"one digit at the end", "data:," + plain + "%4"},
        {"a digit and a sign", "data:," + plain + "%4%"},
        {"not hexadecimal", "data:," + plain + "%zz" + plain},
        {"a good escape then a stray one", "data:," + plain + "%41%" + plain},
        {"only signs", "data:," + std::string(100, '%')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isDataURL(c.text));
        EXPECT_FALSE(parseDataURL(c.text).has_value());
    }
    // Escapes are decoded once only: "%41" becomes "A", and "%2525" becomes "%25", not "%".
    const auto escaped = parseDataURL("data:," + plain + "%41" + plain + "%2525");
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->data, plain + "A" + plain + "%25");
}

TEST(DataURL, EncodesAsBase64WithTheMIMETypeOrTextPlain) {
    EXPECT_EQ(dataURLEncoded("Hello", std::string("image/png")), "data:image/png;base64,SGVsbG8=");
    EXPECT_EQ(dataURLEncoded("Hello"), "data:text/plain;base64,SGVsbG8=");
    EXPECT_EQ(dataURLEncoded(""), "data:text/plain;base64,");
    EXPECT_EQ(dataURLEncoded("ab"), "data:text/plain;base64,YWI=");
}

// Lengths 0 to 7 give every remainder of a length modulo 3, so every count of padding characters
// is written and read back.
TEST(DataURL, EncodedBytesReadBack) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (std::size_t length = 0; length <= 7; ++length) {
        SCOPED_TRACE(length);
        const auto content = parseDataURL(dataURLEncoded(bytes.substr(0, length), std::string("application/octet-stream")));
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(content->data, bytes.substr(0, length));
    }
    // With no MIME type the encoder writes text/plain, and the reader must still return all 256
    // byte values unchanged.
    const auto whole = parseDataURL(dataURLEncoded(bytes));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->data, bytes);
}

}  // namespace
}  // namespace mcp
