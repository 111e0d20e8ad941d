/*
 * Moves each non-null "result" and "params" out of a message, or out of every element of a batch,
 * into held_, puts an empty object in its place and records that place. moveInto hands one payload
 * to the caller and clears its slot, and the destructor puts back each payload whose slot is still
 * set.
 */
#include "mcp/protocol/detail/payloads_set_aside.hpp"

#include <utility>

namespace mcp::detail {

namespace {

// These are static strings, so the string_view each Held keeps stays valid.
constexpr std::string_view kPayloadMembers[] = {"result", "params"};

}  // namespace

PayloadsSetAside::PayloadsSetAside(Value& message) {
    if (auto* batch = message.arrayValue()) {
        for (std::size_t index = 0; index < batch->size(); ++index) setAside((*batch)[index], index);
    } else {
        setAside(message, 0);
    }
}

PayloadsSetAside::~PayloadsSetAside() {
    for (auto& held : held_) {
        if (held.slot != nullptr) *held.slot = std::move(held.payload);
    }
}

void PayloadsSetAside::moveInto(std::string_view member, std::size_t element, Value& place) {
    for (auto& held : held_) {
        if (held.slot == nullptr || held.member != member || held.element != element) continue;
        place = std::move(held.payload);
        held.slot = nullptr;
        return;
    }
}

void PayloadsSetAside::setAside(Value& message, std::size_t element) {
    auto* object = message.objectValue();
    if (object == nullptr) return;
    for (const std::string_view member : kPayloadMembers) {
        Value* payload = object->find(member);
        if (payload == nullptr || payload->isNull()) continue;
        held_.push_back({payload, std::exchange(*payload, Value(Value::Object{})), member, element});
    }
}

}  // namespace mcp::detail
