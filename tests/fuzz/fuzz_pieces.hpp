#pragma once

// What the stream fuzz targets share: the input cut into the pieces that reads would deliver.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

// `bytes` cut into pieces of 1 to 64 bytes whose lengths follow from `seed`: seed 0 gives one
// byte at a time, any other seed a sequence of its own, so that the fuzzer steers the splits.
inline std::vector<std::string_view> piecesOf(std::string_view bytes, std::uint8_t seed) {
    std::vector<std::string_view> pieces;
    std::uint32_t state = seed;
    while (!bytes.empty()) {
        std::size_t length = 1;
        if (seed != 0) {
            state = state * 1664525u + 1013904223u;
            length = 1 + (state >> 24) % 64;
        }
        length = length < bytes.size() ? length : bytes.size();
        pieces.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return pieces;
}

}  // namespace fuzz
