#pragma once

// PayloadsSetAside: reading a message's envelope without copying what it carries.
//
// Decoding an envelope of `AnyMethod` (`Request`, `Response`, `Message`) copies its "result" or
// "params", a plain `Value` that may be most of a big message. Set aside first, the payloads
// are moved into the envelope read instead of copied:
//
//     PayloadsSetAside payloads(message);
//     if (auto response = tryDecode<Response<AnyMethod>>(message)) {
//         if (auto* result = std::get_if<Value>(&response->outcome)) payloads.moveInto("result", 0, *result);
//     }   // what was not moved out is back in `message`
//
// The message is no more than borrowed: it must outlive this, and must not change shape
// while it lives.

#include "mcp/json/value.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace mcp::detail {

class PayloadsSetAside {
public:
    // Sets aside the "result" and the "params" of `message`, or of each element of it when it
    // is an array, that are present and not null, each with an empty object in its place: the
    // stand-in reads as a plain `Value` just as anything but null does, so the envelope reads
    // as it would have.
    explicit PayloadsSetAside(Value& message);
    // Puts back every payload not moved out.
    ~PayloadsSetAside();

    PayloadsSetAside(const PayloadsSetAside&) = delete;
    PayloadsSetAside& operator=(const PayloadsSetAside&) = delete;

    // Moves the payload `member` of the message (`element` 0) or of its element `element` into
    // `place`; leaves `place` alone when no such payload was set aside.
    void moveInto(std::string_view member, std::size_t element, Value& place);

private:
    struct Held {
        Value* slot;
        Value payload;
        std::string_view member;
        std::size_t element;
    };

    void setAside(Value& message, std::size_t element);

    std::vector<Held> held_;
};

}  // namespace mcp::detail
