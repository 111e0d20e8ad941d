#include "app/looking/window_share.hpp"

#include "tests/app/looking/window_share_x11.hpp"
#include "tests/support/x11/running_compositor.hpp"

#include "platform/qt/detail/window_picker_dialog.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using platform::detail::WindowPickerDialog;
using test_support::TestWindow;
using Outcome = WindowShare::Pick::Outcome;

constexpr std::uint32_t kWindowColour = 0x3366CC;

// The dialog offers close alone and plain buttons; it lists the windows of other programs.
TEST_F(WindowShareX11Test, TheDialogListsOtherProgramsWindowsButNoneOfOursAndEscapeCancels) {
    const TestWindow target(session(), {.title = "Picker Target 7", .bounds = {200, 150, 400, 300}});
    QWidget own;
    own.setWindowTitle("Vantor MCP Own Window");
    own.resize(300, 200);
    own.show();
    ASSERT_TRUE(pumpUntil([&] { return !windowsTitled("Vantor MCP Own Window").empty(); }));

    auto pick = run(share->pick());
    focusDialog();
    session().expectOnlyClose(static_cast<std::uint32_t>(dialog()->winId()), "the picker");
    for (const auto* button : dialog()->findChildren<QPushButton*>()) {
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString() << " has an icon its neighbour lacks";
    }
    const auto rows = dialog()->shownRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), QString("VantorTestWindow: Picker Target 7")), rows.end());
    for (const auto& row : rows) {
        EXPECT_FALSE(row.contains("Vantor MCP Own Window")) << row.toStdString();
        EXPECT_FALSE(row.contains(WindowPickerDialog::kTitle)) << row.toStdString();
    }
    session().saveScreen("window-picker");

    session().runChecked({"xdotool", "key", "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return pick->done; }));
    EXPECT_EQ(pick->value->outcome, Outcome::cancelled);
    EXPECT_FALSE(dialog());

    // The window manager's close button asks the same way.
    auto closed = run(share->pick());
    focusDialog();
    askToClose(static_cast<xcb_window_t>(dialog()->winId()));
    ASSERT_TRUE(pumpUntil([&] { return closed->done; }));
    EXPECT_EQ(closed->value->outcome, Outcome::cancelled);
    EXPECT_FALSE(dialog());
}

// A minimized window is open but not offered: the dialog says so in place of an empty list
// (what it says for a filter that matches nothing is the picker's own test).
TEST_F(WindowShareX11Test, AnEmptyListSaysWhyWhenTheOnlyOtherWindowIsMinimized) {
    const TestWindow minimized(session(), {.title = "Picker Minimized 3", .bounds = {200, 150, 400, 300}});
    session().runChecked({"xdotool", "windowminimize", "--sync", minimized.idText()});
    ASSERT_TRUE(test_support::eventually([&] { return !platform::windowBounds(*windowList, minimized.id(), true); }))
        << "minimized: no longer on screen";

    auto pick = run(share->pick());
    focusDialog();
    const auto rows = dialog()->shownRows();
    for (const auto& row : rows) EXPECT_FALSE(row.contains("Picker Minimized 3")) << row.toStdString();
    if (rows.empty()) {
        EXPECT_EQ(dialog()->emptyText().toStdString(), WindowPickerDialog::kNoWindows);
        session().saveScreen("window-picker-only-minimized");
    } else {
        ADD_FAILURE() << "another window of the session is on screen: " << rows.front().toStdString();
    }

    session().runChecked({"xdotool", "key", "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return pick->done; }));
    EXPECT_EQ(pick->value->outcome, Outcome::cancelled);
}

TEST_F(WindowShareX11Test, TypingPartOfTheTitleAndReturnPicksThatWindow) {
    const TestWindow target(session(), {.title = "Picker Target 9", .bounds = {200, 150, 400, 300}});
    // Made last, so it is stacked on top and listed first.
    const TestWindow other(session(), {.title = "Picker Other", .bounds = {700, 150, 300, 200}});

    const auto picked = pickByTyping("target 9");
    ASSERT_TRUE(picked);
    ASSERT_EQ(picked->includedWindows.size(), 1u);
    const auto& window = picked->includedWindows.front();
    EXPECT_EQ(window.id, target.id());
    EXPECT_EQ(window.pid, target.pid());
    EXPECT_EQ(window.appName, "VantorTestWindow");
    EXPECT_EQ(window.title, "Picker Target 9");
    EXPECT_EQ(picked->contentRect, platform::windowBounds(*windowList, target.id(), true));
    EXPECT_EQ(picked->pointPixelScale, 1);
    EXPECT_TRUE(dialog()) << "the chosen picker stays until the capture has started";
    share->deactivatePicker();
    EXPECT_TRUE(pumpUntil([&] { return dialog() == nullptr; }));
}

TEST_F(WindowShareX11Test, PicturesFollowTheWindowAndItsEndEndsTheShare) {
    TestWindow target(session(), {.title = "Picker Target 11", .bounds = {200, 150, 400, 300}, .color = kWindowColour});
    const auto picked = pickByTyping("Target 11");
    ASSERT_TRUE(picked);
    auto shared = run(share->share(*picked, platform::ShareGrant::fiveMinutes, "Claude"));
    ASSERT_TRUE(pumpUntil([&] { return shared->done; }));
    ASSERT_FALSE(shared->error) << shared->errorText();

    const auto first = picture();
    ASSERT_EQ(first.size(), QSize(400, 300));
    for (const auto& at : {QPoint(0, 0), QPoint(200, 150), QPoint(399, 299)}) {
        EXPECT_EQ(first.pixel(at) & 0xFFFFFF, kWindowColour) << at.x() << "," << at.y();
    }

    session().runChecked({"xdotool", "windowsize", target.idText(), "500", "350"});
    ASSERT_TRUE(pumpUntil([&] {
        const auto bounds = platform::windowBounds(*windowList, target.id(), false);
        return bounds && bounds->width == 500 && bounds->height == 350;
    }));
    const auto resized = picture();
    EXPECT_EQ(resized.size(), QSize(500, 350));
    EXPECT_EQ(resized.pixel(450, 320) & 0xFFFFFF, kWindowColour);

    target.kill();
    EXPECT_TRUE(pumpUntil([&] { return !share->sharing().get(); })) << "the share ends with its window";
    EXPECT_FALSE(share->stoppedByUser());
}

// The picker closes over the window the user chose. A window without a background (as most
// toolkits make them) that paints itself a little late keeps the picker's pixels, and where
// another window covers part of it that window's, until it has painted; the first picture waits
// for that. One that never paints gives the agent an error, not what was on the screen.
TEST_F(WindowShareX11Test, TheFirstPictureHoldsOnlyTheChosenWindowsOwnPixels) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    const TestWindow target(session(), {.title = "Late Painter 5", .bounds = {20, 20, 1500, 900},
                                        .color = kOwn, .undecorated = true, .backgroundNone = true,
                                        .paintDelayMs = std::pair{10, 60}});
    const TestWindow cover(session(), {.title = "Cover 5", .bounds = {1150, 600, 400, 350},
                                       .color = 0xCC3333, .undecorated = true});
    ASSERT_TRUE(test_support::eventually(
        [&] { return platform::isCoveredAt(*windowList, target.id(), getpid(), {1300, 800}); }));

    QRect pickerArea;
    const auto picked = pickByTyping("Late Painter 5", &pickerArea);
    ASSERT_TRUE(picked);
    EXPECT_TRUE(pickerArea.intersects(QRect(20, 20, 1500, 900))) << "the picker should stand over the window";
    auto shared = run(share->share(*picked, platform::ShareGrant::once, "Claude"));
    ASSERT_TRUE(pumpUntil([&] { return shared->done; }));
    ASSERT_FALSE(shared->error) << shared->errorText();

    const auto first = picture();
    ASSERT_EQ(first.size(), QSize(1500, 900));
    std::size_t others = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            if ((first.pixel(x, y) & 0xFFFFFF) != kOwn) ++others;
        }
    }
    if (others != 0) first.save(QString::fromStdString(session().artifactsDir + "/first-picture-late-painter.png"));
    EXPECT_EQ(others, 0u) << "pixels of the picker or the covering window in the first picture";
}

