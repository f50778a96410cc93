// The main window as the program shows it, and the calls it makes into the (stand-in) runtime.
#include "product/identity.hpp"
#include "shell/bridge_script.hpp"

#include "tests/windows/support/app_run.hpp"
#include "tests/windows/support/message_box.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

TEST(MainWindow, CentredAndVisibleWhileStartingThenMaximisedOnceReady) {
    AppRun app;
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    auto log = app.log();
    auto created = logLinesStartingWith(log, "Window.State ");
    auto atNavigate = logLinesStartingWith(log, "Window.StateAtNavigate ");
    ASSERT_EQ(created.size(), 1u);
    ASSERT_EQ(atNavigate.size(), 1u);
    // Read when the controller was asked for: before the browser existed.
    EXPECT_EQ(logField(created[0], "class"), "\"webview\"");
    EXPECT_NE(created[0].find(" title=\"Quarndel Pro\" "), std::string::npos) << created[0];
    EXPECT_EQ(logField(created[0], "visible"), "1");
    EXPECT_EQ(logField(created[0], "zoomed"), "0");
    EXPECT_EQ(logField(created[0], "rect"), "240,90,1680,990");
    EXPECT_EQ(logField(created[0], "bigIcon"), "1");
    EXPECT_EQ(logField(created[0], "smallIcon"), "1");
    EXPECT_EQ(logField(created[0], "iconsFromResource1"), "1");
    // Maximised only once the browser was ready, before navigating.
    EXPECT_EQ(logField(atNavigate[0], "visible"), "1");
    EXPECT_EQ(logField(atNavigate[0], "zoomed"), "1");

    ASSERT_NE(app.waitForWindow(), nullptr);
    EXPECT_EQ(windowText(app.window()), L"Quarndel Pro");
    EXPECT_TRUE(IsZoomed(app.window()));
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{});
}

TEST(MainWindow, SetsNoSizeLimits) {
    AppRun app;
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    // Filled with values no system would use: the window procedure must leave them as they are.
    MINMAXINFO info{};
    info.ptMaxSize = {11, 12};
    info.ptMaxTrackSize = {13, 14};
    info.ptMinTrackSize = {15, 16};
    EXPECT_EQ(SendMessageW(app.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxSize.x, 11);
    EXPECT_EQ(info.ptMaxSize.y, 12);
    EXPECT_EQ(info.ptMaxTrackSize.x, 13);
    EXPECT_EQ(info.ptMaxTrackSize.y, 14);
    EXPECT_EQ(info.ptMinTrackSize.x, 15);
    EXPECT_EQ(info.ptMinTrackSize.y, 16);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

TEST(MainWindow, CallsIntoTheRuntimeInOrder) {
    AppRun app;
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    // The maximising resize comes before navigating; its bounds are the maximised client area.
    RECT client{};
    ASSERT_TRUE(GetClientRect(app.window(), &client));
    std::vector<std::string> expected = browserStartCalls(app, {clientOfCreatedWindow(), client});
    expected.push_back("StandIn.Idle");
    EXPECT_EQ(joinedLines(app.callsWithoutFocusOrMoves()), joinedLines(expected));
    EXPECT_EQ(quotedText(std::wstring(bridgeScript)),
              "\"window.external={invoke:s=>window.chrome.webview.postMessage(s)}\"");
    for (const std::string& line : logLinesStartingWith(app.log(), "Handler.")) {
        EXPECT_TRUE(line.ends_with(".QueryInterface ok")) << line;
    }
    // The runtime needs its caller in a single-threaded apartment (the stand-in fails the entry for
    // any other, as the real one does): the UI thread's, the first of the process.
    auto apartment = logLinesStartingWith(app.log(), "Thread.Apartment ");
    ASSERT_EQ(apartment.size(), 1u);
    EXPECT_TRUE(apartment[0] == "Thread.Apartment mainsta" ||
                apartment[0] == "Thread.Apartment sta")
        << apartment[0];
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
    // Kept for the life of the process, not released at exit while the runtime's handlers still
    // point at the window object.
    for (const char* gone :
         {"Environment.Destroyed", "Controller.Destroyed", "WebView.Destroyed"}) {
        EXPECT_TRUE(logLinesStartingWith(app.log(), gone).empty()) << gone;
    }
}

TEST(MainWindow, BoundsFollowTheClientAreaAfterAResize) {
    AppRun app;
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    ShowWindow(app.window(), SW_RESTORE);
    ASSERT_TRUE(
        SetWindowPos(app.window(), nullptr, 100, 50, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE));
    RECT client{};
    ASSERT_TRUE(GetClientRect(app.window(), &client));
    auto bounds = logLinesStartingWith(app.log(), "Controller.put_Bounds ");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back(), "Controller.put_Bounds " + rectText(client));
    EXPECT_EQ(client.right - client.left, 1000 - (1440 - clientOfCreatedWindow().right));
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

TEST(MainWindow, ClosingWhileTheBrowserStartsEndsWithoutPrompt) {
    AppRun app;
    app.script().entryResult(S_OK); // the start never completes
    app.start();
    ASSERT_NE(app.waitForWindow(), nullptr);
    ASSERT_TRUE(app.waitForLog("Loader.CreateCoreWebView2EnvironmentWithOptions"));
    EXPECT_TRUE(IsWindowVisible(app.window()));
    EXPECT_FALSE(IsZoomed(app.window()));
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(app.window(), &rect));
    EXPECT_EQ(rectText(rect), "240,90,1680,990");
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(waitForMessageBox(app.process().id(), 0ms), nullptr);
    EXPECT_TRUE(logLinesStartingWith(app.log(), "WebView.Navigate").empty());
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{});
}

