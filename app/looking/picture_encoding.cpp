/*
 * Prepares a captured frame for sending. pictureSize picks a size whose longest side is at most
 * 1568. encodePicture scales the frame to that size through the codec only when it differs, then
 * writes PNG. It switches to JPEG only when the PNG is too large and the JPEG succeeds.
 */
#include "app/looking/picture_encoding.hpp"

#include <algorithm>
#include <utility>

namespace app {

PixelSize pictureSize(int width, int height) {
    const int longest = std::max(width, height);
    if (longest <= kPictureLongestSide) return {width, height};
    const auto fit = [longest](int side) {
        // Ceiling division in 64 bits, so side × 1568 can't overflow an int. For 3000 × 2000:
        // 3,136,000 plus 2999, divided by 3000, gives 1046.
        const auto scaled = (1LL * side * kPictureLongestSide + longest - 1) / longest;
        // A side of 0 or less would come out 0 or less; it becomes 1.
        return std::max(1, static_cast<int>(scaled));
    };
    // A square frame takes the first branch; both sides become 1568.
    return width >= height ? PixelSize{kPictureLongestSide, fit(height)}
                           : PixelSize{fit(width), kPictureLongestSide};
}

std::optional<EncodedPicture> encodePicture(platform::ImageCodec& codec, const platform::FrameImage& frame) {
    const auto size = pictureSize(frame.width, frame.height);
    std::optional<platform::FrameImage> scaled;
    if (size != PixelSize{frame.width, frame.height}) {
        scaled = codec.scaled(frame, size.width, size.height);
        if (!scaled) return std::nullopt;
    }
    const auto& image = scaled ? *scaled : frame;
    auto png = codec.png(image);
    if (!png) return std::nullopt;
    // A failed JPEG falls through to the PNG, even when the PNG is over the limit.
    if (png->size() > kLargestPNGBytes) {
        if (auto jpeg = codec.jpeg(image, kJPEGQuality)) {
            return EncodedPicture{std::move(*jpeg), "image/jpeg", size};
        }
    }
    return EncodedPicture{std::move(*png), "image/png", size};
}

}  // namespace app
