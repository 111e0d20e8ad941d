#pragma once

#include "platform/x11/detail/paint_coverage.hpp"

#include <optional>
#include <vector>

namespace platform::detail {

// DrawingReports: which of the server's reports of painting into a redirected window are
// drawing. Pure: the capture feeds it the events it reads, in their order, and takes the reports
// that count; it never talks to the server itself. Used on the capture's thread only.
//
// When part of the window stops being under another window, the server reports that part as
// painted, though nothing was painted there: the window's pixmap holds what it held, which for a
// part that was under the other window when the capture began is still that window's pixels. It
// does so however the part is uncovered: the other window unmapped, moved, resized, restacked or
// given a smaller shape, or the window (or the frame it is in) raised or moved. Such reports come
// in the same step as the change, with nothing else in between: right after its notice for an
// unmapping or a configuration (sent before the server makes the change), right before it for a
// new shape or a circulation (sent after). They are left out; all others count.
//
// The window's own resize is no such change: what the server paints of it then is the
// background it paints on a real exposure, and counts.
class DrawingReports {
public:
    using Rect = PaintCoverage::Rect;

    // Report: the server reports painting into the area, in the step of the capture's request
    // numbered sequence (the last it had handled).
    struct Report {
        Rect area;
        unsigned int sequence = 0;
        bool operator==(const Report&) const = default;
    };

    // Change: what a structure event says of a window.
    struct Change {
        enum class Whose {
            window,    // the captured window itself
            ancestor,  // a window it lies in: a frame, the frame's frame
            other,     // another top-level window
        };
        enum class What {
            unmapped,
            configured,  // moved, resized or restacked
            reshaped,    // a new bounding or clip shape
            circulated,
        };
        Whose whose = Whose::other;
        What what = What::configured;
        // resized: a configuration changed the window's size.
        bool resized = false;
    };

    // uncovers: whether the change may uncover part of the window, or bring into it pixels that
    // nothing drew: all changes of other top-level windows and of the window's ancestors, and the
    // window's own but for a resize (a larger shape holds what the pixmap held outside it).
    static bool uncovers(const Change& change);

    // reported: the server reports painting into the window.
    void reported(const Report& report);
    // changed: a structure event, in the step of the capture's request numbered sequence.
    void changed(const Change& change, unsigned int sequence);
    // otherEvent: anything else the server sent.
    void otherEvent();
    // drawing: the reports that count as drawing since the last call, in their order. Reports
    // still wait for the event after them until another event comes, or until every event the
    // server sent before their notice could come has been read (settledBefore).
    std::vector<Report> drawing();
    // waiting: reports wait for what comes after them.
    bool waiting() const { return !waiting_.empty(); }
    // settledBefore: every event the server sent before it handled the capture's request
    // numbered sequence has been taken in: what waits from the steps before it is decided. The
    // server may send a notice after the reports of its change as a write of its own, which a
    // read can miss; only an answer to a later request tells that nothing more of them is on
    // its way.
    void settledBefore(unsigned int sequence);

private:
    void decideWaiting();

    // waiting_: the latest run of reports, which a new shape or circulation after them leaves
    // out; counting_: those that count, not yet taken.
    std::vector<Report> waiting_;
    std::vector<Report> counting_;
    // uncoveredAt_: a change that uncovers came in the step of this number, and only reports
    // of that step have come since.
    std::optional<unsigned int> uncoveredAt_;
};

}  // namespace platform::detail
