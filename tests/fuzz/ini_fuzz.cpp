// The settings file's reader on any text: what it writes reads back to the same text, and a
// value set under one of the program's keys reads back exactly, whatever the file held before.

#include "platform/detail/ini.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte says where the file ends and the value to set begins.
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] % (rest.size() + 1);
    const std::string_view file = rest.substr(0, split);
    const std::string_view value = rest.substr(split);

    auto entries = platform::detail::parseIni(file);
    const std::string written = platform::detail::writeIni(entries);
    if (platform::detail::writeIni(platform::detail::parseIni(written)) != written) std::abort();

    constexpr std::string_view kKeys[] = {"token", "port", "host.port"};
    const std::string_view key = kKeys[data[0] % 3];
    const auto before = entries.size();
    entries.set(key, value);
    if (entries.get(key) != value || entries.size() < before) std::abort();
    const auto reread = platform::detail::parseIni(platform::detail::writeIni(entries));
    if (reread.get(key) != value || reread.size() != entries.size()) std::abort();
    return 0;
}
