#include "app/looking/window_share.hpp"

#include "tests/app/looking/window_share_x11.hpp"

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>

// The picker closes over the window the user chose, and the share starts as it closes. Where the
// picker stood, a window without a background (as most toolkits make them) shows the picker's
// remnants until its program has drawn there again, however long that takes; the picture holds
// what the program drew there, or there is none.
namespace app::test {
namespace {

using namespace std::chrono_literals;
using test_support::TestWindow;

constexpr std::uint32_t kOwn = 0x2E8B57;
constexpr std::uint32_t kVideo = 0xE0C040;
constexpr int kLooks = 10;
// kShareDelays: how long after the choice each look's share begins, in turn: the picker's
// closing and the capture's start race, and no way the race goes may matter.
constexpr std::chrono::milliseconds kShareDelays[] = {0ms, 25ms, 50ms, 75ms};

class WindowShareX11PickerTest : public WindowShareX11Test {
protected:
    // Look: what a look at the chosen window gave: a picture, or the error the agent hears.
    struct Look {
        QImage picture;
        std::string error;
        // pickerArea: where the picker stood, in the window's coordinates.
        QRect pickerArea;
    };

    // look: chooses the window through the picker by typing its title and Return, shares it for
    // one picture `delay` after the choice, and takes that picture, up to `attempts` times while
    // the window isn't on screen yet (the agent looks again); the share ends then.
    Look look(const TestWindow& window, const std::string& title, const QRect& bounds,
              std::chrono::milliseconds delay, int attempts) {
        Look result;
        const auto picked = pickByTyping(title, &result.pickerArea);
        if (!picked) {
            ADD_FAILURE() << "no window chosen";
            return result;
        }
        EXPECT_EQ(picked->includedWindows.front().id, window.id());
        EXPECT_TRUE(result.pickerArea.intersects(bounds)) << "the picker should stand over the window";
        result.pickerArea.translate(-bounds.topLeft());
        if (delay > 0ms) pump(delay);
        auto shared = run(share->share(*picked, platform::ShareGrant::once, "Claude"));
        EXPECT_TRUE(pumpUntil([&] { return shared->done; }));
        if (!shared->done || shared->error) {
            ADD_FAILURE() << "not shared: " << shared->errorText();
            return result;
        }
        for (int attempt = 0; attempt < attempts && result.picture.isNull(); ++attempt) {
            auto taken = run(share->picture());
            EXPECT_TRUE(pumpUntil([&] { return taken->done; }));
            if (taken->done && !taken->error) {
                result.picture = QImage::fromData(taken->value->data.data(),
                                                  static_cast<int>(taken->value->data.size()), "PNG");
            } else {
                result.error = taken->errorText();
                if (result.error != WindowShare::kNotOnScreenText) break;
            }
        }
        share->stop();
        return result;
    }

    // expectOnly: every pixel of the picture is one of the colours; if not, the picture is saved
    // as <name>.png and the failure says how many of the others lie where the picker stood and
    // how many are black.
    void expectOnly(const Look& look, std::initializer_list<std::uint32_t> colours, const std::string& name) {
        std::size_t others = 0, underPicker = 0, black = 0;
        for (int y = 0; y < look.picture.height(); ++y) {
            for (int x = 0; x < look.picture.width(); ++x) {
                const auto rgb = look.picture.pixel(x, y) & 0xFFFFFF;
                if (std::find(colours.begin(), colours.end(), rgb) != colours.end()) continue;
                ++others;
                if (look.pickerArea.contains(x, y)) ++underPicker;
                if (rgb == 0) ++black;
            }
        }
        if (others == 0) return;
        look.picture.save(QString::fromStdString(session().artifactsDir + "/" + name + ".png"));
        ADD_FAILURE() << others << " of " << look.picture.width() * look.picture.height()
                      << " pixels of the picture aren't the window's own: " << underPicker
                      << " where the picker stood, " << black << " black";
    }
};

// The window answers an Expose late, as a busy program does: a strip across its top at once,
// then, 300 ms later, the rest, where the picker stood. It is pictured with its own drawing
// there; on a machine too busy for it to draw within the first picture's wait, at the agent's
// second look.
TEST_F(WindowShareX11PickerTest, AWindowThatDrawsWhereThePickerStoodLateIsPicturedWithItsOwnDrawingThere) {
    const QRect bounds(20, 20, 1500, 900);
    for (int index = 0; index < kLooks; ++index) {
        const auto delay = kShareDelays[index % std::size(kShareDelays)];
        SCOPED_TRACE("look " + std::to_string(index + 1) + ", shared " + std::to_string(delay.count()) +
                     " ms after the choice");
        const std::string title = "Slow Under The Picker " + std::to_string(index + 1);
        const TestWindow window(session(), {.title = title, .bounds = {20, 20, 1500, 900}, .color = kOwn,
                                            .undecorated = true, .backgroundNone = true,
                                            .paintDelayMs = std::pair{100, 150}, .answerInTwoMs = 300,
                                            .firstStrip = 30});
        const auto seen = look(window, title, bounds, delay, 2);
        if (seen.picture.isNull()) {
            ADD_FAILURE() << "no picture of a window that draws all of itself within half a second, twice: "
                          << seen.error;
            continue;
        }
        ASSERT_EQ(seen.picture.size(), bounds.size());
        expectOnly(seen, {kOwn}, "picture-slow-under-the-picker");
    }
}

// The window's own program hangs once it has drawn itself; a second connection goes on drawing an
// animation in a subwindow (black until drawn) in its middle, as players and embedded programs
// do. Nothing redraws the rest of where the picker stood, so there may be no picture; a picture
// holds neither the picker's pixels nor the subwindow's black.
TEST_F(WindowShareX11PickerTest, AHungWindowWithAnAnimationIsNeverPicturedWithThePickerOrBlackWhereItStood) {
    const QRect bounds(20, 20, 1100, 700);
    for (int index = 0; index < static_cast<int>(std::size(kShareDelays)) + 1; ++index) {
        const auto delay = kShareDelays[index % std::size(kShareDelays)];
        SCOPED_TRACE("look " + std::to_string(index + 1) + ", shared " + std::to_string(delay.count()) +
                     " ms after the choice");
        const std::string title = "Hung Under The Picker " + std::to_string(index + 1);
        const TestWindow window(session(), {.title = title, .bounds = {20, 20, 1100, 700}, .color = kOwn,
                                            .undecorated = true, .backgroundNone = true,
                                            .hangsAfterFirstPaint = true, .otherConnectionSubwindow = kVideo,
                                            .otherConnectionEveryMs = 100});
        const auto seen = look(window, title, bounds, delay, 1);
        if (seen.picture.isNull()) {
            EXPECT_EQ(seen.error, WindowShare::kNotOnScreenText);
            continue;
        }
        ASSERT_EQ(seen.picture.size(), bounds.size());
        expectOnly(seen, {kOwn, kVideo}, "picture-hung-under-the-picker");
    }
}

}  // namespace
}  // namespace app::test
