/*
 * Checks that an IncomingMessage built from raw text or from a parsed Value reports text() as it
 * came, or as the value written compactly in its members' order. It also checks that value()
 * parses that text. Reading value() from an rvalue moves the text out of the message. A parse
 * failure throws DecodingError and leaves the text in place.
 */
#include "mcp/transport/incoming_message.hpp"

#include "mcp/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace mcp {
namespace {

TEST(IncomingMessage, ReadsItsTextOnceAskedAndWritesAHeldValueOnlyForItsText) {
    const struct {
        std::string_view name;
        IncomingMessage message;
        std::string_view text;
        std::optional<Value> value;
    } kCases[] = {
        {"text, kept as it came", std::string(R"({ "id": 1, "method": "ping" })"), R"({ "id": 1, "method": "ping" })",
         parseJSON(R"({"id":1,"method":"ping"})")},
        {"value, written compact in its members' order", parseJSON(R"({ "method": "ping", "id": 1 })"),
         R"({"method":"ping","id":1})", parseJSON(R"({"method":"ping","id":1})")},
        {"batch", std::string("[1, 2]"), "[1, 2]", parseJSON("[1,2]")},
        {"text that is no JSON", std::string("{"), "{", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.text(), c.text);
        // The copy is the one the rvalue value() consumes, so c.message stays whole for the lvalue
        // checks on the next lines.
        IncomingMessage taken = c.message;
        if (c.value) {
            EXPECT_EQ(c.message.value(), *c.value);
            EXPECT_EQ(std::move(taken).value(), *c.value);
            EXPECT_FALSE(taken.holdsText()) << "a message read lets its text go: it is held once";
        } else {
            EXPECT_THROW(c.message.value(), DecodingError);
            EXPECT_THROW(std::move(taken).value(), DecodingError);
            EXPECT_EQ(taken.text(), c.text) << "a failed reading keeps the text, for the log";
        }
    }
}

}  // namespace
}  // namespace mcp