// A completion may come after the window is gone, even right after it (posted before the close was
// handled): it must not hand the runtime the destroyed window, and a failure it carries is no
// longer fatal. The outcome stays "closed while starting".
TEST(MainWindow, ClosingWhileTheBrowserStartsIgnoresLateCompletions) {
    const struct {
        const char* name;
        std::vector<std::string> directives;
        std::string waitingAt; // the last call before the completion that is held back
        bool deliveredOnClose;
    } cases[] = {
        {"environment after the close",
         {"environment-delay-ms 600000"},
         "Loader.CreateCoreWebView2EnvironmentWithOptions",
         false},
        {"environment as the window goes",
         {"environment-delay-ms 600000", "deliver-delayed-on-window-destroy"},
         "Loader.CreateCoreWebView2EnvironmentWithOptions",
         true},
        {"failed environment as the window goes",
         {"environment-result 0x80004005", "environment-delay-ms 600000",
          "deliver-delayed-on-window-destroy"},
         "Loader.CreateCoreWebView2EnvironmentWithOptions",
         true},
        {"controller after the close", {"controller-delay-ms 600000"}, "Window.State ", false},
        {"controller as the window goes",
         {"controller-delay-ms 600000", "deliver-delayed-on-window-destroy"},
         "Window.State ",
         true},
        {"page bridge after the close",
         {"add-script-delay-ms 600000"},
         "WebView.AddScriptToExecuteOnDocumentCreated",
         false},
        {"page bridge as the window goes",
         {"add-script-delay-ms 600000", "deliver-delayed-on-window-destroy"},
         "WebView.AddScriptToExecuteOnDocumentCreated",
         true},
        {"failed page bridge as the window goes",
         {"add-script-result 0x80004005", "add-script-delay-ms 600000",
          "deliver-delayed-on-window-destroy"},
         "WebView.AddScriptToExecuteOnDocumentCreated",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.start();
        ASSERT_NE(app.waitForWindow(), nullptr);
        ASSERT_TRUE(app.waitForLog(c.waitingAt));
        auto runtimeCalls = [&app] {
            auto calls = app.calls();
            // A controller dropped as the window went ends its browser's processes: the runtime's
            // own doing, not a call of the program.
            std::erase_if(calls, [](const std::string& line) {
                return line.starts_with("StandIn.") ||
                       line.starts_with("Event.BrowserProcessExited");
            });
            return calls;
        };
        auto callsBeforeClose = runtimeCalls();
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
        EXPECT_EQ(waitForMessageBox(app.process().id(), 0ms), nullptr);
        EXPECT_EQ(app.diagnostics(), std::vector<std::string>{});
        EXPECT_EQ(!logLinesStartingWith(app.log(), "StandIn.DeliveredOnWindowDestroy 1").empty(),
                  c.deliveredOnClose);
        EXPECT_EQ(runtimeCalls(), callsBeforeClose);
    }
}

// Per-monitor aware, the program itself applies the rectangle Windows suggests on a monitor of
// another scale; otherwise a restored window keeps its size in pixels there.
TEST(MainWindow, TakesTheSuggestedRectangleWhenTheScaleChanges) {
    AppRun app;
    app.script().line("dpi-changed 144 100,50,1100,750");
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(app.window(), &rect));
    EXPECT_EQ(rectText(rect), "100,50,1100,750");
    RECT client{};
    ASSERT_TRUE(GetClientRect(app.window(), &client));
    EXPECT_EQ(client.right, 1000 - (1440 - clientOfCreatedWindow().right));
    auto bounds = logLinesStartingWith(app.log(), "Controller.put_Bounds ");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back(), "Controller.put_Bounds " + rectText(client));
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

