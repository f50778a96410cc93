// The main window when the browser's processes fail while it runs: the browser started again in
// the same window after its process exited, a reload after the page's renderer exited, nothing for
// the other kinds, and the bound on how often that happens.
#include "product/identity.hpp"
#include "tests/windows/support/app_run.hpp"
#include "tests/windows/support/message_box.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

const std::string browserExited = "WebView2 browser process exited; starting the browser again";
const std::string renderExited = "WebView2 render process exited; reloading the page";

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t countOf(const std::vector<std::string>& lines, const std::string& prefix) {
    return logLinesStartingWith(lines, prefix).size();
}

TEST(Recovery, BrowserProcessExitStartsTheBrowserAgainInTheSameWindow) {
    AppRun app;
    const std::wstring call = LR"({"id":7,"method":"after","params":[]})";
    app.script().processFailed(0).messageString(call);
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(app.window(), &client));

    const std::vector<std::string> startup =
        browserStartCalls(app, {clientOfCreatedWindow(), client});
    // The new browser starts once the old one's processes are reported gone.
    const std::vector<std::string> recovery =
        concat({"Event.ProcessFailed 1 0", "ProcessFailedArgs.get_ProcessFailedKind",
                "Event.BrowserProcessExited 1 4004", "Controller.Close"},
               browserStartCalls(app, {client}));
    const std::vector<std::string> afterwards = {
        "Event.WebMessageReceived 1",
        "WebMessageArgs.TryGetWebMessageAsString",
        "WebView.PostWebMessageAsString " + quotedText(call),
        "WebView.ExecuteScript \"window._rpc[7].resolve(null); window._rpc[7] = undefined\"",
        "StandIn.Idle",
    };
    EXPECT_EQ(joinedLines(app.callsWithoutFocusOrMoves()),
              joinedLines(concat(concat(startup, recovery), afterwards)));

    // The same window, never destroyed, in the same place and state; the dead browser gets no
    // call after its process exited but Close.
    auto log = app.log();
    EXPECT_TRUE(logLinesStartingWith(log, "Dead.").empty());
    auto atNavigate = logLinesStartingWith(log, "Window.StateAtNavigate ");
    ASSERT_EQ(atNavigate.size(), 2u);
    EXPECT_EQ(atNavigate[1], atNavigate[0]);
    EXPECT_EQ(logField(atNavigate[1], "zoomed"), "1");
    EXPECT_TRUE(IsZoomed(app.window()));
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(app.window(), &rect));
    EXPECT_EQ(logField(atNavigate[1], "rect"), rectText(rect));
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{browserExited});
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

