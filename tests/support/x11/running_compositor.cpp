/*
 * Runs xcompmgr in the session's environment for the object's life: construction waits up to a
 * minute for it to own the compositing selection, and destruction kills it and waits as long for
 * the selection to go.
 */
#include "tests/support/x11/running_compositor.hpp"

#include "platform/x11/x11_compositor.hpp"
#include "platform/x11/x11_connection.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace test_support {

RunningCompositor::RunningCompositor(const XSession& session)
    : session_(session), process_({"xcompmgr"}, session.environment()) {
    EXPECT_TRUE(eventually([&] { return running(); }, std::chrono::minutes(1)))
        << "xcompmgr didn't take the compositing manager's selection";
}

RunningCompositor::~RunningCompositor() {
    process_.kill();
    EXPECT_TRUE(eventually([&] { return !running(); }, std::chrono::minutes(1)))
        << "the compositing manager's selection outlived xcompmgr";
}

bool RunningCompositor::running() const {
    // Both waits poll this, and each call opens a connection of its own.
    return platform::compositorActive(platform::X11Connection(session_.display));
}

}  // namespace test_support
