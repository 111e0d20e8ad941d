/*
 * Reads and writes prompts and their parts as JSON values. Each encode builds an object with
 * ObjectBuilder in a fixed member order, using add for members that are always written and
 * addIfPresent for optional ones; each decode reads the same keys through an ObjectReader, with
 * required and optional matching that split. Roles go through rawValue and
 * messageRoleFromRawValue, which compare against the same names, so a written role always reads
 * back as itself. Prompt has two readers, decode and take, and both go through readPrompt; they
 * differ only in whether the ObjectReader wraps a borrowed value or a moved one.
 */
#include "mcp/catalogue/prompt.hpp"

#include <utility>

namespace mcp {

namespace {

using Role = Prompt::Message::Role;
using Content = Prompt::Message::Content;

}  // namespace

// The switch names every enumerator. The final return is reached only by a value outside the enum,
// such as one cast from an integer, and writes it as "user".
std::string_view rawValue(Role role) noexcept {
    switch (role) {
        case Role::user: return "user";
        case Role::assistant: return "assistant";
    }
    return "user";
}

// The comparison is exact and case-sensitive, so "User" or " user" gives nullopt. A new role must
// be added to this list as well as to rawValue, or it can be written but never read back.
std::optional<Role> messageRoleFromRawValue(std::string_view text) noexcept {
    for (const Role role : {Role::user, Role::assistant}) {
        if (text == rawValue(role)) return role;
    }
    return std::nullopt;
}

// The value is read as a string first, so a non-string fails with the string codec's error. A
// string that names no role fails as dataCorrupted, with the rejected text quoted in the message.
Role Codec<Role>::decode(const Value& value, const CodingPath& path) {
    const auto text = Codec<std::string>::decode(value, path);
    if (const auto role = messageRoleFromRawValue(text)) return *role;
    throw DecodingError::dataCorrupted(path, "Unknown role \"" + text + "\": expected \"user\" or \"assistant\"");
}

Value Codec<Prompt::Argument>::encode(const Prompt::Argument& argument) {
    return ObjectBuilder()
        .add("name", argument.name)
        .addIfPresent("title", argument.title)
        .addIfPresent("description", argument.description)
        .addIfPresent("required", argument.required)
        .build();
}

// Braced initialisers are evaluated in order, so a missing "name" is reported before any fault in
// the optional members.
Prompt::Argument Codec<Prompt::Argument>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    return {
        .name = reader.required<std::string>("name"),
        .title = reader.optional<std::string>("title"),
        .description = reader.optional<std::string>("description"),
        .required = reader.optional<bool>("required"),
    };
}

Value Codec<Prompt::Message>::encode(const Prompt::Message& message) {
    return ObjectBuilder().add("role", message.role).add("content", message.content).build();
}

Prompt::Message Codec<Prompt::Message>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // The role is read before the content, so a message that is wrong in both reports the role.
    auto role = reader.required<Role>("role");
    return {role, reader.required<Content>("content")};
}

Value Codec<Prompt::Reference>::encode(const Prompt::Reference& reference) {
    // "type" is a fixed literal and not a field of Reference, so every encoded reference carries
    // "ref/prompt".
    return ObjectBuilder()
        .add("type", std::string("ref/prompt"))
        .add("name", reference.name)
        .addIfPresent("title", reference.title)
        .build();
}

Prompt::Reference Codec<Prompt::Reference>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // The result is discarded. The call only demands a string "type", so an object with "type":
    // "ref/resource" still reads as a prompt reference.
    reader.required<std::string>("type");
    return {
        .name = reader.required<std::string>("name"),
        .title = reader.optional<std::string>("title"),
    };
}

Value Codec<Prompt>::encode(const Prompt& prompt) {
    return ObjectBuilder()
        .add("name", prompt.name)
        .addIfPresent("title", prompt.title)
        .addIfPresent("description", prompt.description)
        .addIfPresent("arguments", prompt.arguments)
        .addIfPresent("icons", prompt.icons)
        .addIfPresent("_meta", prompt._meta)
        .build();
}

namespace {

// decode and take both use this reader, so a member added here reaches both.
Prompt readPrompt(const ObjectReader& reader) {
    return {
        .name = reader.required<std::string>("name"),
        .title = reader.optional<std::string>("title"),
        .description = reader.optional<std::string>("description"),
        .arguments = reader.optional<std::vector<Prompt::Argument>>("arguments"),
        .icons = reader.optional<std::vector<Icon>>("icons"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

}  // namespace

Prompt Codec<Prompt>::decode(const Value& value, const CodingPath& path) { return readPrompt(ObjectReader(value, path)); }

// The reader owns the moved value, which lets it hand over large members instead of copying them.
// Callers should not rely on the contents of value afterwards.
Prompt Codec<Prompt>::take(Value&& value, const CodingPath& path) {
    return readPrompt(ObjectReader(std::move(value), path));
}

}  // namespace mcp
