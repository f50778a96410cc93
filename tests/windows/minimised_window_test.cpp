// A minimised window lets its page rest: the browser is hidden and keeps its bounds, and is shown
// again, at the client area's new size, when the window is restored or maximised; a browser that
// starts (or starts again) while the window is minimised is hidden as soon as it exists.
#include "product/identity.hpp"
#include "shell/bridge_script.hpp"

#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

std::size_t countOf(const std::vector<std::string>& log, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [&](const auto& line) { return line.starts_with(prefix); }));
}

// The calls that show, size and load the page, from the `nth` (1: the first) call starting with
// `from` on, `from` itself left out; the whole log if there is no such call.
std::vector<std::string> pageCallsAfter(const std::vector<std::string>& calls,
                                        const std::string& from, std::size_t nth) {
    auto at = calls.begin();
    for (std::size_t seen = 0; at != calls.end(); ++at) {
        if (at->starts_with(from) && ++seen == nth) {
            ++at;
            break;
        }
    }
    std::vector<std::string> kept;
    std::copy_if(at, calls.end(), std::back_inserter(kept), [](const std::string& line) {
        return line.starts_with("Controller.put_Bounds ") ||
               line.starts_with("Controller.put_IsVisible ") ||
               line.starts_with("WebView.AddScriptToExecuteOnDocumentCreated ") ||
               line.starts_with("WebView.Navigate ");
    });
    return kept;
}

std::string clientBounds(HWND window) {
    RECT client{};
    EXPECT_TRUE(GetClientRect(window, &client));
    return "Controller.put_Bounds " + rectText(client);
}

TEST(MinimisedWindow, HidesTheBrowserWithItsBoundsAndShowsItAgainAtTheNewSize) {
    const struct {
        const char* name;
        int show;
    } cases[] = {
        {"restored", SW_RESTORE},
        {"maximised", SW_MAXIMIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        if (c.show == SW_MAXIMIZE) {
            ShowWindow(app.window(), SW_RESTORE); // maximised once ready: first a window of its own
            ASSERT_TRUE(SetWindowPos(app.window(), nullptr, 100, 50, 1000, 700,
                                     SWP_NOZORDER | SWP_NOACTIVATE));
        }
        const std::size_t before = app.callsWithoutFocusOrMoves().size();
        ShowWindow(app.window(), SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(app.window()));
        ShowWindow(app.window(), SW_MINIMIZE); // no change: nothing more to tell
        auto calls = app.callsWithoutFocusOrMoves();
        const std::size_t minimised = calls.size();
        // Hidden, and its bounds left as they were (not the empty client area).
        EXPECT_EQ(joinedLines({calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()}),
                  joinedLines({"Controller.put_IsVisible 0"}));

        ShowWindow(app.window(), c.show);
        ASSERT_FALSE(IsIconic(app.window()));
        calls = app.callsWithoutFocusOrMoves();
        EXPECT_EQ(
            joinedLines({calls.begin() + static_cast<std::ptrdiff_t>(minimised), calls.end()}),
            joinedLines({clientBounds(app.window()), "Controller.put_IsVisible 1"}));
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// The window is minimised while the controller is being created: the new controller is hidden
// once it exists, before the page bridge is added and the page loaded. At startup the program
// then maximises the window once the browser is ready, which shows it; started again, the browser
// stays hidden until the user restores the window.
TEST(MinimisedWindow, ABrowserStartedWhileMinimisedIsHiddenOnceItExists) {
    const struct {
        const char* name;
        std::size_t start; // the start the window is minimised during: 1 at startup
    } cases[] = {
        {"at startup", 1},
        {"when starting again", 2},
    };
    const std::string asked = "Environment.CreateCoreWebView2Controller";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.script().controllerDelayMs(1500);
        if (c.start == 2) {
            app.script().processFailed(0);
        }
        app.start();
        ASSERT_NE(app.waitForWindow(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return countOf(app.log(), asked) == c.start; }, 30s));
        ShowWindow(app.window(), SW_MINIMIZE);
        ASSERT_TRUE(
            waitUntil([&] { return countOf(app.log(), "WebView.Navigate") == c.start; }, 30s));
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        const std::string bridge =
            "WebView.AddScriptToExecuteOnDocumentCreated " + quotedText(std::wstring(bridgeScript));
        const std::string navigate = "WebView.Navigate " + quotedText(std::wstring(homeURL));
        std::vector<std::string> expected{"Controller.put_IsVisible 0", bridge};
        if (c.start == 1) {
            ASSERT_TRUE(IsZoomed(app.window()));
            expected.push_back(clientBounds(app.window()));
            expected.push_back("Controller.put_IsVisible 1");
        } else {
            ASSERT_TRUE(IsIconic(app.window()));
        }
        expected.push_back(navigate);
        EXPECT_EQ(joinedLines(pageCallsAfter(app.callsWithoutFocusOrMoves(), asked, c.start)),
                  joinedLines(expected));
        if (c.start == 2) {
            ShowWindow(app.window(), SW_RESTORE);
            expected.push_back(clientBounds(app.window()));
            expected.push_back("Controller.put_IsVisible 1");
            EXPECT_EQ(joinedLines(pageCallsAfter(app.callsWithoutFocusOrMoves(), asked, c.start)),
                      joinedLines(expected));
        }
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

} // namespace
} // namespace qp::test
