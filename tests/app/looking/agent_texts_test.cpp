#include "app/looking/looking.hpp"

#include "app/looking/picture_encoding.hpp"

#include "platform/fake/fake_capture.hpp"
#include "platform/fake/fake_image_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace app {
namespace {

// What an agent reads when it looks or points, word for word: the refusals of the look, the
// share, the picture and the point, the point's note, and the pictures' types. The flows' own
// tests check which situation gives which text; this table holds the words themselves, written
// out once, so that a changed word fails here and not in an agent's session. A text with
// numbers or names in it is shown filled in for one case.
TEST(AgentTexts, ReadWordForWord) {
    platform::FakeImageCodec pngCodec;
    platform::FakeImageCodec jpegCodec;
    jpegCodec.pngBytes = 1'000'001;
    const auto png = encodePicture(pngCodec, platform::solidImage(800, 500));
    const auto jpeg = encodePicture(jpegCodec, platform::solidImage(800, 500));
    ASSERT_TRUE(png && jpeg);

    const WindowShare::Window titled{0x1c00007, 4242, "Evince", "Quarterly report.pdf"};
    const WindowShare::Window untitled{0x1c00009, 4243, "XTerm", ""};

    const struct {
        std::string_view situation;
        std::string code;
        std::string_view text;
    } kTexts[] = {
        // look: the request and the picker
        {"look: a request is already open", std::string(Looking::kAlreadyOpenText),
         "Another Vantor MCP request is already open. Wait for the user to answer it."},
        {"look: Not Now, the panel closed, or the picker cancelled", std::string(Looking::kDeclinedText),
         "The user chose not to show a window. Don't ask again unless they tell you to."},
        {"look: the panel or the picker timed out", std::string(Looking::kTimedOutText),
         "Nobody answered within five minutes, so the window closed. This isn't a refusal: the user may be away "
         "from their computer. Tell them the request is waiting and ask again when they're back."},
        {"look: the picker failed to start", std::string(Looking::kPickerFailedText),
         "The system couldn't show its window picker. Try once more; if it fails again, tell the user to quit "
         "Vantor MCP and open it again."},

        // share: starting the capture of the picked window
        {"share: the pick holds no window", std::string(WindowShare::kSingleWindowsText),
         "Vantor MCP shows single windows; choose a window in the picker."},
        {"share or picture: the window isn't on screen", std::string(WindowShare::kNotOnScreenText),
         "The window isn't on screen: it's closed, minimized or on another desktop. Ask the user to bring it "
         "back, then call look again."},

        // picture
        {"picture: no window is shared", std::string(WindowShare::kNoWindowSharedText), "No window is shared."},
        {"picture: the share ended during the search", std::string(WindowShare::kNoLongerSharedText),
         "The window is no longer shared."},
        {"picture: it can't be made", std::string(WindowShare::kPictureFailedText),
         "The picture of the window couldn't be made."},
        {"picture: PNG", png->mimeType, "image/png"},
        {"picture: a PNG above a million bytes goes as JPEG", jpeg->mimeType, "image/jpeg"},

        // point
        {"point: no picture, or one 600 s old", std::string(kNoPictureText),
         "There's no picture to point at. Call look first."},
        {"point: no spots", std::string(kNoSpotsText), "Missing x and y"},
        {"point: a spot right of the picture", outsideText({1569, 0}, {1568, 980}),
         "The spot 1569, 0 is outside the picture, which is 1568 × 980 pixels. x and y count from its top left "
         "corner."},
        {"point: a spot below the picture, fractions cut", outsideText({12.9, 500.7}, {800, 500}),
         "The spot 12, 500 is outside the picture, which is 800 × 500 pixels. x and y count from its top left "
         "corner."},
        {"point: the window isn't on screen", std::string(kPointOffScreenText),
         "The window isn't on screen: it's closed, minimized or on another desktop. Ask the user to bring it "
         "back, then call point again."},
        {"point: the first spot is covered", coveredNote(titled),
         "Another window seems to lie over that spot, so the ring may be on the wrong window. If the user doesn't "
         "see it where you mean, ask them to click the window \"Quarterly report.pdf\" to bring it to the front, "
         "then point again."},
        {"point: the first spot of an untitled window is covered", coveredNote(untitled),
         "Another window seems to lie over that spot, so the ring may be on the wrong window. If the user doesn't "
         "see it where you mean, ask them to click the window \"XTerm\" to bring it to the front, then point "
         "again."},
    };
    for (const auto& t : kTexts) {
        EXPECT_EQ(t.code, t.text) << t.situation;
    }
}

}  // namespace
}  // namespace app
