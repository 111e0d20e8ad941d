#include "platform/x11/x11_capture_stream.hpp"

#include "tests/platform/x11/capture_stream_fixture.hpp"

#include "platform/window_system.hpp"
#include "platform/x11/x11_window_system.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/x11/x_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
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

struct ProgramCase {
    const char* name;
    std::vector<std::string> argv;
    std::string title;
    // shows: a colour its window shows once the program has drawn all of it, for a program that
    // draws part of it late (gv's page, which Ghostscript renders after the window shows).
    std::optional<std::uint32_t> shows;
};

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
    Program(const test_support::XSession& session, const ProgramCase& program)
        : Program(session, program.argv, program.title) {
        if (window_ == 0 || !program.shows) return;
        EXPECT_TRUE(test_support::eventually(
            [&] { return countPixels(session_.shownOf(window_), bgra(*program.shows)) > 0; }))
            << title_ << " didn't draw all of its window";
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

// pageFile: a PostScript page of text and a blue box larger than gv's viewport, made once for
// this test program in a folder of its own.
const std::string& pageFile() {
    static const test_support::TemporaryFolder folder;
    static const std::string path = [] {
        const auto file = folder.path() / "page.ps";
        std::ofstream(file) << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%Pages: 1\n%%EndComments\n"
                               "%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont\n"
                               "72 700 moveto (A page for the capture) show\n"
                               "0 0 1 setrgbcolor 72 72 400 500 rectfill\nshowpage\n%%EOF\n";
        return file.string();
    }();
    return path;
}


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
        // Trees that hold two windows with subwindows on one level: the server paints the whole
        // of the lower one's tree before the higher one.
        {"xedit (Xaw, panes of subwindows side by side)",
         {"xedit", "-geometry", "+100+100", "-title", "Vantor Edit"}, "Vantor Edit"},
        {"xfontsel (Xaw, menus and panes side by side)",
         {"xfontsel", "-geometry", "+100+100", "-title", "Vantor Fonts"}, "Vantor Fonts"},
        {"editres (Xaw, a menu bar beside a tree view)",
         {"editres", "-geometry", "+100+100", "-title", "Vantor Resources"}, "Vantor Resources"},
        // gv names its window after the file it shows.
        {"gv (Xaw3d, a page larger than the viewport of subwindows it lies in)",
         {"gv", "-geometry", "500x400+100+100", pageFile()}, "gv: " + pageFile(), 0x0000FF},
    };
    return kPrograms;
}

class X11CaptureStreamProgramsTest : public X11CaptureStreamTest {
protected:
    // minimiseAndShowAgain: the first frame with an image, or blank, once the program's window,
    // minimised while shared, is shown again; none (with a failure) when it isn't.
    std::optional<FrameSample> minimiseAndShowAgain(const Program& program) {
        const auto minimising = recorder_->mark();
        session().runChecked({"xdotool", "windowminimize", program.idText()});
        if (!recorder_->waitForFrame([](const auto& f) { return hasStatus(f, FrameStatus::suspended); }, minimising)) {
            ADD_FAILURE() << "not suspended once minimised; " << recorder_->seenSince(minimising);
            return std::nullopt;
        }
        const auto showing = recorder_->mark();
        session().runChecked({"xdotool", "windowactivate", "--sync", program.idText()});
        auto shown = recorder_->waitForFrame(
            [](const FrameSample& f) { return f.image || hasStatus(f, FrameStatus::blank); }, showing);
        if (!shown || !shown->image) {
            ADD_FAILURE() << "no image of the window shown again; " << recorder_->seenSince(showing);
        }
        return shown;
    }
};

// Without a compositing manager what the screen showed of such a window is its own, and nothing of
// it is repainted for the capture: the picture is the window as the screen shows it.
TEST_F(X11CaptureStreamProgramsTest, ProgramsThatDrawPartOfThemselvesArePicturedAsTheScreenShowsThem) {
    onBothDesktops([&](bool composited) {
        for (const auto& c : programs()) {
            SCOPED_TRACE(c.name);
            const Program program(session(), c);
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
        const Program program(session(), xcalc);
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
            // A busy machine may keep xcalc from redrawing within the first image's wait: blank
            // frames then come first, and the image follows its drawing. Only the image's
            // coming, and what it holds, is this test's.
            const auto resized = recorder_->waitForFrame(
                [&](const FrameSample& f) { return f.image && f.image->width == width && f.image->height == height; },
                resizing);
            ASSERT_TRUE(resized) << recorder_->seenSince(resizing);
            expectAsOnScreen(*resized->image, program.window(), "capture-program-resized");
        }
    });
}

// Shown again after being minimised, a window has a new pixmap that the server and its program
// paint anew: it is pictured as the screen shows it, as the first time.
TEST_F(X11CaptureStreamProgramsTest, AProgramShownAgainAfterBeingMinimisedIsPicturedAsTheScreenShowsIt) {
    onBothDesktops([&](bool) {
        for (const auto& c : programs()) {
            SCOPED_TRACE(c.name);
            const Program program(session(), c);
            ASSERT_NE(program.window(), 0u);
            recorder_ = std::make_shared<Recorder>();
            const auto stream = startStream(program.window());
            const auto first = firstImageOrBlank();
            ASSERT_TRUE(first && first->image) << recorder_->seenSince(0);
            const auto shown = minimiseAndShowAgain(program);
            if (shown && shown->image) expectAsOnScreen(*shown->image, program.window(), "capture-program-shown-again");
        }
    });
}