TEST(MainWindow, EntryFailureIsAMissingRuntime) {
    AppRun app;
    app.script().entryResult(static_cast<HRESULT>(0x80070002));
    app.start();
    HWND box = waitForMessageBox(app.process().id(), 30s);
    ASSERT_NE(box, nullptr);
    // The empty window stays behind the prompt, as it was created.
    ASSERT_NE(app.waitForWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(app.window()));
    EXPECT_FALSE(IsZoomed(app.window()));
    // Cancel: nothing else starts. Posted, as the box may still be building its buttons.
    EXPECT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{"Result: 80070002"});
    EXPECT_TRUE(logLinesStartingWith(app.log(), "Environment.").empty());
}

// The environment's and the settings' failures end the start at once; a controller or a page
// bridge that fails every time is tried again within the recovery bound, then ends it too. Each
// end is the cannot-start message with the last code, then exit status 1.
TEST(MainWindow, RuntimeFailuresAfterTheStartAreFatal) {
    struct Case {
        std::string directive;
        std::vector<std::string> diagnostics;
        std::string lastCall; // the call that failed
        HRESULT code;         // as the message shows it
    };
    const auto triedAgain = [](const std::string& diagnostic) {
        return std::vector<std::string>{
            diagnostic,
            "Starting the browser failed; trying again in 1000 ms",
            diagnostic,
            "Starting the browser failed; trying again in 2000 ms",
            diagnostic,
            "Starting the browser failed; trying again in 4000 ms",
            diagnostic,
            "Starting the browser failed after trying 3 times within 60 seconds; giving up"};
    };
    const Case cases[] = {
        {"environment-result 0x80004005",
         {"Creating environment failed with 80004005"},
         "Loader.CreateCoreWebView2EnvironmentWithOptions",
         E_FAIL},
        {"controller-result 0x8007000e", triedAgain("Creating controller failed with 8007000e"),
         "Environment.CreateCoreWebView2Controller", E_OUTOFMEMORY},
        {"add-script-result 0x80004005", triedAgain("Adding the page bridge failed with 80004005"),
         "StandIn.AddScriptCompleted 0x80004005", E_FAIL},
        // Codes without a system message, so the text is the program's own form.
        {"settings-result 0x8badf00d",
         {"HRESULT 0x8badf00d"},
         "WebView.get_Settings",
         static_cast<HRESULT>(0x8badf00d)},
        {"contextmenus-result 0x8badf00e",
         {"HRESULT 0x8badf00e"},
         "Settings.put_AreDefaultContextMenusEnabled 0",
         static_cast<HRESULT>(0x8badf00e)},
        {"devtools-result 0x8badf00f",
         {"HRESULT 0x8badf00f"},
         "Settings.put_AreDevToolsEnabled 0",
         static_cast<HRESULT>(0x8badf00f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directive);
        AppRun app;
        app.script().line(c.directive);
        app.start();
        expectCannotStartMessage(app, CannotStart::runtimeFailed, c.code);
        EXPECT_EQ(app.diagnostics(), c.diagnostics);
        auto calls = app.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(calls.back().starts_with(c.lastCall)) << calls.back();
        EXPECT_TRUE(logLinesStartingWith(app.log(), "WebView.Navigate").empty());
    }
}

TEST(MainWindow, SettingsFailureWithASystemMessageShowsThatMessage) {
    AppRun app;
    app.script().settingsResult(E_ACCESSDENIED);
    app.start();
    // The browser's settings refused, not its folder: the message says the runtime did not start.
    expectCannotStartMessage(app, CannotStart::runtimeFailed, E_ACCESSDENIED);
    wchar_t text[512] = {};
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(E_ACCESSDENIED), 0, text, 512, nullptr);
    ASSERT_GT(length, 0u);
    std::wstring expected(text, length);
    while (!expected.empty() &&
           (expected.back() == L'\n' || expected.back() == L'\r' || expected.back() == L' ')) {
        expected.pop_back();
    }
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{narrow(expected)});
}

