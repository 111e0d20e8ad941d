/*
 * Reads and writes the parameters and results of the tool requests. Each codec builds its object
 * with ObjectBuilder in the header's order and reads it back with ObjectReader. The two result
 * types read through take, which decode reaches by copying the value first. CallTool parameters
 * put _meta ahead of name and arguments when written.
 */
#include "mcp/catalogue/tool_methods.hpp"

namespace mcp {

Value Codec<ListTools::Parameters>::encode(const ListTools::Parameters& parameters) {
    // Parameters without a cursor encode to an empty object, {}.
    return ObjectBuilder().addIfPresent("cursor", parameters.cursor).build();
}

ListTools::Parameters Codec<ListTools::Parameters>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // An empty object and an object without cursor both read as a request for the first page.
    return {.cursor = reader.optional<std::string>("cursor")};
}

Value Codec<ListTools::Result>::encode(const ListTools::Result& result) {
    // tools is written even as an empty list, because decode requires the member.
    return ObjectBuilder()
        .add("tools", result.tools)
        .addIfPresent("nextCursor", result.nextCursor)
        .addIfPresent("_meta", result._meta)
        .build();
}

ListTools::Result Codec<ListTools::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

ListTools::Result Codec<ListTools::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    return {
        .tools = reader.required<std::vector<Tool>>("tools"),
        .nextCursor = reader.optional<std::string>("nextCursor"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

Value Codec<CallTool::Parameters>::encode(const CallTool::Parameters& parameters) {
    return ObjectBuilder()
        .addIfPresent("_meta", parameters._meta)
        .add("name", parameters.name)
        .addIfPresent("arguments", parameters.arguments)
        .build();
}

CallTool::Parameters Codec<CallTool::Parameters>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // A missing name fails the read. Arguments are kept as the object given, and nothing here
    // compares them with the tool's inputSchema.
    return {
        ._meta = reader.optional<Metadata>("_meta"),
        .name = reader.required<std::string>("name"),
        .arguments = reader.optional<ValueObject>("arguments"),
    };
}

Value Codec<CallTool::Result>::encode(const CallTool::Result& result) {
    // content is always written, even as []; isError goes out only when set, so an explicit false
    // stays distinct from an absent one.
    return ObjectBuilder()
        .add("content", result.content)
        .addIfPresent("structuredContent", result.structuredContent)
        .addIfPresent("isError", result.isError)
        .addIfPresent("_meta", result._meta)
        .build();
}

CallTool::Result Codec<CallTool::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

CallTool::Result Codec<CallTool::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    // structuredContent is taken as any JSON value, with no check against the tool's outputSchema.
    return {
        .content = reader.required<std::vector<Tool::Content>>("content"),
        .structuredContent = reader.optional<Value>("structuredContent"),
        .isError = reader.optional<bool>("isError"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

}  // namespace mcp