// A failure reported while the browser is to be started again (several at once, on the webview
// whose browser has exited) is left to that restart: one new browser, no reload of a page that is
// going away, and no second diagnostic.
TEST(Recovery, AFailureWhileARestartIsPendingIsLeftToIt) {
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"browser exited again", 0},
        {"renderer exited", 1},
        {"renderer unresponsive", 2},
        {"GPU process exited", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.script().processFailed({0, c.kind});
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        const auto log = app.log();
        EXPECT_EQ(countOf(log, "Event.ProcessFailed"), 2u);
        EXPECT_EQ(countOf(log, "ProcessFailedArgs.get_ProcessFailedKind"), 1u);
        EXPECT_EQ(countOf(log, "Loader.CreateCoreWebView2EnvironmentWithOptions"), 2u);
        EXPECT_EQ(countOf(log, "WebView.Navigate"), 2u);
        EXPECT_EQ(countOf(log, "WebView.Reload"), 0u);
        EXPECT_EQ(app.diagnostics(), std::vector<std::string>{browserExited});
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// Focus goes into the new browser as it went into the first one when the window is active.
TEST(Recovery, FocusGoesIntoTheNewBrowserWhenTheWindowIsActive) {
    AppRun app;
    app.script().processFailed(0);
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    auto calls = app.calls();
    auto from = std::find(calls.begin(), calls.end(), "Event.ProcessFailed 1 0");
    ASSERT_NE(from, calls.end());
    std::vector<std::string> recovery(from, calls.end());
    auto subscribed = std::find(recovery.begin(), recovery.end(), "WebView.add_ProcessFailed");
    auto focus = std::find(recovery.begin(), recovery.end(), "Controller.MoveFocus 0");
    auto ready = std::find_if(recovery.begin(), recovery.end(), [](const std::string& line) {
        return line.starts_with("StandIn.AddScriptCompleted");
    });
    auto navigate = std::find_if(recovery.begin(), recovery.end(), [](const std::string& line) {
        return line.starts_with("WebView.Navigate");
    });
    ASSERT_NE(focus, recovery.end()) << "no focus for the new browser";
    EXPECT_LT(subscribed, focus);
    EXPECT_LT(ready, focus) << "focus before the browser was ready";
    EXPECT_LT(focus, navigate);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

TEST(Recovery, RendererExitReloadsOtherKindsCallNothing) {
    struct Case {
        int kind;
        std::vector<std::string> calls; // after the event's own lines
        std::string diagnostic;
    };
    const Case cases[] = {
        {1, {"WebView.Reload"}, renderExited},
        {2, {}, "WebView2 render process unresponsive"},
        {3, {}, "WebView2 process failed, kind 3"},
        {4, {}, "WebView2 process failed, kind 4"},
        {5, {}, "WebView2 process failed, kind 5"},
        {6, {}, "WebView2 process failed, kind 6"},
        {7, {}, "WebView2 process failed, kind 7"},
        {8, {}, "WebView2 process failed, kind 8"},
        {9, {}, "WebView2 process failed, kind 9"},
        {42, {}, "WebView2 process failed, kind 42"},
        // A renderer that stays unresponsive is reported again about every 15 seconds while it
        // lasts: each time a diagnostic only, however often.
        {2, {}, "WebView2 render process unresponsive"},
        {2, {}, "WebView2 render process unresponsive"},
        {2, {}, "WebView2 render process unresponsive"},
    };
    AppRun app;
    std::vector<std::string> expected = {"NavigationArgs.get_IsSuccess"}; // the home page loaded
    std::vector<std::string> diagnostics;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        app.script().processFailed(cases[i].kind);
        expected.push_back("Event.ProcessFailed " + std::to_string(i + 1) + " " +
                           std::to_string(cases[i].kind));
        expected.push_back("ProcessFailedArgs.get_ProcessFailedKind");
        expected.insert(expected.end(), cases[i].calls.begin(), cases[i].calls.end());
        diagnostics.push_back(cases[i].diagnostic);
    }
    expected.push_back("StandIn.Idle");
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    auto calls = app.callsWithoutFocusOrMoves();
    auto navigate = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line.starts_with("WebView.Navigate");
    });
    ASSERT_NE(navigate, calls.end());
    EXPECT_EQ(std::vector<std::string>(navigate + 1, calls.end()), expected);
    EXPECT_EQ(app.diagnostics(), diagnostics);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

