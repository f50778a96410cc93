// Keyboard focus and window-position notices between the host window and the browser.
#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

std::size_t countOf(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
}

std::size_t indexOf(const std::vector<std::string>& log, const std::string& prefix) {
    auto found = std::find_if(log.begin(), log.end(),
                              [&](const std::string& line) { return line.starts_with(prefix); });
    return static_cast<std::size_t>(found - log.begin());
}

HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus
                                                                              : nullptr;
}

class Focus : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.start();
        ASSERT_TRUE(app_.waitForLog("Fake.Idle"));
        ASSERT_NE(app_.waitForWindow(), nullptr);
    }
    void TearDown() override {
        app_.close();
        EXPECT_EQ(app_.waitExit(), 0u);
    }
    AppRun app_;
};

// Showing the window activates it before the browser exists; the focus request waits for it.
TEST_F(Focus, ActivationBeforeTheBrowserIsReadyIsHonouredOnceReady) {
    auto calls = app_.calls();
    std::size_t focus = indexOf(calls, "Controller.MoveFocus 0");
    ASSERT_LT(focus, calls.size());
    EXPECT_GT(focus, indexOf(calls, "Fake.AddScriptCompleted"));
    EXPECT_LT(focus, indexOf(calls, "WebView.Navigate"));
}

// Only the low word says whether the window is activated: minimising sends WA_INACTIVE with the
// minimised flag in the high word, which is non-zero.
TEST_F(Focus, ActivationMovesFocusIntoTheBrowserDeactivationDoesNot) {
    const struct {
        const char* name;
        WPARAM wParam;
        bool movesFocus;
    } cases[] = {
        {"deactivated", MAKEWPARAM(WA_INACTIVE, FALSE), false},
        {"deactivated by minimising", MAKEWPARAM(WA_INACTIVE, TRUE), false},
        {"activated", MAKEWPARAM(WA_ACTIVE, FALSE), true},
        {"activated while minimised", MAKEWPARAM(WA_ACTIVE, TRUE), true},
        {"activated by a click", MAKEWPARAM(WA_CLICKACTIVE, FALSE), true},
        {"activated by a click while minimised", MAKEWPARAM(WA_CLICKACTIVE, TRUE), true},
    };
    const std::string moveFocus = "Controller.MoveFocus 0";
    for (const auto& c : cases) {
        std::size_t before = countOf(app_.log(), moveFocus);
        SendMessageW(app_.window(), WM_ACTIVATE, c.wParam, 0);
        EXPECT_EQ(countOf(app_.log(), moveFocus), before + (c.movesFocus ? 1 : 0)) << c.name;
    }
}

TEST_F(Focus, MovingTheWindowNotifiesTheBrowser) {
    const std::string notice = "Controller.NotifyParentWindowPositionChanged";
    ShowWindow(app_.window(), SW_RESTORE);
    std::size_t before = countOf(app_.log(), notice);
    ASSERT_TRUE(SetWindowPos(app_.window(), nullptr, 123, 45, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_GT(countOf(app_.log(), notice), before);
}

// A click on the title bar takes focus out of the page into the host window.
TEST_F(Focus, TitleBarClickFocusesTheHostWindow) {
    HWND window = app_.window();
    DWORD appThread = GetWindowThreadProcessId(window, nullptr);
    ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), appThread, TRUE));
    SetFocus(nullptr);
    AttachThreadInput(GetCurrentThreadId(), appThread, FALSE);
    ASSERT_EQ(focusOf(window), nullptr);

    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    POINT caption{(rect.left + rect.right) / 2,
                  rect.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
    ASSERT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    ASSERT_TRUE(SetCursorPos(caption.x, caption.y));
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, clicks, sizeof(INPUT)), 2u);
    EXPECT_TRUE(waitUntil([&] { return focusOf(window) == window; }, 10s));
}

} // namespace
} // namespace qp::test