// Part of a program's window under another window: the capture's pixmap starts with the other
// window's pixels there, and only the program's drawing (or the server's background) may replace
// them. The picture is the window as it shows once uncovered.
TEST_F(X11CaptureStreamProgramsTest, AProgramPartlyUnderAnotherWindowIsPicturedWithoutItsPixels) {
    constexpr std::uint32_t kCover = 0xCC3333;
    X11WindowSystem windows(session().display);
    onBothDesktops([&](bool composited) {
        for (const auto& c : programs()) {
            SCOPED_TRACE(c.name);
            const Program program(session(), c);
            ASSERT_NE(program.window(), 0u);
            const auto bounds = windowBounds(windows, program.window(), true);
            ASSERT_TRUE(bounds);
            // Over its bottom right quarter. Left to itself by the window manager, it takes no
            // focus from the program, which would redraw for that (xterm's and xedit's cursors).
            TestWindow cover(session(), {.title = "Cover",
                                         .bounds = {bounds->x + bounds->width / 2, bounds->y + bounds->height / 2, 300,
                                                    300},
                                         .color = kCover,
                                         .undecorated = true,
                                         .overrideRedirect = true});
            ASSERT_TRUE(test_support::eventually(
                [&] { return countPixels(session().shownOf(program.window()), bgra(kCover)) > 0; }));
            recorder_ = std::make_shared<Recorder>();
            const auto started = Clock::now();
            const auto stream = startStream(program.window());
            const auto first = firstImageAfter(started, composited, std::string(c.name) + ", covered");
            if (!first || !first->image) {
                ADD_FAILURE() << "no image of the covered window; " << recorder_->seenSince(0);
                continue;
            }
            const auto& image = *first->image;
            if (const auto covering = countPixels(image, bgra(kCover)); covering != 0) {
                session().saveScreenshot(image, "capture-program-covered");
                ADD_FAILURE() << covering << " pixels of the image are the cover's";
            }
            // Uncovered, the window shows what the picture should have held.
            cover.kill();
            expectAsOnScreen(image, program.window(), "capture-program-covered");
        }
    });
}

// A terminal whose program keeps printing never pauses its drawing: it is pictured all the
// same, the first time and when shown again after being minimised. What it shows changes all
// the time, so the picture is checked for the terminal's text on its background.
TEST_F(X11CaptureStreamProgramsTest, ATerminalThatKeepsPrintingIsPictured) {
    constexpr std::uint32_t kText = 0x000000;
    constexpr std::uint32_t kBackground = 0xFFFFFF;
    const struct {
        const char* name;
        const char* command;
    } kCases[] = {
        {"yes", "yes"},
        {"a date loop", "while :; do date; done"},
    };
    const auto expectText = [&](const FrameSample& frame, const std::string& name) {
        const auto& image = *frame.image;
        const auto text = countPixels(image, bgra(kText));
        const auto background = countPixels(image, bgra(kBackground));
        if (text > 0 && background > 0) return;
        session().saveScreenshot(image, name);
        ADD_FAILURE() << "the image holds no text on the terminal's background: " << text << " text and "
                      << background << " background pixels of " << image.width * image.height;
    };
    onBothDesktops([&](bool composited) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            const Program program(session(),
                                  {"xterm", "-sb", "-fg", "black", "-bg", "white", "-geometry", "80x24+100+100", "-T",
                                   "Vantor Printing", "-e", "sh", "-c", c.command},
                                  "Vantor Printing");
            ASSERT_NE(program.window(), 0u);
            recorder_ = std::make_shared<Recorder>();
            const auto started = Clock::now();
            const auto stream = startStream(program.window());
            const auto first = firstImageAfter(started, composited, std::string("xterm -sb printing ") + c.name);
            if (!first || !first->image) {
                ADD_FAILURE() << "the terminal is in plain view, yet " << recorder_->seenSince(0);
                continue;
            }
            expectText(*first, "capture-printing-terminal");

            const auto shown = minimiseAndShowAgain(program);
            if (shown && shown->image) expectText(*shown, "capture-printing-terminal-shown-again");
        }
    });
}

// A program that has stopped (hung, or stopped by the user) draws nothing after the ask: nothing
// of its window changes on the user's screen, and no image comes, since without its drawing the
// capture can't tell its pixels from what a window that just closed over it left.
TEST_F(X11CaptureStreamProgramsTest, AStoppedProgramKeepsItsWindowAsShownAndGivesNoImage) {
    for (const auto& c : {programs()[0], programs()[2]}) {
        SCOPED_TRACE(c.name);
        const Program program(session(), c);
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
        // Read while the program is still stopped: resumed, it redraws what changed meanwhile
        // (its cursor, when another window took the focus), which is not the capture's doing.
        const auto after = session().shownOf(program.window());
        ::kill(program.pid(), SIGCONT);
        ASSERT_TRUE(first) << recorder_->seenSince(0);
        EXPECT_FALSE(first->image) << "an image of a window its program never drew since the ask";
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