TEST_F(WindowShareX11Test, AWindowThatNeverPaintsGivesAnErrorAndNoPicture) {
    const TestWindow target(session(), {.title = "Never Painted 6", .bounds = {100, 100, 900, 600},
                                        .undecorated = true, .backgroundNone = true, .paints = false});
    const auto picked = pickByTyping("Never Painted 6");
    ASSERT_TRUE(picked);
    auto shared = run(share->share(*picked, platform::ShareGrant::once, "Claude"));
    ASSERT_TRUE(pumpUntil([&] { return shared->done; }));
    ASSERT_FALSE(shared->error) << shared->errorText();

    auto taken = run(share->picture());
    ASSERT_TRUE(pumpUntil([&] { return taken->done; }));
    EXPECT_EQ(taken->errorText(), WindowShare::kNotOnScreenText);
}

// Under a compositing manager the first picture is what the window drew, taken at once: neither
// the transparent black a window of 32 bits starts as, nor the background the server paints for
// one that has a background of its own, though both draw a while after each Expose.
TEST_F(WindowShareX11Test, UnderACompositingManagerTheFirstPictureIsWhatTheWindowDrew) {
    const test_support::RunningCompositor compositor(session());
    ASSERT_TRUE(compositor.running());
    constexpr std::uint32_t kOwn = 0x2E8B57;
    const struct {
        const char* title;
        bool depth32;
    } kCases[] = {{"Composited Translucent 12", true}, {"Composited Background 12", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        const TestWindow target(session(), {.title = c.title, .bounds = {100, 100, 900, 600}, .color = kOwn,
                                            .undecorated = true, .paintDelayMs = std::pair{200, 300},
                                            .background = c.depth32 ? std::nullopt : std::optional<std::uint32_t>(0xF6F5F4),
                                            .depth32 = c.depth32});
        const auto picked = pickByTyping(c.title);
        ASSERT_TRUE(picked);
        const auto chosen = std::chrono::steady_clock::now();
        auto shared = run(share->share(*picked, platform::ShareGrant::once, "Claude"));
        ASSERT_TRUE(pumpUntil([&] { return shared->done; }));
        ASSERT_FALSE(shared->error) << shared->errorText();
        const auto first = picture();
        std::cout << c.title << ": the first picture " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             std::chrono::steady_clock::now() - chosen).count()
                  << " ms after the choice\n";
        ASSERT_EQ(first.size(), QSize(900, 600));
        std::size_t others = 0;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                if (first.pixel(x, y) != (0xFF000000 | kOwn)) ++others;
            }
        }
        if (others != 0) first.save(QString::fromStdString(session().artifactsDir + "/first-picture-composited.png"));
        EXPECT_EQ(others, 0u) << "pixels the window didn't draw in the first picture";
        share->stop();
    }
}