// The session's end and the Restart Manager (which closes the program to update or repair what it
// uses, the WebView2 runtime among them) ask with WM_QUERYENDSESSION, then say with WM_ENDSESSION
// whether the end goes ahead: the program lets it, and ends as when the user closes the window.
TEST(MainWindow, EndsWithTheSessionAndForTheRestartManager) {
    const struct {
        const char* name;
        LPARAM reason;
        WPARAM ending; // WM_ENDSESSION's wParam: TRUE, or FALSE for an end called off
    } cases[] = {
        {"shut down", 0, TRUE},
        {"logged off", static_cast<LPARAM>(ENDSESSION_LOGOFF), TRUE},
        {"closed by the Restart Manager", static_cast<LPARAM>(ENDSESSION_CLOSEAPP), TRUE},
        {"called off", 0, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        DWORD_PTR answer = 0;
        ASSERT_NE(SendMessageTimeoutW(app.window(), WM_QUERYENDSESSION, 0, c.reason,
                                      SMTO_ABORTIFHUNG, 10000, &answer),
                  0);
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
        ASSERT_NE(SendMessageTimeoutW(app.window(), WM_ENDSESSION, c.ending, c.reason,
                                      SMTO_ABORTIFHUNG, 10000, &answer),
                  0);
        if (c.ending == FALSE) {
            EXPECT_FALSE(app.process().waitExit(1s)) << "ended although the end was called off";
            EXPECT_TRUE(IsWindowVisible(app.window()));
            app.close();
        }
        // Windows may end the process once WM_ENDSESSION has returned; this one ends by itself.
        EXPECT_EQ(app.waitExit(), 0u);
        EXPECT_EQ(app.diagnostics(), std::vector<std::string>{});
        EXPECT_TRUE(logLinesStartingWith(app.log(), "Dead.").empty());
    }
}

// Registered so that the Restart Manager starts the program again after it closed it for an update
// or a repair: with no command line, and not after a crash or a hang. Windows tells the
// registration through GetApplicationRestartSettings; Wine 8 answers that with E_NOTIMPL, so the
// stand-in logs the program's call as well.
TEST(MainWindow, RegistersToBeStartedAgainAfterAnUpdate) {
    AppRun app;
    app.script().line("watch-restart-registration");
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    constexpr DWORD notAfterCrashOrHang = RESTART_NO_CRASH | RESTART_NO_HANG;
    EXPECT_EQ(logLinesStartingWith(app.log(), "Host.RegisterApplicationRestart"),
              std::vector<std::string>{"Host.RegisterApplicationRestart null " +
                                       std::to_string(notAfterCrashOrHang)});
    wchar_t commandLine[RESTART_MAX_CMD_LINE] = {};
    DWORD size = RESTART_MAX_CMD_LINE;
    DWORD flags = 0;
    HRESULT got = GetApplicationRestartSettings(app.process().handle(), commandLine, &size, &flags);
    if (got != E_NOTIMPL) {
        EXPECT_EQ(got, S_OK);
        EXPECT_EQ(flags, notAfterCrashOrHang);
        EXPECT_STREQ(commandLine, L"");
    }
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

// The entry's result is S_OK or a failure; any other success, such as S_FALSE, promises no
// completion either, so it is taken as a failed entry: its diagnostic and the runtime-missing
// prompt, never a wait for ever in an empty window.
TEST(MainWindow, AnEntryThatAnswersAnotherSuccessIsAFailure) {
    AppRun app;
    app.script().entryResult(S_FALSE);
    app.start();
    HWND box = waitForMessageBox(app.process().id(), 30s);
    ASSERT_NE(box, nullptr) << "no prompt";
    EXPECT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{"Result: 00000001"});
    EXPECT_TRUE(logLinesStartingWith(app.log(), "Environment.").empty());
}

} // namespace
} // namespace qp::test
