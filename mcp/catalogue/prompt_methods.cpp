/*
 * Encodes and decodes the payloads of prompts/list and prompts/get, along with the map of argument
 * values. Both Result codecs implement decode as a copy into a temporary Value that is passed to
 * take, so the borrowing and moving paths share one reader.
 */
#include "mcp/catalogue/prompt_methods.hpp"

namespace mcp {

Value Codec<ArgumentValues>::encode(const ArgumentValues& values) {
    ObjectBuilder builder;
    // std::map iterates in key order, so arguments are written sorted by name, whatever order they
    // were inserted or received in.
    for (const auto& [key, text] : values) builder.add(key, text);
    return builder.build();
}

ArgumentValues Codec<ArgumentValues>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    ArgumentValues values;
    for (const auto& [key, member] : reader.object()) {
        // Each member is decoded as a string at the path extended by its key, so an error points
        // at the offending argument: for {"code": 1} the path ends at "code". insert_or_assign
        // keeps the later value if a key is met twice.
        values.insert_or_assign(key, Codec<std::string>::decode(member, path.appending(key)));
    }
    return values;
}

Value Codec<ListPrompts::Result>::encode(const ListPrompts::Result& result) {
    return ObjectBuilder()
        .add("prompts", result.prompts)
        .addIfPresent("nextCursor", result.nextCursor)
        .addIfPresent("_meta", result._meta)
        .build();
}

// The cost is one copy of the whole tree; after it, take moves the members instead of copying them
// again.
ListPrompts::Result Codec<ListPrompts::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

ListPrompts::Result Codec<ListPrompts::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    return {
        .prompts = reader.required<std::vector<Prompt>>("prompts"),
        .nextCursor = reader.optional<std::string>("nextCursor"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

Value Codec<GetPrompt::Parameters>::encode(const GetPrompt::Parameters& parameters) {
    // An absent arguments map is left out, but a present empty map is written as {}.
    return ObjectBuilder().add("name", parameters.name).addIfPresent("arguments", parameters.arguments).build();
}

GetPrompt::Parameters Codec<GetPrompt::Parameters>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    return {
        .name = reader.required<std::string>("name"),
        .arguments = reader.optional<ArgumentValues>("arguments"),
    };
}

Value Codec<GetPrompt::Result>::encode(const GetPrompt::Result& result) {
    return ObjectBuilder()
        .addIfPresent("description", result.description)
        .add("messages", result.messages)
        .addIfPresent("_meta", result._meta)
        .build();
}

// As for ListPrompts, decode is a copy of the input followed by take.
GetPrompt::Result Codec<GetPrompt::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

GetPrompt::Result Codec<GetPrompt::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    return {
        .description = reader.optional<std::string>("description"),
        .messages = reader.required<std::vector<Prompt::Message>>("messages"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

}  // namespace mcp
