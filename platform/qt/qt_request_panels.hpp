#pragma once

#include "platform/qt/qt_input_guard.hpp"
#include "platform/request_panels.hpp"

namespace platform {

// QtRequestPanels: request panels as Qt windows: a top-level window titled "Vantor MCP" with a
// title bar and a close button (drawn by the window manager), no resize control, kept above
// the other windows, showing a LookRequestView. A panel takes the focus as it shows, so its
// input is guarded (guardInput): keys meant for another program never answer it.
//
// Main thread only; needs a QApplication. Keeps references to guard.main and guard.clock,
// which must outlive it and its panels.
class QtRequestPanels final : public RequestPanels {
public:
    explicit QtRequestPanels(const InputGuard& guard) : guard_(guard) {}

    std::unique_ptr<RequestWindow> makeRequestPanel(const RequestViewContent& content,
                                                    std::function<void(LookAnswer)> onAnswer,
                                                    std::function<void()> onUserClose) override;

private:
    InputGuard guard_;
};

}  // namespace platform
