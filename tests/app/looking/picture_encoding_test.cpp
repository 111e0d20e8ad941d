/*
 * Tests that pictureSize shrinks a frame so its longest side is at most 1568 pixels, and that
 * encodePicture drives an image codec through an optional scale and then a PNG write, switching to
 * JPEG only when the PNG exceeds a million bytes. The fake codec records each call as a string, so
 * tests check both the result and the order of codec calls. If scaling or the PNG write fails, the
 * result is empty; if the JPEG write fails, the PNG is kept.
 */
#include "app/looking/picture_encoding.hpp"

#include "platform/fake/fake_capture.hpp"
#include "platform/fake/fake_image_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace app {
namespace {

TEST(PictureSize, TheLongestSideIsAtMost1568AndExactly1568WhenScaledDown) {
    struct Case {
        std::string_view name;
        int width, height;
        PixelSize want;
    };
    // A scaled picture covers the whole scaled frame: the short side rounds up to the next
    // whole pixel, never down, so no row or column of the window is lost.
    const Case kCases[] = {
        {"double-density laptop window: an exact fit", 3136, 1960, {1568, 980}},
        {"a third, exactly", 4704, 3000, {1568, 1000}},
        {"1045.33 rounds up", 3000, 2000, {1568, 1046}},
        {"portrait, 1045.33 rounds up", 2000, 3000, {1046, 1568}},
        {"1045.86 rounds up", 3000, 2001, {1568, 1046}},
        {"392.39 rounds up", 4000, 1001, {1568, 393}},
        {"a half rounds up", 3136, 1961, {1568, 981}},
        {"a hair under the frame's own ratio rounds up", 3137, 1960, {1568, 980}},
        {"exactly the limit", 1568, 1000, {1568, 1000}},
        {"small", 640, 400, {640, 400}},
        {"one pixel over", 1569, 1569, {1568, 1568}},
        {"one pixel over on the long side only", 1569, 1568, {1568, 1568}},
        {"a sliver keeps one pixel", 20000, 3, {1568, 1}},
        {"one pixel high and very wide", 100000, 1, {1568, 1}},
        {"one pixel wide and very tall", 1, 100000, {1, 1568}},
        {"two pixels high, just over the limit", 1569, 2, {1568, 2}},
        {"the largest frame", 32767, 32767, {1568, 1568}},
        {"the largest width and a short side", 32767, 32766, {1568, 1568}},
        {"999.98 rounds up to a whole 1000", 32767, 20897, {1568, 1000}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pictureSize(c.width, c.height), c.want);
    }
    // Every size up to a 4K-wide window ends on exactly the limit, and its short side is the
    // scaled side rounded up: at least the exact value, less than one pixel above it.
    for (int width = 1569; width <= 4096; ++width) {
        // Heights 1 and 999 give slivers and uneven fractions, 1567 and 1568 sit at the limit, and
        // width gives a square; every width in the loop is over 1568, so every case must scale
        // down.
        for (const int height : {1, 999, 1567, 1568, width}) {
            const auto size = pictureSize(width, height);
            ASSERT_EQ(size.width, 1568) << width << "x" << height;
            ASSERT_LE(size.height, 1568) << width << "x" << height;
            const long long scaled = 1568LL * height;  // the exact short side is scaled / width
            // Integer cross-multiplication checks the ceiling without floating error. For
            // 3000x2000, scaled is 3136000: 1046 × 3000 = 3138000 is at least that, and 1045 ×
            // 3000 = 3135000 is below it.
            ASSERT_GE(1LL * size.height * width, scaled) << width << "x" << height;
            ASSERT_LT(1LL * (size.height - 1) * width, scaled) << width << "x" << height;
        }
    }
}

TEST(EncodePicture, ScalesLargeFramesThenEncodesAsPNG) {
    platform::FakeImageCodec codec;
    // 3136x1960 is exactly twice 1568x980, so the fake must see one scale to that size and then
    // one PNG of it.
    const auto encoded = encodePicture(codec, platform::solidImage(3136, 1960));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->size, (PixelSize{1568, 980}));
    EXPECT_EQ(encoded->mimeType, "image/png");
    EXPECT_EQ(codec.calls(), (std::vector<std::string>{"scaled 1568x980", "png 1568x980"}));

    // A frame already within the limit goes straight to PNG, with no scale call.
    platform::FakeImageCodec small;
    ASSERT_TRUE(encodePicture(small, platform::solidImage(640, 400)));
    EXPECT_EQ(small.calls(), (std::vector<std::string>{"png 640x400"}));
}

TEST(EncodePicture, SwitchesToJPEGAboveAMillionBytesOfPNG) {
    struct Case {
        std::string_view name;
        std::size_t pngBytes;
        bool jpegFails;
        std::string_view wantType;
        std::size_t wantBytes;
    };
    const Case kCases[] = {
        {"just under", 999'999, false, "image/png", 999'999},
        {"exactly the limit stays PNG", 1'000'000, false, "image/png", 1'000'000},
        {"one byte over becomes JPEG", 1'000'001, false, "image/jpeg", 500},
        {"a JPEG that can't be written keeps the PNG", 1'000'001, true, "image/png", 1'000'001},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::FakeImageCodec codec;
        // The fake returns data of the set sizes, so the byte count alone shows whether the PNG or
        // the JPEG was kept.
        codec.pngBytes = c.pngBytes;
        codec.jpegBytes = 500;
        codec.jpegFails = c.jpegFails;
        const auto encoded = encodePicture(codec, platform::solidImage(800, 500));
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->mimeType, c.wantType);
        EXPECT_EQ(encoded->data.size(), c.wantBytes);
        if (c.wantType == "image/jpeg") {
            // The JPEG is written from the same 800x500 frame, with no second scale, and is the
            // codec's last call.
            EXPECT_EQ(codec.calls().back(), "jpeg 800x500 0.85");
        }
    }
}

TEST(EncodePicture, GivesNothingWhenTheFrameCantBeScaledOrWritten) {
    platform::FakeImageCodec unscalable;
    unscalable.scaleFails = true;
    // Only frames over the limit are scaled, so a scale failure needs a large frame to matter.
    EXPECT_FALSE(encodePicture(unscalable, platform::solidImage(3136, 1960)));

    platform::FakeImageCodec unwritable;
    unwritable.pngFails = true;
    // A small frame skips scaling, so this case fails at the PNG write itself.
    EXPECT_FALSE(encodePicture(unwritable, platform::solidImage(640, 400)));
}

}  // namespace
}  // namespace app
