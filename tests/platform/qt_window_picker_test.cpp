/*
 * Tests the window picker over a scripted FakeWindowCatalogue of three windows. Its input guard
 * runs on a VirtualScheduler, so no real timer fires. Most tests make the picker active, present
 * it, find the shown WindowPickerDialog among the top-level widgets, accept or reject it, then
 * read what the picker told the RecordingObserver in order. Two tests build a WindowPickerDialog
 * on its own to check its empty text, its filter and its tooltips. TearDown destroys the picker
 * and checks that no visible dialog is left.
 */
#include "platform/qt/qt_window_picker.hpp"

#include "platform/fake/fake_window_catalogue.hpp"
#include "platform/fake/virtual_scheduler.hpp"
#include "platform/qt/detail/window_picker_dialog.hpp"
#include "tests/support/offscreen_application.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {
namespace {

// Together with PickedContent these form Outcome, so one vector keeps both the kind and the order
// of every answer, and index() compares kinds.
struct Cancelled {};
struct Failed {
    std::string reason;
};
using Outcome = std::variant<Cancelled, PickedContent, Failed>;

// Each callback appends exactly one Outcome, so the size of outcomes counts how many answers one
// present gave.
class RecordingObserver final : public PickerObserver {
public:
    void pickerCancelled() override { outcomes.emplace_back(Cancelled{}); }
    void pickerChose(PickedContent content) override { outcomes.emplace_back(std::move(content)); }
    void pickerFailed(std::string reason) override { outcomes.emplace_back(Failed{std::move(reason)}); }

    std::vector<Outcome> outcomes;
};

// The picker over a scripted catalogue, its dialog laid out off screen: no display needed.
// Every test ends with the dialog gone.
class QtWindowPickerTest : public ::testing::Test {
protected:
    // Every widget needs this QApplication, so SetUp calls it before the picker can make a dialog.
    static QApplication& application() { return test_support::offscreenApplication(); }

    void SetUp() override {
        application();
        // The second entry has an empty appName, so its row is named by processName ("term:
        // shell"). The third has an empty title, so its row is just "Viewer".
        catalogue.entries = {
            {{.id = 11, .pid = 101, .appName = "Editor", .processName = "editor", .title = "notes.txt"},
             {10, 20, 300, 200}},
            {{.id = 12, .pid = 102, .appName = "", .processName = "term", .title = "shell"}, {0, 0, 50, 50}},
            {{.id = 13, .pid = 103, .appName = "Viewer", .processName = "viewer", .title = ""}, {5, 5, 10, 10}},
        };
        // The guard's timers run only when a test advances main, and no test here does.
        picker = std::make_unique<QtWindowPicker>(catalogue, InputGuard{main});
        picker->addObserver(observer);
    }

    void TearDown() override {
        // Sending the DeferredDelete events deletes any widget queued by deleteLater, so a dialog
        // the picker only scheduled for deletion is gone before dialog() looks.
        picker.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dialog(), nullptr) << "the picker should leave no dialog behind";
    }

    // dialog: the picker dialog that is shown, or null.
    static detail::WindowPickerDialog* dialog() {
        // Only a visible picker dialog counts, so one hidden but still top-level reads as none. If
        // several are visible, the first found is returned.
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* found = dynamic_cast<detail::WindowPickerDialog*>(widget);
            if (found != nullptr && found->isVisible()) return found;
        }
        return nullptr;
    }

    VirtualScheduler main;
    FakeWindowCatalogue catalogue;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::unique_ptr<QtWindowPicker> picker;
};

TEST_F(QtWindowPickerTest, OffersTheCataloguesWindowsNamedByAppOrProcess) {
    // The picker hands these PIDs to the catalogue's listing, which records them in
    // lastExcludedPIDs.
    picker->configure({.excludedPIDs = {7, 8}});
    picker->setActive(true);
    picker->present();

    auto* shown = dialog();
    ASSERT_NE(shown, nullptr);
    // Rows come out in catalogue order: app and title joined by ": ", the process name when the
    // app is empty, and no title part when the title is empty.
    EXPECT_EQ(shown->shownRows(),
              (std::vector<QString>{"Editor: notes.txt", "term: shell", "Viewer"}));
    EXPECT_EQ(catalogue.lastExcludedPIDs, (std::vector<int>{7, 8}));
    ASSERT_TRUE(catalogue.lastOwnWindow.has_value()) << "the dialog's own window should be left out";
    EXPECT_EQ(catalogue.pictured, (std::vector<WindowID>{11, 12, 13}));
    EXPECT_TRUE(observer->outcomes.empty());

    // A second present while shown must not list again, so catalogue.lists stays 1.
    picker->present();
    EXPECT_EQ(catalogue.lists, 1) << "presenting a shown picker only raises it";
    picker->setActive(false);
}

