#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "tests/support/x11/x_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The first image of real programs whose windows are drawn partly by the program and partly by
// the server: Xt widgets draw their text and lines in answer to an Expose and leave the rest to
// the background that the server paints on a real exposure; xterm's scrollbar is a subwindow that
// draws itself; xcalc keeps subwindows unmapped.
namespace platform::capture_test {
namespace {

using test_support::ChildProcess;

// Program: a running program and its window, found by its title; ended (and its window gone) on
// destruction.
class Program {
public:
    Program(const test_support::XSession& session, const std::vector<std::string>& argv, std::string title)
        : session_(session), title_(std::move(title)), process_(argv, session.environment()) {
        EXPECT_TRUE(test_support::eventually([&] {
            const auto found = session_.visibleWindowsTitled(title_);
            if (!found.empty()) window_ = found.front();
            return window_ != 0;
        })) << title_ << " didn't show its window";
        // Given the focus before the capture starts, it doesn't redraw for it after the image.
        if (window_ != 0) session_.runChecked({"xdotool", "windowactivate", "--sync", idText()});
    }
    ~Program() {
        process_.kill();
        EXPECT_TRUE(test_support::eventually([&] { return session_.visibleWindowsTitled(title_).empty(); }));
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    WindowID window() const { return window_; }
    pid_t pid() const { return process_.pid(); }
    std::string idText() const { return std::to_string(window_); }

private:
    const test_support::XSession& session_;
    std::string title_;
    ChildProcess process_;
    WindowID window_ = 0;
};

struct ProgramCase {
    const char* name;
    std::vector<std::string> argv;
    std::string title;
};

const std::vector<ProgramCase>& programs() {
    static const std::vector<ProgramCase> kPrograms = {
        {"xcalc (Xaw, with unmapped subwindows)", {"xcalc", "-geometry", "+100+100", "-title", "Vantor Calc"},
         "Vantor Calc"},
        {"xmessage (Xaw)",
         {"xmessage", "-geometry", "+100+100", "-title", "Vantor Message", "A message for the capture"},
         "Vantor Message"},
        {"xterm with its scrollbar (a subwindow that draws itself)",
         {"xterm", "-sb", "-geometry", "60x16+100+100", "-T", "Vantor Term", "-e", "cat"},
         "Vantor Term"},
        {"xlogo (draws all of itself)", {"xlogo", "-geometry", "200x200+100+100", "-title", "Vantor Logo"},
         "Vantor Logo"},
    };
    return kPrograms;
}

class X11CaptureStreamProgramsTest : public X11CaptureStreamTest {};

// Without a compositing manager nothing paints what such a window leaves undrawn in answer to the
// capture's ask: the capture has the server paint its background there, as a real exposure would.
TEST_F(X11CaptureStreamProgramsTest, ProgramsThatDrawPartOfThemselvesArePicturedAsTheScreenShowsThem) {
    onBothDesktops([&](bool composited) {
        for (const auto& c : programs()) {
            SCOPED_TRACE(c.name);
            const Program program(session(), c.argv, c.title);
            ASSERT_NE(program.window(), 0u);
            recorder_ = std::make_shared<Recorder>();
            const auto started = Clock::now();
            const auto stream = startStream(program.window());
            const auto first = firstImageAfter(started, composited, c.name);
            if (!first || !first->image) {
                ADD_FAILURE() << "no image of " << c.name << "; " << recorder_->seenSince(0);
                continue;
            }
            expectAsOnScreen(*first->image, program.window(), "capture-program-first");
        }
    });
}

// Resized, a window gets a new pixmap, and the server's background and a real Expose come before
// the capture asks again: the window is pictured at its new size all the same.
TEST_F(X11CaptureStreamProgramsTest, AnXawWindowResizedWhileSharedIsPicturedAtItsNewSize) {
    onBothDesktops([&](bool) {
        const auto& xcalc = programs().front();
        const Program program(session(), xcalc.argv, xcalc.title);
        ASSERT_NE(program.window(), 0u);
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(program.window());
        const auto first = firstImageOrBlank();
        ASSERT_TRUE(first && first->image) << recorder_->seenSince(0);
        for (const auto& [width, height] : {std::pair{320, 420}, std::pair{260, 360}}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const auto resizing = recorder_->mark();
            session().runChecked({"xdotool", "windowsize", "--sync", program.idText(), std::to_string(width),
                                  std::to_string(height)});
            const auto resized = recorder_->waitForFrame(
                [&](const FrameSample& f) {
                    return hasStatus(f, FrameStatus::blank) ||
                           (f.image && f.image->width == width && f.image->height == height);
                },
                resizing);
            ASSERT_TRUE(resized && resized->image) << recorder_->seenSince(resizing);
            expectAsOnScreen(*resized->image, program.window(), "capture-program-resized");
        }
    });
}

// A program that has stopped (hung, or stopped by the user) draws nothing after the ask: nothing
// of its window is cleared, even where the server paints parts no client draws (xterm's shell
// around its text), so the user's screen keeps what it showed, and no image comes.
TEST_F(X11CaptureStreamProgramsTest, AStoppedProgramKeepsItsWindowAsShownAndGivesNoImage) {
    for (const auto& c : {programs()[0], programs()[2]}) {
        SCOPED_TRACE(c.name);
        const Program program(session(), c.argv, c.title);
        ASSERT_NE(program.window(), 0u);
        // Answered its own exposures by now: the screen shows all of the window.
        ASSERT_TRUE(test_support::eventually([&] {
            const auto first = session().shownOf(program.window());
            return first.pixels && differingPixels(first, session().shownOf(program.window())) == 0;
        }));
        ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
        const auto before = session().shownOf(program.window());
        recorder_ = std::make_shared<Recorder>();
        const auto stream = startStream(program.window());
        const auto first = firstImageOrBlank();
        ::kill(program.pid(), SIGCONT);
        ASSERT_TRUE(first) << recorder_->seenSince(0);
        EXPECT_FALSE(first->image) << "an image of a window its program never drew since the ask";
        const auto after = session().shownOf(program.window());
        ASSERT_TRUE(before.pixels && after.pixels);
        if (differingPixels(before, after) != 0) {
            session().saveScreenshot(before, "screen-stopped-program-before");
            session().saveScreenshot(after, "screen-stopped-program-after");
            ADD_FAILURE() << differingPixels(before, after) << " pixels of the window changed on the screen";
        }
    }
}

}  // namespace
}  // namespace platform::capture_test
