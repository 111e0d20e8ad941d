#include "platform/x11/detail/drawing_reports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::detail {
namespace {

using Report = DrawingReports::Report;
using Change = DrawingReports::Change;
using Whose = Change::Whose;
using What = Change::What;

constexpr DrawingReports::Rect kUncovered{150, 100, 200, 150};
constexpr DrawingReports::Rect kLabel{10, 10, 80, 20};
// Past every sequence number of the cases.
constexpr unsigned int kLastSequence = 1000;

// Event: one thing the capture reads from the server, in order.
struct Event {
    enum class Kind { report, change, other, settledBefore } kind;
    Report report{};
    Change change{};
    unsigned int sequence = 0;
};

Event report(DrawingReports::Rect area, unsigned int sequence) {
    return {.kind = Event::Kind::report, .report = {area, sequence}};
}
Event change(Whose whose, What what, unsigned int sequence, bool resized = false) {
    return {.kind = Event::Kind::change, .change = {whose, what, resized}, .sequence = sequence};
}
Event other() { return {.kind = Event::Kind::other}; }
// settledBefore: the answer to the capture's request of this number has been read, and every
// event the server sent before it.
Event settledBefore(unsigned int sequence) { return {.kind = Event::Kind::settledBefore, .sequence = sequence}; }

std::vector<Report> counted(const std::vector<Event>& events) {
    DrawingReports reports;
    std::vector<Report> drawing;
    for (const auto& event : events) {
        switch (event.kind) {
        case Event::Kind::report: reports.reported(event.report); break;
        case Event::Kind::change: reports.changed(event.change, event.sequence); break;
        case Event::Kind::other: reports.otherEvent(); break;
        case Event::Kind::settledBefore: reports.settledBefore(event.sequence); break;
        }
        for (const auto& r : reports.drawing()) drawing.push_back(r);
    }
    reports.settledBefore(kLastSequence);
    for (const auto& r : reports.drawing()) drawing.push_back(r);
    return drawing;
}

// However a part of the window is uncovered, the server's report of it in the same step is left
// out; the program's drawing after it counts.
TEST(DrawingReportsTest, WhatAChangeUncoversIsNotDrawingWhateverTheChange) {
    const struct {
        const char* name;
        std::vector<Event> events;
        std::vector<Report> want;
    } kCases[] = {
        {"another window unmapped", {change(Whose::other, What::unmapped, 7), report(kUncovered, 7)}, {}},
        {"another window moved away or lowered", {change(Whose::other, What::configured, 7), report(kUncovered, 7)}, {}},
        {"the window's frame raised by the window manager",
         {change(Whose::ancestor, What::configured, 7), report(kUncovered, 7)}, {}},
        {"the window raised or moved itself", {change(Whose::window, What::configured, 7), report(kUncovered, 7)}, {}},
        {"another window's shape made smaller: reported before its notice",
         {report(kUncovered, 7), change(Whose::other, What::reshaped, 7)}, {}},
        {"windows circulated: reported before the notice",
         {report(kUncovered, 7), change(Whose::other, What::circulated, 7)}, {}},
        {"the window's own shape made larger: what it newly holds was never drawn",
         {report(kUncovered, 7), change(Whose::window, What::reshaped, 7)}, {}},
        {"a report in pieces, the last one read later",
         {change(Whose::other, What::configured, 7), report(kUncovered, 7), settledBefore(7), report(kLabel, 7)}, {}},
        {"the program draws once the cover went",
         {change(Whose::other, What::configured, 7), report(kUncovered, 7), other(), report(kLabel, 7)},
         {{kLabel, 7}}},
        {"the program draws in a later step",
         {change(Whose::other, What::configured, 7), report(kUncovered, 7), report(kLabel, 9)}, {{kLabel, 9}}},
        {"the program drew before another window was reshaped, in an earlier step",
         {report(kLabel, 5), report(kUncovered, 7), change(Whose::other, What::reshaped, 7)}, {{kLabel, 5}}},
        {"the program drew before another window was reshaped, an event between",
         {report(kLabel, 7), other(), report(kUncovered, 7), change(Whose::other, What::reshaped, 7)},
         {{kLabel, 7}}},
        {"a change that uncovers, then one that does not, then drawing",
         {change(Whose::other, What::configured, 7), change(Whose::window, What::configured, 7, true),
          report(kUncovered, 7)},
         {{kUncovered, 7}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(counted(c.events), c.want);
    }
}

// The window's own resize exposes new parts for real: what the server paints of them (the
// window's background) is the window's own, and so is drawing with no change before it.
TEST(DrawingReportsTest, AResizeOfTheWindowAndPlainDrawingCount) {
    const struct {
        const char* name;
        std::vector<Event> events;
        std::vector<Report> want;
    } kCases[] = {
        {"drawing alone", {report(kLabel, 3), report(kUncovered, 3)}, {{kLabel, 3}, {kUncovered, 3}}},
        {"the window made larger", {change(Whose::window, What::configured, 7, true), report(kUncovered, 7)},
         {{kUncovered, 7}}},
        {"drawing before a move is reported", {report(kLabel, 7), change(Whose::other, What::configured, 7)},
         {{kLabel, 7}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(counted(c.events), c.want);
    }
}

// Reports wait for the event after them until another event comes, or until the answer to a
// question the capture asked after them has been read: those of the steps before the question
// come out then, in their order, before what the next event changes; later ones wait on.
TEST(DrawingReportsTest, ReportsAreDecidedByTheNextEventOrAnAnswerAfterThem) {
    DrawingReports reports;
    reports.reported({kLabel, 3});
    EXPECT_TRUE(reports.drawing().empty()) << "a new shape notified next would leave it out";
    reports.settledBefore(3);
    EXPECT_TRUE(reports.drawing().empty()) << "the question was asked before the report's step";
    reports.reported({kUncovered, 4});
    EXPECT_TRUE(reports.waiting());
    reports.settledBefore(4);
    EXPECT_EQ(reports.drawing(), (std::vector<Report>{{kLabel, 3}}));
    EXPECT_TRUE(reports.waiting()) << "the report of the question's own step waits on";
    reports.otherEvent();
    EXPECT_EQ(reports.drawing(), (std::vector<Report>{{kUncovered, 4}}));
    reports.reported({kLabel, 0xFFFFFFFFu});
    reports.settledBefore(2);
    EXPECT_EQ(reports.drawing(), (std::vector<Report>{{kLabel, 0xFFFFFFFFu}})) << "across the numbers' wrap";
    EXPECT_FALSE(reports.waiting());
}

}  // namespace
}  // namespace platform::detail
