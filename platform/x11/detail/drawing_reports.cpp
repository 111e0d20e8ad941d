#include "platform/x11/detail/drawing_reports.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform::detail {

bool DrawingReports::uncovers(const Change& change) {
    if (change.whose != Change::Whose::window) return true;
    return !(change.what == Change::What::configured && change.resized);
}

void DrawingReports::reported(const Report& report) {
    if (uncoveredAt_ && *uncoveredAt_ == report.sequence) return;
    uncoveredAt_.reset();
    waiting_.push_back(report);
}

void DrawingReports::changed(const Change& change, unsigned int sequence) {
    if (!uncovers(change)) {
        otherEvent();
        return;
    }
    if (change.what == Change::What::reshaped || change.what == Change::What::circulated) {
        // Notified after the change: the reports of the same step right before the notice are
        // what it uncovered.
        while (!waiting_.empty() && waiting_.back().sequence == sequence) waiting_.pop_back();
    }
    decideWaiting();
    uncoveredAt_ = sequence;
}

void DrawingReports::otherEvent() {
    decideWaiting();
    uncoveredAt_.reset();
}

void DrawingReports::settledBefore(unsigned int sequence) {
    // The run's steps never go back: those before the request are at its front.
    const auto settled = std::find_if(waiting_.begin(), waiting_.end(), [sequence](const Report& report) {
        return static_cast<int>(report.sequence - sequence) >= 0;
    });
    counting_.insert(counting_.end(), waiting_.begin(), settled);
    waiting_.erase(waiting_.begin(), settled);
}

std::vector<DrawingReports::Report> DrawingReports::drawing() { return std::exchange(counting_, {}); }

void DrawingReports::decideWaiting() {
    counting_.insert(counting_.end(), std::make_move_iterator(waiting_.begin()),
                     std::make_move_iterator(waiting_.end()));
    waiting_.clear();
}

}  // namespace platform::detail