// A window that painted itself once and then stops drawing (a busy or hung program) stays on
// the user's screen as it was, and the agent hears that there is no picture of it rather than
// getting its background as one.
TEST_F(WindowShareX11Test, AWindowThatStopsDrawingGivesAnErrorAndStaysAsTheUserSawIt) {
    constexpr std::uint32_t kOwn = 0x2E8B57;
    // Away from the picker: closing over it, the picker would have the server paint its
    // background there.
    const QRect bounds(20, 20, 360, 240);
    const TestWindow target(session(), {.title = "Stopped Drawing 13", .bounds = {20, 20, 360, 240},
                                        .color = kOwn, .undecorated = true, .paintsOnce = true, .background = 0xF6F5F4});
    QRect pickerArea;
    const auto picked = pickByTyping("Stopped Drawing 13", &pickerArea);
    ASSERT_TRUE(picked);
    ASSERT_FALSE(pickerArea.intersects(bounds)) << "the picker should stand beside the window";
    auto shared = run(share->share(*picked, platform::ShareGrant::once, "Claude"));
    ASSERT_TRUE(pumpUntil([&] { return shared->done; }));
    ASSERT_FALSE(shared->error) << shared->errorText();

    auto taken = run(share->picture());
    ASSERT_TRUE(pumpUntil([&] { return taken->done; }, 1min));
    EXPECT_EQ(taken->errorText(), WindowShare::kNotOnScreenText);
    const auto shown = session().shownOf(target.id());
    ASSERT_TRUE(shown.pixels);
    std::size_t others = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, shown.pixels->data() + y * shown.bytesPerRow + x * 4, 4);
            if (pixel != (0xFF000000 | kOwn)) ++others;
        }
    }
    if (others != 0) session().saveScreen("screen-stopped-drawing-share");
    EXPECT_EQ(others, 0u) << "the window was wiped on the user's screen";
}

