/*
 * Turns the resource requests' parameters and results into JSON and back, with one Codec
 * specialization per type. Writing goes through ObjectBuilder in the member order the header
 * shows. Required lists are always added, and optional members only when set. Each result type has
 * a take that reads from a value it may move from. Its decode copies the given value and hands the
 * copy to take, so both paths read the members in exactly the same way.
 */
#include "mcp/catalogue/resource_methods.hpp"

namespace mcp {

Value Codec<ResourceURIParameters>::encode(const ResourceURIParameters& parameters) {
    // The URI is always written, even when it is an empty string.
    return ObjectBuilder().add("uri", parameters.uri).build();
}

ResourceURIParameters Codec<ResourceURIParameters>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // A missing uri fails the read; the text is kept as given, and nothing checks that it is a
    // URI.
    return {.uri = reader.required<std::string>("uri")};
}

Value Codec<ListResources::Result>::encode(const ListResources::Result& result) {
    // The resources list is written even when empty, because decode requires the member and would
    // reject an object without it.
    return ObjectBuilder()
        .add("resources", result.resources)
        .addIfPresent("nextCursor", result.nextCursor)
        .addIfPresent("_meta", result._meta)
        .build();
}

// Copying first lets take move from the copy while the caller's value stays untouched.
ListResources::Result Codec<ListResources::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

ListResources::Result Codec<ListResources::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    return {
        .resources = reader.required<std::vector<Resource>>("resources"),
        .nextCursor = reader.optional<std::string>("nextCursor"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

Value Codec<ReadResource::Result>::encode(const ReadResource::Result& result) {
    return ObjectBuilder().add("contents", result.contents).addIfPresent("_meta", result._meta).build();
}

ReadResource::Result Codec<ReadResource::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

ReadResource::Result Codec<ReadResource::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    return {
        .contents = reader.required<std::vector<Resource::Content>>("contents"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

Value Codec<ListResourceTemplates::Result>::encode(const ListResourceTemplates::Result& result) {
    return ObjectBuilder()
        .add("resourceTemplates", result.templates)
        .addIfPresent("nextCursor", result.nextCursor)
        .addIfPresent("_meta", result._meta)
        .build();
}

ListResourceTemplates::Result Codec<ListResourceTemplates::Result>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

ListResourceTemplates::Result Codec<ListResourceTemplates::Result>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    // The C++ member is templates, but the key must be the one encode writes, so a written result
    // reads back equal.
    return {
        .templates = reader.required<std::vector<Resource::Template>>("resourceTemplates"),
        .nextCursor = reader.optional<std::string>("nextCursor"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

}  // namespace mcp