// A renderer that exits before the first navigation of a browser has loaded leaves about:blank as
// the current document: the home address is loaded again, not the blank page reloaded. Neither
// the first load's failed completion, which may come before or after the renderer's ProcessFailed,
// nor a page the browser before a start again had loaded, counts as the home page shown. Windows:
// the renderer of a first navigation can die at startup or right after a start again; the order of
// its two events is not documented.
TEST(Recovery, ARendererExitBeforeTheHomePageIsShownLoadsItAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        std::size_t rendererExits;
        std::size_t navigations;                    // all of the home address
        std::vector<std::string> diagnosticsBefore; // before the renderer's
    };
    const Case cases[] = {
        {"at startup, with no completion", {"renderer-exits-before-commit 1"}, 1, 2, {}},
        {"at startup, its failed completion first",
         {"renderer-exits-before-commit 1 failed-completion-first"},
         1,
         2,
         {}},
        // The home page loaded again dies too: the late failed completion of the first load
        // must not have counted as the page shown.
        {"at startup, its failed completion after, twice",
         {"renderer-exits-before-commit 2 failed-completion-after"},
         2,
         3,
         {}},
        {"after a start again",
         {"next-renderer-exits-before-commit 1", "process-failed 0"},
         1,
         3,
         {browserExited}},
        {"after a start again, its failed completion first",
         {"next-renderer-exits-before-commit 1 failed-completion-first", "process-failed 0"},
         1,
         3,
         {browserExited}},
    };
    const std::wstring call = LR"({"id":7,"method":"after","params":[]})";
    const std::string home = "WebView.Navigate " + quotedText(std::wstring(homeURL));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.script().messageString(call);
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        const auto log = app.log();
        EXPECT_EQ(logLinesStartingWith(log, "WebView.Navigate"),
                  std::vector<std::string>(c.navigations, home));
        EXPECT_EQ(countOf(log, "WebView.Reload"), 0u);
        EXPECT_EQ(countOf(log, "StandIn.RendererExitedBeforeCommit"), c.rendererExits);
        EXPECT_EQ(logLinesStartingWith(log, "WebView.PostWebMessageAsString"),
                  std::vector<std::string>{"WebView.PostWebMessageAsString " + quotedText(call)});
        std::vector<std::string> diagnostics = c.diagnosticsBefore;
        diagnostics.insert(diagnostics.end(), c.rendererExits, renderExited);
        EXPECT_EQ(app.diagnostics(), diagnostics);
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// The end is said to the user: the window that vanishes would leave them guessing.
TEST(Recovery, TheFourthBrowserExitWithinTheBoundIsFatal) {
    AppRun app;
    app.script().processFailed(0).processFailed(0).processFailed(0).processFailed(0);
    app.start();
    expectCannotStartMessage(app, CannotStart::keptFailing, S_OK);
    auto log = app.log();
    EXPECT_EQ(countOf(log, "Event.ProcessFailed"), 4u);
    EXPECT_EQ(countOf(log, "Loader.CreateCoreWebView2EnvironmentWithOptions"), 4u);
    EXPECT_EQ(countOf(log, "WebView.Navigate"), 4u);
    // Nothing is started or called after the fourth exit; the runtime's own events of the dead
    // browser may still come while the message is up.
    auto calls = app.calls();
    auto fourth = std::find(calls.begin(), calls.end(), "Event.ProcessFailed 4 0");
    ASSERT_NE(fourth, calls.end());
    for (auto line = fourth + 1; line != calls.end(); ++line) {
        EXPECT_TRUE(line->starts_with("Event.") || line->find("Args.") != std::string::npos)
            << *line;
    }
    EXPECT_EQ(app.diagnostics(),
              (std::vector<std::string>{browserExited, browserExited, browserExited,
                                        "WebView2 browser process exited after restarting 3 "
                                        "times within 60 seconds; giving up"}));
}

