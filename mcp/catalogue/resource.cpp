/*
 * Reads and writes resources, resource templates, their contents and annotations as JSON values,
 * and builds contents from text or from raw bytes. Audiences map to and from their names through
 * kAudiences and rawValue. Resource and Template each have one reader function, used both by
 * decode, which reads a borrowed value, and by take, which reads a moved one. Content is written
 * with "text" and "blob" both present when both are set; fromText and binary each fill only one of
 * them.
 */
#include "mcp/catalogue/resource.hpp"

#include "mcp/detail/base64.hpp"

#include <array>
#include <utility>

namespace mcp {

namespace {

using Audience = Resource::Annotations::Audience;

// These are the audiences the reader accepts. A new enumerator must be added here and to
// rawValue's switch, or it can be written but never read back.
constexpr std::array kAudiences{Audience::user, Audience::assistant};

}  // namespace

// The final return is reached only by a value outside the enum, such as one cast from an integer,
// and writes it as "user".
std::string_view rawValue(Audience audience) noexcept {
    switch (audience) {
        case Audience::user: return "user";
        case Audience::assistant: return "assistant";
    }
    return "user";
}

// The search is linear and the match exact and case-sensitive: "assistant" matches, while
// "Assistant" gives nullopt.
std::optional<Audience> audienceFromRawValue(std::string_view text) noexcept {
    for (const Audience audience : kAudiences) {
        if (text == rawValue(audience)) return audience;
    }
    return std::nullopt;
}

Resource::Content Resource::Content::fromText(std::string text, std::string uri, std::optional<std::string> mimeType,
                                          std::optional<Metadata> meta) {
    // blob is left absent, so the encoded content has "text" and no "blob".
    return {.uri = std::move(uri), .mimeType = std::move(mimeType), .text = std::move(text), ._meta = std::move(meta)};
}

Resource::Content Resource::Content::binary(std::string_view bytes, std::string uri,
                                            std::optional<std::string> mimeType, std::optional<Metadata> meta) {
    // appendBase64 appends, so blob starts empty to hold only the encoding of bytes. Standard
    // Base64 turns every three input bytes into four characters, so a three-byte input gives a
    // four-character blob; text stays absent.
    std::string blob;
    detail::appendBase64(blob, bytes);
    return {.uri = std::move(uri), .mimeType = std::move(mimeType), .blob = std::move(blob), ._meta = std::move(meta)};
}

Value Codec<Audience>::encode(Audience audience) {
    return rawValue(audience);
}

Audience Codec<Audience>::decode(const Value& value, const CodingPath& path) {
    // A non-string fails in the string codec; an unknown name fails as dataCorrupted, with the
    // name quoted.
    const std::string name = Codec<std::string>::decode(value, path);
    if (const auto audience = audienceFromRawValue(name)) return *audience;
    throw DecodingError::dataCorrupted(path, "Unknown audience \"" + name + "\": expected \"user\" or \"assistant\"");
}

Value Codec<Resource::Content>::encode(const Resource::Content& content) {
    return ObjectBuilder()
        .add("uri", content.uri)
        .addIfPresent("mimeType", content.mimeType)
        .addIfPresent("text", content.text)
        .addIfPresent("blob", content.blob)
        .addIfPresent("_meta", content._meta)
        .build();
}

// decode accepts any mix of "text" and "blob", including neither or both, and does not check blob
// as Base64.
Resource::Content Codec<Resource::Content>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    return {
        .uri = reader.required<std::string>("uri"),
        .mimeType = reader.optional<std::string>("mimeType"),
        .text = reader.optional<std::string>("text"),
        .blob = reader.optional<std::string>("blob"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

Value Codec<Resource::Annotations>::encode(const Resource::Annotations& annotations) {
    // An Annotations with every member absent encodes as an empty object {}.
    return ObjectBuilder()
        .addIfPresent("audience", annotations.audience)
        .addIfPresent("priority", annotations.priority)
        .addIfPresent("lastModified", annotations.lastModified)
        .build();
}

Resource::Annotations Codec<Resource::Annotations>::decode(const Value& value, const CodingPath& path) {
    const ObjectReader reader(value, path);
    // Each audience entry goes through Codec<Audience>, so one unknown name in the list makes the
    // whole annotations object fail to read. priority is read as any double, with no range check.
    return {
        .audience = reader.optional<std::vector<Audience>>("audience"),
        .priority = reader.optional<double>("priority"),
        .lastModified = reader.optional<std::string>("lastModified"),
    };
}

// Here name precedes uri, while Template writes uriTemplate before name.
Value Codec<Resource>::encode(const Resource& resource) {
    return ObjectBuilder()
        .add("name", resource.name)
        .add("uri", resource.uri)
        .addIfPresent("title", resource.title)
        .addIfPresent("description", resource.description)
        .addIfPresent("mimeType", resource.mimeType)
        .addIfPresent("size", resource.size)
        .addIfPresent("annotations", resource.annotations)
        .addIfPresent("icons", resource.icons)
        .addIfPresent("_meta", resource._meta)
        .build();
}

namespace {

// The fields are assigned one statement at a time, in order, so of the required members a missing
// "name" is reported before a missing "uri". size is read as a signed 64-bit integer.
Resource readResource(const ObjectReader& reader) {
    Resource resource;
    resource.name = reader.required<std::string>("name");
    resource.uri = reader.required<std::string>("uri");
    resource.title = reader.optional<std::string>("title");
    resource.description = reader.optional<std::string>("description");
    resource.mimeType = reader.optional<std::string>("mimeType");
    resource.size = reader.optional<std::int64_t>("size");
    resource.annotations = reader.optional<Resource::Annotations>("annotations");
    resource.icons = reader.optional<std::vector<Icon>>("icons");
    resource._meta = reader.optional<Metadata>("_meta");
    return resource;
}

// A template has no size member; apart from that it mirrors readResource, with uriTemplate in
// place of uri.
Resource::Template readTemplate(const ObjectReader& reader) {
    return {
        .uriTemplate = reader.required<std::string>("uriTemplate"),
        .name = reader.required<std::string>("name"),
        .title = reader.optional<std::string>("title"),
        .description = reader.optional<std::string>("description"),
        .mimeType = reader.optional<std::string>("mimeType"),
        .annotations = reader.optional<Resource::Annotations>("annotations"),
        .icons = reader.optional<std::vector<Icon>>("icons"),
        ._meta = reader.optional<Metadata>("_meta"),
    };
}

}  // namespace

Resource Codec<Resource>::decode(const Value& value, const CodingPath& path) {
    return readResource(ObjectReader(value, path));
}

Resource Codec<Resource>::take(Value&& value, const CodingPath& path) {
    // Moving the value lets the reader hand over large members such as icons and _meta instead of
    // copying them.
    return readResource(ObjectReader(std::move(value), path));
}

Value Codec<Resource::Template>::encode(const Resource::Template& resourceTemplate) {
    return ObjectBuilder()
        .add("uriTemplate", resourceTemplate.uriTemplate)
        .add("name", resourceTemplate.name)
        .addIfPresent("title", resourceTemplate.title)
        .addIfPresent("description", resourceTemplate.description)
        .addIfPresent("mimeType", resourceTemplate.mimeType)
        .addIfPresent("annotations", resourceTemplate.annotations)
        .addIfPresent("icons", resourceTemplate.icons)
        .addIfPresent("_meta", resourceTemplate._meta)
        .build();
}

Resource::Template Codec<Resource::Template>::decode(const Value& value, const CodingPath& path) {
    return readTemplate(ObjectReader(value, path));
}

Resource::Template Codec<Resource::Template>::take(Value&& value, const CodingPath& path) {
    // This is the moving counterpart of decode above, through the same readTemplate.
    return readTemplate(ObjectReader(std::move(value), path));
}

}  // namespace mcp
