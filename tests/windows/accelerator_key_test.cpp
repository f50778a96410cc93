// Keyboard shortcuts: the program takes none of them, so every key the browser reports before it
// acts on a shortcut keeps the browser's own behaviour (developer tools are off through the
// settings, not here).
#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

TEST(AcceleratorKeys, EveryKeyIsLeftToTheBrowser) {
    struct Case {
        const char* name;
        unsigned key;
    };
    const Case cases[] = {
        {"F5 reload", VK_F5},
        {"Ctrl+F find", 'F'},
        {"Ctrl+P print", 'P'},
        {"Alt+Left back", VK_LEFT},
        {"F12 developer tools", VK_F12},
    };
    AppRun app;
    for (const Case& c : cases) {
        app.script().acceleratorKey(c.key);
    }
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);

    // Handled stays FALSE, and the program never even looks at the args.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string number = std::to_string(i + 1);
        expected.push_back("Event.AcceleratorKeyPressed " + number + " " +
                           std::to_string(cases[i].key));
        expected.push_back("Event.AcceleratorKeyHandled " + number + " 0");
    }
    std::vector<std::string> seen;
    for (const std::string& line : app.calls()) {
        if (line.starts_with("Event.AcceleratorKey") || line.starts_with("AcceleratorKeyArgs.")) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace qp::test
