#include "app/looking/window_share.hpp"

#include "tests/app/looking/window_share_x11.hpp"

#include "platform/qt/detail/window_picker_dialog.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    EXPECT_FALSE(dialog());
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
    EXPECT_TRUE(pumpUntil([&] { return !share->sharing().get(); }, 3s)) << "the share ends with its window";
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

    auto pick = run(share->pick());
    focusDialog();
    const auto pickerArea = dialog()->frameGeometry();
    EXPECT_TRUE(pickerArea.intersects(QRect(20, 20, 1500, 900))) << "the picker should stand over the window";
    session().runChecked({"xdotool", "type", "--delay", "30", "Late Painter 5"});
    session().runChecked({"xdotool", "key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return pick->done; }, 5s));
    ASSERT_TRUE(pick->value && pick->value->picked);
    auto shared = run(share->share(*pick->value->picked, platform::ShareGrant::once, "Claude"));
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
    ASSERT_TRUE(pumpUntil([&] { return taken->done; }, 6s));
    EXPECT_EQ(taken->errorText(), WindowShare::kNotOnScreenText);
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
            ASSERT_TRUE(pumpUntil([&] { return returns.presses() >= 3 || pick->done; }, 5s))
                << "the held key repeats into the picker; presses: " << returns.presses();
            ASSERT_FALSE(pick->done) << "the held key chose in the guard time";
            guardTimers->endGuardTime();
            const int inTheGuardTime = returns.presses();
            ASSERT_TRUE(pumpUntil([&] { return returns.presses() >= inTheGuardTime + 3 || pick->done; }, 5s))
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
        ASSERT_TRUE(pumpUntil([&] { return dialog() == nullptr; }));
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        check(c.held);
    }
}

}  // namespace
}  // namespace app::test