// The chosen dialog stays over what it covers until the picker is made inactive (the capture of
// the chosen window has started), answering nothing more; presented again, a new one shows.
TEST_F(QtWindowPickerTest, TellsTheChosenWindowWithItsBoundsAndStaysUntilMadeInactive) {
    picker->setActive(true);
    picker->present();
    auto* chosenDialog = dialog();
    ASSERT_NE(chosenDialog, nullptr);
    // Accepting without the test picking a row yields the first entry: window 11, with bounds {10,
    // 20, 300, 200}.
    chosenDialog->accept();

    ASSERT_EQ(observer->outcomes.size(), 1u);
    const auto* chosen = std::get_if<PickedContent>(&observer->outcomes[0]);
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(chosen->includedWindows.size(), 1u);
    EXPECT_EQ(chosen->includedWindows[0], catalogue.entries[0].window);
    EXPECT_EQ(chosen->contentRect, catalogue.entries[0].bounds);
    EXPECT_EQ(dialog(), chosenDialog) << "the chosen dialog should stay shown";
    // A chosen dialog ignores this second accept, so outcomes stays at one.
    chosenDialog->accept();
    EXPECT_EQ(observer->outcomes.size(), 1u) << "a chosen dialog answers nothing more";

    picker->present();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_NE(dialog(), chosenDialog) << "presented again, the picker shows a new dialog";
    dialog()->reject();
    ASSERT_EQ(observer->outcomes.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Cancelled>(observer->outcomes[1]));
    EXPECT_EQ(dialog(), nullptr) << "a cancelled dialog closes at once";

    picker->present();
    ASSERT_NE(dialog(), nullptr);
    dialog()->accept();
    // The accepted dialog stays up; only setActive(false) takes it away.
    ASSERT_NE(dialog(), nullptr);
    picker->setActive(false);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(QtWindowPickerTest, EndsEachPresentInOneOutcome) {
    struct Case {
        const char* name;
        bool active;
        std::optional<std::string> listError;
        bool cancel;
        Outcome want;
    };
    // Each case must end in exactly one outcome. For "list fails", the catalogue's error text
    // becomes the Failed reason unchanged. For "inactive", present fails at once and no dialog
    // shows.
    const Case cases[] = {
        {"cancelled", true, std::nullopt, true, Cancelled{}},
        {"list fails", true, "The window manager keeps no client list.", false,
         Failed{"The window manager keeps no client list."}},
        {"inactive", false, std::nullopt, false, Failed{"The window picker isn't active."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no outcomes. setActive is set per case because the previous case
        // may have left the picker inactive.
        observer->outcomes.clear();
        catalogue.listError = c.listError;
        picker->setActive(c.active);
        picker->present();
        if (c.cancel) {
            ASSERT_NE(dialog(), nullptr);
            dialog()->reject();
        }
        ASSERT_EQ(observer->outcomes.size(), 1u);
        EXPECT_EQ(observer->outcomes[0].index(), c.want.index());
        if (const auto* failed = std::get_if<Failed>(&c.want)) {
            EXPECT_EQ(std::get<Failed>(observer->outcomes[0]).reason, failed->reason);
        }
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(QtWindowPickerTest, MadeInactiveClosesWithoutTelling) {
    picker->setActive(true);
    picker->present();
    ASSERT_NE(dialog(), nullptr);
    picker->setActive(false);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(observer->outcomes.empty());
}

// The dialog never shows an empty list without a word, and what it says is true: windows that
// are minimized or on another desktop are open, only not offered.
TEST_F(QtWindowPickerTest, AnEmptyListSaysWhyItIsEmpty) {
    // The callback does nothing: only the dialog's own text and filtering are checked.
    detail::WindowPickerDialog picking([](std::optional<std::size_t>) {});
    EXPECT_EQ(picking.emptyText().toStdString(),
              "No other window is on screen. Minimized windows and windows on other desktops aren't listed.");

    picking.setRows({{"Editor: notes.txt", {}}, {"term: shell", {}}});
    EXPECT_EQ(picking.emptyText(), QString());
    auto* filter = picking.findChild<QLineEdit*>();
    ASSERT_NE(filter, nullptr);
    // The trailing space is trimmed in the quoted message. The later "SHELL" matching "term:
    // shell" shows the filter ignores case.
    filter->setText("zzz ");
    EXPECT_TRUE(picking.shownRows().empty());
    EXPECT_EQ(picking.emptyText().toStdString(), "No window matches \u201Czzz\u201D.");
    filter->setText("SHELL");
    EXPECT_EQ(picking.shownRows(), std::vector<QString>{"term: shell"});
    EXPECT_EQ(picking.emptyText(), QString());
}

// The note says what the list leaves out (in a Wayland session: every window not drawn through
// XWayland); without one the dialog shows no empty line for it.
TEST_F(QtWindowPickerTest, ShowsItsNoteAboveTheListFromItsNextShowing) {
    picker->setActive(true);
    picker->present();
    ASSERT_NE(dialog(), nullptr);
    // With no note set, note() is empty.
    EXPECT_EQ(dialog()->note(), QString());
    picker->setActive(false);

    const std::string note = "Only windows of programs running through XWayland are listed.";
    picker->setNote(note);
    picker->setActive(true);
    picker->present();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->note().toStdString(), note);
    EXPECT_EQ(dialog()->shownRows().size(), 3U) << "the note takes no window from the list";
    picker->setActive(false);
}

// A long title is cut short in its row; pointing at the row shows it whole.
TEST_F(QtWindowPickerTest, ALongTitleShowsWholeInItsRowsTooltip) {
    // The title repeated eight times makes a row far wider than the list, so the tooltip is the
    // only place it shows whole.
    const QString longRow = "Editor: " + QString("a very long document title ").repeated(8) + "end.txt";
    detail::WindowPickerDialog picking([](std::optional<std::size_t>) {});
    picking.setRows({{longRow, {}}, {"term: shell", {}}});
    const auto* list = picking.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // Every row carries its full text as its tooltip, the short one too.
    EXPECT_EQ(list->item(0)->toolTip(), longRow);
    EXPECT_EQ(list->item(1)->toolTip(), "term: shell");
}

}  // namespace
}  // namespace platform
