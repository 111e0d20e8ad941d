// Data URLs on any text: what the reader tells of a text before reading it holds for what it
// reads, the bytes read are written and read again unchanged, and a value read from a data URL
// gives its text back.

#include "mcp/json/data_url.hpp"
#include "mcp/json/json.hpp"
#include "mcp/json/value.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the text is a read past its buffer.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool matches = mcp::isDataURL(text);
    const auto extent = mcp::dataURLExtent(text);
    const auto content = mcp::parseDataURL(text);
    if (extent.has_value() != matches) std::abort();
    if (content && !matches) std::abort();
    if (!content) return 0;
    if (content->mimeType.size() != extent->mimeTypeSize || content->data.size() > extent->dataSize) std::abort();

    // Written as base64, the bytes read back as they were.
    const auto again = mcp::parseDataURL(mcp::dataURLEncoded(content->data, content->mimeType));
    if (!again || again->data != content->data || again->mimeType != content->mimeType) std::abort();

    // Read as a value, the text stays the text; the value's JSON reads back to the same value.
    const auto value = mcp::Value::Data::fromDataURL(text);
    if (!value || value->bytes() != content->data) std::abort();
    const mcp::Value read(*value);
    if (read.stringValue() == nullptr || *read.stringValue() != text) std::abort();
    if (mcp::writeJSON(read) != mcp::writeJSON(mcp::Value(text))) std::abort();
    return 0;
}