TEST(Recovery, TheFourthRendererExitWithinTheBoundIsLeftOnItsErrorPage) {
    AppRun app;
    app.script().processFailed(1).processFailed(1).processFailed(1).processFailed(1);
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    auto log = app.log();
    EXPECT_EQ(countOf(log, "WebView.Reload"), 3u);
    auto last = std::find(log.begin(), log.end(), "Event.ProcessFailed 4 1");
    ASSERT_NE(last, log.end());
    EXPECT_EQ(countOf(std::vector<std::string>(last, log.end()), "WebView.Reload"), 0u);
    EXPECT_EQ(app.diagnostics(),
              (std::vector<std::string>{renderExited, renderExited, renderExited,
                                        "WebView2 render process exited after reloading 3 times "
                                        "within 60 seconds; leaving its error page"}));
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

std::string retryText(int milliseconds) {
    return "Starting the browser again failed; trying again in " + std::to_string(milliseconds) +
           " ms";
}
const std::string restartGivesUp = "Starting the browser again failed after restarting 3 times "
                                   "within 60 seconds; giving up";

// The diagnostic a start that fails at `where` with E_FAIL writes.
std::string failureText(const std::string& where) {
    if (where == "entry") {
        return "Result: 80004005";
    }
    if (where == "script") {
        return "Adding the page bridge failed with 80004005";
    }
    return (where == "environment" ? "Creating environment failed with "
                                   : "Creating controller failed with ") +
           std::string("80004005");
}

// A runtime that is no longer found gives the runtime-missing prompt at once, also on a try after
// a start that failed otherwise.
TEST(Recovery, StartingAgainWithoutARuntimeGivesThePromptAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        std::vector<std::string> diagnostics; // after browserExited
    };
    const Case cases[] = {
        {"runtime removed", {"next-entry-result 0x80070002"}, {"Result: 80070002"}},
        {"environment not found",
         {"next-environment-result 0x80070002"},
         {"Creating environment failed with 80070002"}},
        // Microsoft's code for a start whose installed runtime was uninstalled, from the entry or
        // a completion.
        {"runtime uninstalled", {"next-entry-result 0x8007064e"}, {"Result: 8007064e"}},
        {"environment uninstalled",
         {"next-environment-result 0x8007064e"},
         {"Creating environment failed with 8007064e"}},
        {"controller uninstalled",
         {"next-controller-result 0x8007064e"},
         {"Creating controller failed with 8007064e"}},
        {"removed while waiting to try again",
         {"failing-starts 2 entry 0x80070002", "next-entry-result 0x80004005"},
         {"Result: 80004005", retryText(1000), "Result: 80070002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.script().processFailed(0);
        app.start();
        HWND box = waitForMessageBox(app.process().id(), 30s);
        ASSERT_NE(box, nullptr);
        // The window stays behind the prompt, as at startup.
        ASSERT_NE(app.waitForWindow(), nullptr);
        EXPECT_TRUE(IsWindowVisible(app.window()));
        EXPECT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
        EXPECT_EQ(app.waitExit(), 0u);
        EXPECT_EQ(app.diagnostics(), concat({browserExited}, c.diagnostics));
        EXPECT_EQ(countOf(app.log(), "WebView.Navigate"), 1u);
        EXPECT_TRUE(logLinesStartingWith(app.log(), "Dead.").empty());
    }
}

// Another program's browser on the user data folder is not waited out when starting again either:
// the cannot-start message at once, from the entry or the controller's completion, no other try
// behind it; a runtime that went away gives the prompt instead (above).
TEST(Recovery, AnotherProgramOnTheProfileEndsAStartAgainAtOnce) {
    struct Case {
        const char* name;
        std::string directive;
        std::string diagnostic;
    };
    const Case cases[] = {
        {"entry", "next-entry-result 0x8007139f", "Result: 8007139f"},
        {"controller", "next-controller-result 0x8007139f",
         "Creating controller failed with 8007139f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.script().line(c.directive).processFailed(0);
        app.start();
        expectCannotStartMessage(app, CannotStart::profileInUse,
                                 HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
        EXPECT_EQ(countOf(app.log(), "Loader.CreateCoreWebView2EnvironmentWithOptions"), 2u);
        EXPECT_EQ(app.diagnostics(), (std::vector<std::string>{browserExited, c.diagnostic}));
        EXPECT_TRUE(logLinesStartingWith(app.log(), "Dead.").empty());
    }
}

// A browser that has just crashed may fail to start once or twice and then work: each failure, in
// the entry or in any of its completions (environment, controller, the page bridge), is tried
// again after 1 s, then 2 s, and the window shows the application again. The exit and the two
// tries are the 3 recoveries the bound allows.
TEST(Recovery, AFailedStartAgainIsTriedAgainUntilItWorks) {
    struct Case {
        std::string where;
        unsigned failures;
    };
    const Case cases[] = {
        {"entry", 1}, {"environment", 1}, {"controller", 1}, {"script", 1},
        {"entry", 2}, {"environment", 2}, {"controller", 2}, {"script", 2},
    };
    const std::wstring call = LR"({"id":7,"method":"after","params":[]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where + " " + std::to_string(c.failures));
        AppRun app;
        app.script()
            .failingStarts(c.failures, c.where, E_FAIL)
            .processFailed(0)
            .messageString(call);
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        auto log = app.log();
        EXPECT_EQ(countOf(log, "StandIn.FailingStart"), c.failures);
        EXPECT_EQ(countOf(log, "Loader.CreateCoreWebView2EnvironmentWithOptions"), 2 + c.failures);
        EXPECT_EQ(countOf(log, "WebView.Navigate"), 2u);
        EXPECT_EQ(logLinesStartingWith(log, "WebView.PostWebMessageAsString"),
                  std::vector<std::string>{"WebView.PostWebMessageAsString " + quotedText(call)});
        EXPECT_TRUE(logLinesStartingWith(log, "Dead.").empty());
        std::vector<std::string> expected = {browserExited, failureText(c.where), retryText(1000)};
        if (c.failures == 2) {
            expected.insert(expected.end(), {failureText(c.where), retryText(2000)});
        }
        EXPECT_EQ(app.diagnostics(), expected);
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// Every try counts toward the bound of 3 recoveries within 60 s, with the browser's exits: only
// once it is spent does the program end with exit status 1.
TEST(Recovery, TriesToStartAgainShareTheBoundWithTheExits) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        std::size_t starts; // entry calls, startup included
        std::vector<std::string> diagnostics;
        CannotStart message;
        HRESULT code;
    };
    const std::string browserGivesUp =
        "WebView2 browser process exited after restarting 3 times within 60 seconds; giving up";
    const Case cases[] = {
        {"every try fails",
         {"failing-starts 3 environment 0x80004005", "process-failed 0"},
         4,
         {browserExited, failureText("environment"), retryText(1000), failureText("environment"),
          retryText(2000), failureText("environment"), restartGivesUp},
         CannotStart::runtimeFailed,
         E_FAIL},
        {"two exits before leave no wait for the third",
         {"process-failed 0", "process-failed 0", "next-controller-result 0x80004005",
          "process-failed 0"},
         4,
         {browserExited, browserExited, browserExited, failureText("controller"), restartGivesUp},
         CannotStart::runtimeFailed,
         E_FAIL},
        {"the next exit after two tries gives up",
         {"failing-starts 2 entry 0x80004005", "process-failed 0", "process-failed 0"},
         4,
         {browserExited, failureText("entry"), retryText(1000), failureText("entry"),
          retryText(2000), browserGivesUp},
         CannotStart::keptFailing,
         S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.start();
        expectCannotStartMessage(app, c.message, c.code);
        EXPECT_EQ(countOf(app.log(), "Loader.CreateCoreWebView2EnvironmentWithOptions"), c.starts);
        EXPECT_EQ(app.diagnostics(), c.diagnostics);
    }
}

const std::string exitedWhileStarting =
    "WebView2 browser process exited while starting the browser";
std::string firstRetryText(int milliseconds) {
    return "Starting the browser failed; trying again in " + std::to_string(milliseconds) + " ms";
}

// A browser process that exits while a start is under way ends that try, at startup and when
// starting again: the dead webview never completes the page bridge, and the next try, after the
// retry's wait, shows the application. Windows: the runtime moves the webview to the closed state
// and reports the exit; its AddScript completion never comes.
TEST(Recovery, ABrowserExitWhileStartingIsAFailedTry) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        std::size_t starts; // entry calls
        std::size_t navigations;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"at startup",
         {"failing-first-starts 1 browser 0"},
         2,
         1,
         {exitedWhileStarting, firstRetryText(1000)}},
        {"when starting again",
         {"failing-starts 1 browser 0", "process-failed 0"},
         3,
         2,
         {browserExited, exitedWhileStarting, retryText(1000)}},
    };
    const std::wstring call = LR"({"id":7,"method":"after","params":[]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.script().messageString(call);
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        EXPECT_TRUE(IsZoomed(app.window()));
        auto log = app.log();
        EXPECT_EQ(countOf(log, "Loader.CreateCoreWebView2EnvironmentWithOptions"), c.starts);
        EXPECT_EQ(countOf(log, "WebView.Navigate"), c.navigations);
        EXPECT_EQ(logLinesStartingWith(log, "WebView.PostWebMessageAsString"),
                  std::vector<std::string>{"WebView.PostWebMessageAsString " + quotedText(call)});
        EXPECT_EQ(app.diagnostics(), c.diagnostics);
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// At startup a controller or page bridge that fails is tried again as when starting again, each
// try from a new environment (Microsoft's advice for a controller's retry), and the window shows
// the application once a try works. Windows: a relaunch right after
// closing, while the previous browser still holds the user data folder, is the common case.
TEST(Recovery, AFailedStartAtStartupIsTriedAgain) {
    struct Case {
        const char* name;
        std::string directive;
        std::size_t starts;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"controller once",
         "failing-first-starts 1 controller 0x80004005",
         2,
         {"Creating controller failed with 80004005", firstRetryText(1000)}},
        {"controller out of memory twice",
         "failing-first-starts 2 controller 0x8007000e",
         3,
         {"Creating controller failed with 8007000e", firstRetryText(1000),
          "Creating controller failed with 8007000e", firstRetryText(2000)}},
        {"page bridge once",
         "failing-first-starts 1 script 0x80004005",
         2,
         {"Adding the page bridge failed with 80004005", firstRetryText(1000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        app.script().line(c.directive).messageString(LR"({"id":7,"method":"after","params":[]})");
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        EXPECT_TRUE(IsZoomed(app.window()));
        auto log = app.log();
        EXPECT_EQ(countOf(log, "Loader.CreateCoreWebView2EnvironmentWithOptions"), c.starts);
        EXPECT_EQ(countOf(log, "Environment.CreateCoreWebView2Controller"), c.starts);
        EXPECT_EQ(countOf(log, "WebView.Navigate"), 1u);
        EXPECT_TRUE(logLinesStartingWith(log, "Dead.").empty());
        EXPECT_EQ(app.diagnostics(), c.diagnostics);
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

const std::string notReported =
    "WebView2 browser processes not reported gone within 3000 ms; starting the browser again";
const std::string folderInUse = "Creating controller failed with 800700aa";
std::string heldText(bool first) {
    return std::string(first ? "Starting the browser failed"
                             : "Starting the browser again failed") +
           ": its user data folder is in use; trying again in 1000 ms";
}

// The restart waits until the old browser's processes are gone and its user data folder is free:
// for the environment's BrowserProcessExited where the runtime has it (at most 3 s), then, while a
// new controller finds the folder still held, tries again every second without counting those
// tries as crashes. At startup a folder held by the browser of an earlier run is waited for the
// same way. Windows: the processes hold the folder while they end (a crash dump being written);
// the stand-in holds it for the script's time.
TEST(Recovery, AStartWaitsForTheUserDataFolderToBeFree) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        std::size_t navigations;
        std::vector<std::string> diagnosticsFirst; // the first ones, exactly
        std::string heldRetry; // "": no try finds the folder held; else every later line is
                               // a held folder and its retry
    };
    const Case cases[] = {
        {"reported gone after 2 s",
         {"browser-exit-ms 2000", "process-failed 0"},
         2,
         {browserExited},
         ""},
        {"reported gone after 5 s, past the wait",
         {"browser-exit-ms 5000", "process-failed 0"},
         2,
         {browserExited, notReported},
         heldText(false)},
        {"an older runtime, held for 5 s",
         {"no-environment5", "browser-exit-ms 5000", "process-failed 0"},
         2,
         {browserExited},
         heldText(false)},
        {"never reported, held for 1 s",
         {"no-browser-process-exited", "browser-exit-ms 1000", "process-failed 0"},
         2,
         {browserExited, notReported},
         ""},
        {"held by an earlier run at startup",
         {"folder-held-at-start-ms 2500"},
         1,
         {},
         heldText(true)},
    };
    const std::wstring call = LR"({"id":7,"method":"after","params":[]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.script().messageString(call);
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        const auto log = app.log();
        EXPECT_EQ(countOf(log, "WebView.Navigate"), c.navigations);
        const auto diagnostics = app.diagnostics();
        ASSERT_GE(diagnostics.size(), c.diagnosticsFirst.size());
        EXPECT_EQ(std::vector<std::string>(diagnostics.begin(),
                                           diagnostics.begin() + c.diagnosticsFirst.size()),
                  c.diagnosticsFirst);
        std::vector<std::string> rest(diagnostics.begin() + c.diagnosticsFirst.size(),
                                      diagnostics.end());
        EXPECT_EQ(countOf(log, "StandIn.FolderInUse") * 2, rest.size());
        if (c.heldRetry.empty()) {
            EXPECT_TRUE(rest.empty());
        } else {
            EXPECT_FALSE(rest.empty());
            for (std::size_t i = 0; i < rest.size(); ++i) {
                EXPECT_EQ(rest[i], i % 2 == 0 ? folderInUse : c.heldRetry);
            }
        }
        // Each try from a new environment.
        EXPECT_EQ(countOf(log, "Loader.CreateCoreWebView2EnvironmentWithOptions"),
                  c.navigations + countOf(log, "StandIn.FolderInUse"));
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// The runtime raises a browser's ProcessFailed and its environment's BrowserProcessExited in no
// guaranteed order. Either way the browser starts again once both have come, and an exit reported
// first is not waited for once more (3 s, then "not reported gone").
TEST(Recovery, TheBrowserStartsAgainWhicheverOfItsFailureAndItsExitComesFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        bool exitFirst;
    };
    const Case cases[] = {
        {"the failure first", {"process-failed 0"}, false},
        {"the exit first", {"browser-exit-reported-first", "process-failed 0"}, true},
    };
    const std::wstring call = LR"({"id":7,"method":"after","params":[]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.script().messageString(call);
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        const auto calls = app.calls();
        const auto at = [&](const std::string& prefix) {
            return std::find_if(calls.begin(), calls.end(),
                                [&](const std::string& line) { return line.starts_with(prefix); });
        };
        const auto failed = at("Event.ProcessFailed 1 0");
        const auto exited = at("Event.BrowserProcessExited 1 ");
        const auto restarted = at("Controller.Close");
        ASSERT_NE(failed, calls.end());
        ASSERT_NE(exited, calls.end());
        EXPECT_EQ(exited < failed, c.exitFirst) << "the stand-in's order";
        EXPECT_GT(restarted, std::max(failed, exited)) << "started again before both came";
        const auto log = app.log();
        EXPECT_EQ(countOf(log, "WebView.Navigate"), 2u);
        EXPECT_EQ(logLinesStartingWith(log, "WebView.PostWebMessageAsString"),
                  std::vector<std::string>{"WebView.PostWebMessageAsString " + quotedText(call)});
        EXPECT_TRUE(logLinesStartingWith(log, "Dead.").empty());
        EXPECT_EQ(app.diagnostics(), std::vector<std::string>{browserExited});
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// Closed while it waits to try again: the program ends normally, without another try.
TEST(Recovery, ClosingTheWindowWhileWaitingToStartAgainEndsNormally) {
    AppRun app;
    app.script().failingStarts(3, "entry", E_FAIL).processFailed(0);
    app.start();
    ASSERT_NE(app.waitForWindow(), nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto lines = app.diagnostics();
            return std::find(lines.begin(), lines.end(), retryText(2000)) != lines.end();
        },
        30s));
    const auto closed = std::chrono::steady_clock::now();
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
    // At once, not once the wait is over: the close came right as the 2 s wait began.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s) << "the program waited for the retry";
    EXPECT_EQ(waitForMessageBox(app.process().id(), 0ms), nullptr);
    // Closed during the 2 s wait: the third try, which would fail and end the program with exit
    // status 1, never came.
    EXPECT_EQ(countOf(app.log(), "Loader.CreateCoreWebView2EnvironmentWithOptions"), 3u);
    EXPECT_EQ(app.diagnostics(),
              (std::vector<std::string>{browserExited, failureText("entry"), retryText(1000),
                                        failureText("entry"), retryText(2000)}));
}

// Closed while it waits for the old browser's processes to be gone: the program ends normally and
// starts nothing new.
TEST(Recovery, ClosingTheWindowWhileWaitingForTheOldBrowserEndsNormally) {
    AppRun app;
    app.script().line("browser-exit-ms 20000").processFailed(0);
    app.start();
    ASSERT_NE(app.waitForWindow(), nullptr);
    ASSERT_TRUE(app.waitForLog("StandIn.FolderHeld 20000"));
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(waitForMessageBox(app.process().id(), 0ms), nullptr);
    EXPECT_EQ(countOf(app.log(), "Loader.CreateCoreWebView2EnvironmentWithOptions"), 1u);
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{browserExited});
}

TEST(Recovery, ClosingTheWindowWhileStartingAgainEndsOrderly) {
    AppRun app;
    app.script().nextEntryResult(S_OK).processFailed(0); // the new start never completes
    app.start();
    ASSERT_NE(app.waitForWindow(), nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return countOf(app.log(), "Loader.CreateCoreWebView2EnvironmentWithOptions") == 2; },
        30s));
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(waitForMessageBox(app.process().id(), 0ms), nullptr);
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{browserExited});
    EXPECT_TRUE(logLinesStartingWith(app.log(), "Dead.").empty());
}