// The picker takes the focus as it appears, and with it the keys on their way to the program the
// user types in: Return held down there, or pressed just as the picker shows, used to share the
// first window listed, often the very one the user typed in. Neither chooses, not even once the
// guard time is over while the key is still held; a later Return does.
TEST_F(WindowShareX11Test, AKeyMeantForAnotherProgramChoosesNoWindow) {
    const TestWindow terminal(session(), {.title = "Typing Here", .bounds = {200, 150, 400, 300}});
    const struct {
        const char* name;
        bool held;
    } kCases[] = {
        {"Return held down in another program's window", true},
        {"Return pressed as the picker shows", false},
    };
    // Each case on its own: one that fails leaves the next to run.
    const auto check = [&](bool held) {
        test_support::KeyCount returns(Qt::Key_Return, QString::fromUtf8(WindowPickerDialog::kTitle));
        const test_support::KeyUp releasedAtTheEnd{session(), "Return"};
        if (held) {
            session().runChecked({"xdotool", "windowactivate", "--sync", terminal.idText()});
            session().runChecked({"xdotool", "keydown", "Return"});
        }
        auto pick = run(share->pick());
        focusDialog(/*endGuardTime=*/false);
        if (held) {
            ASSERT_TRUE(pumpUntil([&] { return returns.presses() >= 3 || pick->done; }))
                << "the held key repeats into the picker; presses: " << returns.presses();
            ASSERT_FALSE(pick->done) << "the held key chose in the guard time";
            guardTimers->endGuardTime();
            const int inTheGuardTime = returns.presses();
            ASSERT_TRUE(pumpUntil([&] { return returns.presses() >= inTheGuardTime + 3 || pick->done; }))
                << "and goes on repeating after the guard time; presses: " << returns.presses();
            session().runChecked({"xdotool", "keyup", "Return"});
        } else {
            session().runChecked({"xdotool", "key", "Return"});
            ASSERT_TRUE(pumpUntil([&] { return returns.presses() == 1; }));
            guardTimers->endGuardTime();
        }
        settle();
        ASSERT_FALSE(pick->done) << "a key meant for another program chose a window";
        ASSERT_NE(dialog(), nullptr);

        session().runChecked({"xdotool", "key", "Return"});
        ASSERT_TRUE(pumpUntil([&] { return pick->done; })) << "Return after the guard time chooses";
        EXPECT_EQ(pick->value->outcome, Outcome::window);
        share->deactivatePicker();
        ASSERT_TRUE(pumpUntil([&] { return dialog() == nullptr; }));
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        check(c.held);
    }
}

}  // namespace
}  // namespace app::test
