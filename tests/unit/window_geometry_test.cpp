/*
 * Checks centredOrigin, which centres a window on a screen as (screen − window) / 2 on each axis,
 * floored. It also checks windowSizeOrDefault, which replaces each zero dimension on its own with
 * 640 or 480.
 */
#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace qp {
namespace {

TEST(WindowGeometry, CentresRoundingTowardsMinusInfinity) {
    struct Case {
        WindowSize screen;
        WindowSize window;
        int x;
        int y;
    };
    // Worked: 1441 − 1440 gives 0.5, floored to 0, and 1439 − 1440 gives −0.5, floored to −1.
    // INT_MAX − INT_MIN is 2^32 − 1, which would overflow in int, and its half floors to INT_MAX.
    const Case cases[] = {
        {{1920, 1080}, {1440, 900}, 240, 90},
        {{1366, 768}, {1440, 900}, -37, -66}, // larger than the screen: -36.5 and -66
        {{1441, 901}, {1440, 900}, 0, 0},     // 0.5 rounds down
        {{1439, 899}, {1440, 900}, -1, -1},   // -0.5 rounds down too, not towards zero
        {{1440, 900}, {1440, 900}, 0, 0},
        {{0, 0}, {1440, 900}, -720, -450},
        {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, INT_MAX, INT_MAX}, // no overflow on the way
    };
    for (const Case& c : cases) {
        WindowOrigin origin = centredOrigin(c.screen, c.window);
        EXPECT_EQ(origin.x, c.x) << c.screen.width << " - " << c.window.width;
        EXPECT_EQ(origin.y, c.y) << c.screen.height << " - " << c.window.height;
    }
}

TEST(WindowGeometry, ZeroSizeTakesTheDefault) {
    WindowSize both = windowSizeOrDefault({0, 0});
    EXPECT_EQ(both.width, 640);
    EXPECT_EQ(both.height, 480);
    WindowSize kept = windowSizeOrDefault({1440, 0});
    EXPECT_EQ(kept.width, 1440);
    EXPECT_EQ(kept.height, 480);
    WindowSize given = windowSizeOrDefault({1440, 900});
    EXPECT_EQ(given.width, 1440);
    EXPECT_EQ(given.height, 900);
}

} // namespace
} // namespace qp
