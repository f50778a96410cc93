// Keyboard focus and window-position notices between the host window and the browser.
#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

// Lines equal to `line`, or starting with it.
std::size_t countOf(const std::vector<std::string>& log, const std::string& line,
                    bool prefix = false) {
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto& entry) {
        return prefix ? entry.starts_with(line) : entry == line;
    }));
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
        ASSERT_TRUE(app_.waitForLog("StandIn.Idle"));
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
    EXPECT_GT(focus, indexOf(calls, "StandIn.AddScriptCompleted"));
    EXPECT_LT(focus, indexOf(calls, "WebView.Navigate"));
}

// A user who switches to another program while the browser starts withdraws the focus that the
// window's activation asked for: the browser, once ready, leaves focus where it is. The same holds
// while it starts again after its process exited.
TEST(FocusWhileStarting, SwitchingAwayBeforeTheBrowserIsReadyMovesNoFocus) {
    const struct {
        const char* name;
        std::size_t start; // the start the user switches away during: 1 at startup
    } cases[] = {
        {"at startup", 1},
        {"when starting again", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.script().controllerDelayMs(1500);
        if (c.start == 2) {
            app.script().processFailed(0);
        }
        app.start();
        ASSERT_NE(app.waitForWindow(), nullptr);
        const std::string asked = "Environment.CreateCoreWebView2Controller";
        ASSERT_TRUE(waitUntil([&] { return countOf(app.log(), asked, true) == c.start; }, 30s));
        SendMessageW(app.window(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, FALSE), 0);
        ASSERT_TRUE(waitUntil(
            [&] { return countOf(app.log(), "WebView.Navigate", true) == c.start; }, 30s));
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        auto calls = app.calls();
        std::size_t from = 0;
        for (std::size_t seen = 0; from < calls.size(); ++from) {
            if (calls[from].starts_with(asked) && ++seen == c.start) {
                break;
            }
        }
        const std::vector<std::string> after(calls.begin() + static_cast<std::ptrdiff_t>(from),
                                             calls.end());
        EXPECT_EQ(countOf(after, "Controller.MoveFocus", true), 0u) << "focus taken from the user";
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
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

// A window of another program (this test's own), made the active window of the desktop.
class OtherProgramWindow {
  public:
    OtherProgramWindow() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuarndelTestOtherProgram";
        (void)RegisterClassExW(&windowClass); // a second registration fails harmlessly
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"Another program",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
        (void)SetForegroundWindow(window_);
    }
    ~OtherProgramWindow() { DestroyWindow(window_); }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Pumps this thread's messages until the window is the active one of the desktop.
    [[nodiscard]] bool waitUntilActive() const {
        return waitUntil(
            [this] {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    DispatchMessageW(&message);
                }
                return GetForegroundWindow() == window_;
            },
            10s);
    }

  private:
    HWND window_ = nullptr;
};

// The browser's process exits while the user works in another program: the new browser, once
// ready, leaves focus where it is (the window is not active, so there is no focus to put back).
TEST(FocusWhileStarting, AStartAgainWhileAnotherProgramIsActiveMovesNoFocus) {
    AppRun app;
    app.script().eventDelayMs(4000).processFailed(0);
    app.start();
    ASSERT_NE(app.waitForWindow(), nullptr);
    ASSERT_TRUE(app.waitForLog("WebView.Navigate"));
    OtherProgramWindow other;
    ASSERT_TRUE(other.waitUntilActive());
    ASSERT_EQ(countOf(app.log(), "Event.ProcessFailed", true), 0u) << "the exit came too early";
    ASSERT_TRUE(waitUntil([&] { return countOf(app.log(), "WebView.Navigate", true) == 2; }, 30s));
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    auto calls = app.calls();
    auto exited = std::find(calls.begin(), calls.end(), "Event.ProcessFailed 1 0");
    ASSERT_NE(exited, calls.end());
    EXPECT_EQ(countOf(std::vector<std::string>(exited, calls.end()), "Controller.MoveFocus", true),
              0u)
        << "focus taken from the other program";
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

} // namespace
} // namespace qp::test
