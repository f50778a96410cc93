// The main window on a primary screen smaller than the window: centred all the same, so its origin
// is negative; the system clamps its size to the largest it allows.
#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp::test {
namespace {

TEST(MainWindowSmallScreen, CentredAtANegativeOriginThenMaximised) {
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    AppRun app;
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    auto log = app.log();
    auto created = logLinesStartingWith(log, "Window.State ");
    auto atNavigate = logLinesStartingWith(log, "Window.StateAtNavigate ");
    ASSERT_EQ(created.size(), 1u);
    ASSERT_EQ(atNavigate.size(), 1u);

    int width = std::min(1440, GetSystemMetrics(SM_CXMAXTRACK));
    int height = std::min(900, GetSystemMetrics(SM_CYMAXTRACK));
    EXPECT_EQ(logField(created[0], "rect"),
              "-37,-66," + std::to_string(-37 + width) + "," + std::to_string(-66 + height));
    EXPECT_EQ(logField(created[0], "visible"), "1");
    EXPECT_EQ(logField(created[0], "zoomed"), "0");
    EXPECT_EQ(logField(atNavigate[0], "zoomed"), "1");

    ASSERT_NE(app.waitForWindow(), nullptr);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

} // namespace
} // namespace qp::test
