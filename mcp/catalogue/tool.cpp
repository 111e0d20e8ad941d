/*
 * Writes tools and their annotations as JSON and reads them back. encode leaves out annotations
 * that isEmpty reports as empty, and take turns a missing member back into empty annotations. A
 * tool without hints therefore reads back equal to the one written. decode copies its input and
 * delegates to take.
 */
#include "mcp/catalogue/tool.hpp"

namespace mcp {

Value Codec<Tool::Annotations>::encode(const Tool::Annotations& annotations) {
    // Each hint is written only when set, so an explicit false is written as false while an unset
    // hint is left out.
    return ObjectBuilder()
        .addIfPresent("title", annotations.title)
        .addIfPresent("destructiveHint", annotations.destructiveHint)
        .addIfPresent("idempotentHint", annotations.idempotentHint)
        .addIfPresent("openWorldHint", annotations.openWorldHint)
        .addIfPresent("readOnlyHint", annotations.readOnlyHint)
        .build();
}

Tool::Annotations Codec<Tool::Annotations>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // Missing members stay unset; reading never turns an absent hint into false.
    return {
        .title = reader.optional<std::string>("title"),
        .destructiveHint = reader.optional<bool>("destructiveHint"),
        .idempotentHint = reader.optional<bool>("idempotentHint"),
        .openWorldHint = reader.optional<bool>("openWorldHint"),
        .readOnlyHint = reader.optional<bool>("readOnlyHint"),
    };
}

Value Codec<Tool>::encode(const Tool& tool) {
    ObjectBuilder builder;
    builder.add("name", tool.name);
    builder.addIfPresent("title", tool.title);
    // The one optional member written as null rather than left out.
    builder.add("description", tool.description ? Value(*tool.description) : Value());
    builder.add("inputSchema", tool.inputSchema);
    builder.addIfPresent("outputSchema", tool.outputSchema);
    // Writing {} here would change nothing on reading, since missing annotations read back as
    // empty ones; leaving them out keeps the output shorter.
    if (!tool.annotations.isEmpty()) builder.add("annotations", tool.annotations);
    builder.addIfPresent("icons", tool.icons);
    builder.addIfPresent("_meta", tool._meta);
    return std::move(builder).build();
}

Tool Codec<Tool>::decode(const Value& value, const CodingPath& path) { return take(Value(value), path); }

Tool Codec<Tool>::take(Value&& value, const CodingPath& path) {
    const ObjectReader reader(std::move(value), path);
    // Read in the order the members are written, so that of several faults the first is told.
    Tool tool;
    tool.name = reader.required<std::string>("name");
    tool.title = reader.optional<std::string>("title");
    // The null that encode writes for an absent description reads back as absent.
    tool.description = reader.optional<std::string>("description");
    // The schema is taken as a raw Value, so its shape is not checked; only its presence is
    // required.
    tool.inputSchema = reader.required<Value>("inputSchema");
    tool.outputSchema = reader.optional<Value>("outputSchema");
    // value_or keeps the member non-optional: a tool read without annotations holds empty ones,
    // matching what encode skips.
    tool.annotations = reader.optional<Tool::Annotations>("annotations").value_or(Tool::Annotations{});
    tool.icons = reader.optional<std::vector<Icon>>("icons");
    tool._meta = reader.optional<Metadata>("_meta");
    return tool;
}

}  // namespace mcp