// Each time the browser is ready again the retries begin anew: a failed start in a later episode
// waits the first step again, not the doubled one of the episode before. The stand-in moves the
// program's clock on a minute between the episodes, so that the bound has room for both.
TEST(Recovery, ALaterEpisodeWaitsTheFirstStepAgain) {
    AppRun app;
    app.script()
        .failingStarts(1, "entry", E_FAIL)
        .processFailed(0)
        .line("host-clock-jump 61000")
        .nextEntryResult(E_FAIL)
        .processFailed(0);
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return countOf(app.log(), "WebView.Navigate") == 3; }, 30s));
    EXPECT_EQ(app.diagnostics(),
              (std::vector<std::string>{browserExited, failureText("entry"), retryText(1000),
                                        browserExited, failureText("entry"), retryText(1000)}));
    EXPECT_TRUE(logLinesStartingWith(app.log(), "Dead.").empty());
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

// A first start that took tries leaves none of them to the browser's later episodes: a failure
// after a failed controller at startup waits the first step again, and a folder held at startup
// is not counted from then when it is held again a minute later (the host's clock moved on).
TEST(Recovery, AFirstStartThatTookTriesLeavesNoneToALaterEpisode) {
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"a failed controller at startup",
         {"failing-first-starts 1 controller 80004005", "next-entry-result 80004005",
          "process-failed 0"},
         {"Creating controller failed with 80004005", firstRetryText(1000), browserExited,
          failureText("entry"), retryText(1000)}},
        {"a folder held at startup, and again a minute later",
         {"folder-held-at-start-ms 1500", "no-environment5", "browser-exit-ms 1500",
          "host-clock-jump 61000", "process-failed 0"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        for (const std::string& directive : c.directives) {
            app.script().line(directive);
        }
        app.start();
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        ASSERT_NE(app.waitForWindow(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return countOf(app.log(), "WebView.Navigate") == 2; }, 30s))
            << "no home page after the later episode";
        if (!c.diagnostics.empty()) {
            EXPECT_EQ(app.diagnostics(), c.diagnostics);
        } else {
            // Held at startup and held again: every line a held folder, its retry, or the exit.
            for (const std::string& line : app.diagnostics()) {
                EXPECT_TRUE(line == folderInUse || line == heldText(true) ||
                            line == heldText(false) || line == browserExited)
                    << line;
            }
            EXPECT_GE(countOf(app.log(), "StandIn.FolderInUse"), 2u);
        }
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

} // namespace
} // namespace qp::test
