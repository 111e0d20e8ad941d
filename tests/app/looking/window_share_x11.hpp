#pragma once

#include "app/looking/window_share.hpp"

#include "tests/app/looking/window_share_fixture.hpp"
#include "tests/app/looking/x11_guidance.hpp"

#include "platform/qt/detail/window_picker_dialog.hpp"
#include "platform/qt/qt_image_codec.hpp"
#include "platform/qt/qt_window_picker.hpp"
#include "platform/x11/x11_capture_stream.hpp"
#include "platform/x11/x11_window_catalogue.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace app::test {

// WindowShareX11Test: the window share as the program wires it, with the picker dialog, the
// X11 capture and the Qt codec, on the fixture's X session.
class WindowShareX11Test : public GuidanceX11Test {
protected:
    void SetUp() override {
        GuidanceX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        catalogue.emplace(session().display, *windowList);
        picker.emplace(*catalogue, platform::InputGuard{guardScheduler(), guardClock()});
        capture.emplace(session().display);
        share.emplace(WindowShare::Services{.main = *main,
                                            .picker = *picker,
                                            .capture = *capture,
                                            .windows = *windowList,
                                            .screens = *screens,
                                            .codec = codec,
                                            .pointer = *pointer,
                                            .status = *status,
                                            .ownPID = getpid()});
    }

    void TearDown() override {
        share.reset();
        picker.reset();
        capture.reset();
        catalogue.reset();
        GuidanceX11Test::TearDown();
    }

    // guardScheduler: whose timers end the picker's guard time: the test's, by default.
    virtual platform::Scheduler& guardScheduler() { return *guardTimers; }
    // guardClock: the clock by which the picker's guard judges when the input was made: by
    // default none, so that the test's timers alone end the guard time, judged by reading.
    virtual platform::InputClock& guardClock() { return platform::InputClock::none(); }

    // dialog: the picker dialog on screen, or null.
    static platform::detail::WindowPickerDialog* dialog() {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == platform::detail::WindowPickerDialog::kTitle) {
                return dynamic_cast<platform::detail::WindowPickerDialog*>(widget);
            }
        }
        return nullptr;
    }

    // focusDialog: waits until the picker dialog is shown and has the keyboard, as the window
    // manager and this process see it; then ends the guard time unless told otherwise.
    void focusDialog(bool endGuardTime = true) {
        ASSERT_TRUE(pumpUntil([] { return dialog() != nullptr; }));
        const auto id = std::to_string(dialog()->winId());
        ASSERT_TRUE(pumpUntil([&] {
            const auto active = session().run({"xdotool", "getactivewindow"}).output;
            return active.substr(0, active.find('\n')) == id;
        })) << "the picker dialog should take the focus";
        // The guard time starts as this process learns of the focus.
        ASSERT_TRUE(pumpUntil([] { return dialog() && QGuiApplication::focusWindow() == dialog()->windowHandle(); }))
            << "the picker dialog should know it has the focus";
        if (endGuardTime) guardTimers->endGuardTime();
    }

    // pickByTyping: picks the window through the dialog: types part of its title, then Return.
    // pickerArea, when given, is where the dialog stood.
    std::optional<platform::PickedContent> pickByTyping(const std::string& typed, QRect* pickerArea = nullptr) {
        auto pick = run(share->pick());
        focusDialog();
        session().runChecked({"xdotool", "type", "--delay", "30", typed});
        // Read once the window manager has placed it and Qt has heard where.
        if (pickerArea && dialog()) *pickerArea = dialog()->frameGeometry();
        session().runChecked({"xdotool", "key", "Return"});
        EXPECT_TRUE(pumpUntil([&] { return pick->done; }));
        if (!pick->done || !pick->value) return std::nullopt;
        EXPECT_EQ(pick->value->outcome, WindowShare::Pick::Outcome::window);
        return pick->value->picked;
    }

    // askToClose: what the window manager's close button does: _NET_CLOSE_WINDOW to the root.
    void askToClose(xcb_window_t window) {
        auto* c = x->get();
        const auto atom = platform::xcbReply(c, xcb_intern_atom(c, 0, 17, "_NET_CLOSE_WINDOW"), xcb_intern_atom_reply);
        ASSERT_TRUE(atom);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom->atom;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2;  // from a pager or other direct user action
        xcb_send_event(c, 0, x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

    // picture: a picture of the shared window, decoded.
    QImage picture() {
        auto taken = run(share->picture());
        EXPECT_TRUE(pumpUntil([&] { return taken->done; }));
        if (!taken->done || taken->error) {
            ADD_FAILURE() << "no picture: " << taken->errorText();
            return {};
        }
        EXPECT_EQ(taken->value->mimeType, "image/png");
        auto image = QImage::fromData(taken->value->data.data(), static_cast<int>(taken->value->data.size()), "PNG");
        EXPECT_EQ(image.width(), taken->value->width);
        EXPECT_EQ(image.height(), taken->value->height);
        return image;
    }

    std::optional<platform::X11WindowCatalogue> catalogue;
    std::optional<platform::QtWindowPicker> picker;
    std::optional<platform::X11CaptureFactory> capture;
    platform::QtImageCodec codec;
    std::optional<WindowShare> share;
};

}  // namespace app::test
