#pragma once

#include "tests/support/child_process.hpp"
#include "tests/support/x11/x_session.hpp"

namespace test_support {

// RunningCompositor: a compositing manager of the distribution's (xcompmgr) on the session, from
// construction until destruction, as composited desktops have one. Fails the test when it doesn't
// take the compositing manager's selection, or when the selection outlives it. The session's
// tests run one at a time, so no other test sees it.
class RunningCompositor {
public:
    explicit RunningCompositor(const XSession& session);
    ~RunningCompositor();
    RunningCompositor(const RunningCompositor&) = delete;
    RunningCompositor& operator=(const RunningCompositor&) = delete;

    // running: whether a compositing manager owns the screen's selection.
    bool running() const;

private:
    const XSession& session_;
    ChildProcess process_;
};

}  // namespace test_support
