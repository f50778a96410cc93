// End to end with a real browser: the unchanged QuarndelPro.exe finds the stand-in installed as an
// Evergreen runtime (no loader DLL beside it), and the stand-in's browser engine drives Chromium
// through the engine host that the CTest fixture started. The demo web app reports what it saw
// as `demo: ` console lines, which reach the stand-in's log as Page.Console lines; the tests wait
// for those, and use the host's control connection for what a user would do from outside
// (killing processes, looking at the screen).
#include "tests/windows/browser/engine_control.hpp"
#include "tests/windows/support/process.hpp"
#include "tests/windows/support/program_copy.hpp"
#include "tests/windows/support/registry_fixtures.hpp"
#include "tests/windows/support/stand_in_log.hpp"
#include "tests/windows/support/stand_in_script.hpp"
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qp::test {
namespace {

using namespace std::chrono_literals;
constexpr auto timeout = 60s;

// The start of a Page.Console line whose text starts with `text`.
std::string console(const std::string& text) {
    std::string quoted = quotedText(widen(text));
    return "Page.Console " + quoted.substr(0, quoted.size() - 1);
}

class BrowserEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        std::optional<EngineState> state = fixtureEngine();
        if (!state) {
            return;
        }
        state_ = *state;
        stateDir_ = state_.linuxDir;
        control_ = std::make_unique<EngineControl>(state_.enginePort);
        removeRuntimeRegistrations();
        runtime_ = std::make_unique<RegisteredStandIn>();
        makeDirs(localAppData_);
        LaunchOptions& options = options_;
        options.env = files_.env();
        for (const auto& [name, value] : recorder_.env()) {
            options.env[name] = value;
        }
        options.env[L"LOCALAPPDATA"] = localAppData_;
        options.env[L"QP_ENGINE"] = L"browser";
        options.env[L"QP_ENGINE_PORT"] = std::to_wstring(state_.enginePort);
        if (!browserArguments_.empty()) {
            options.env[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = browserArguments_;
        }
        if (exitReportedFirst_) {
            options.env[L"QP_ENGINE_EXIT_REPORTED_FIRST"] = L"1";
        }
        options.stderrFile = dir_ / L"stderr.txt";
        process_ = launch(exe_, options);
        window_ = waitForTopWindow(process_.id(), L"webview", timeout);
        ASSERT_NE(window_, nullptr);
        if (!homePageLoads_) {
            ASSERT_TRUE(waitForLog("Engine.BrowserStarted "));
            browserPid_ = browserPid(0);
            return;
        }
        ASSERT_TRUE(waitForLog(console("demo: ready bridge=")));
        browserPid_ = browserPid(0);
        ASSERT_NE(browserPid_, 0u);
    }

    void TearDown() override {
        if (HasFailure()) { // what the stand-in saw, for the failure's message
            std::vector<std::string> all = log();
            std::string tail;
            for (std::size_t i = all.size() > 60 ? all.size() - 60 : 0; i < all.size(); ++i) {
                tail += all[i].substr(0, 300) + "\n";
            }
            ADD_FAILURE() << "the stand-in's log ends:\n" << tail;
        }
        process_.kill();
        runtime_.reset();
        removeRuntimeRegistrations();
    }

    [[nodiscard]] std::vector<std::string> log() const { return readStandInLog(files_.log); }
    [[nodiscard]] std::vector<std::string> lines(const std::string& prefix) const {
        return logLinesStartingWith(log(), prefix);
    }
    [[nodiscard]] bool waitForLog(const std::string& prefix, int count = 1,
                                  std::chrono::milliseconds within = timeout) const {
        return waitUntil([&] { return static_cast<int>(lines(prefix).size()) >= count; }, within);
    }
    // The pid of the n-th browser started (from 0), or 0.
    [[nodiscard]] unsigned long browserPid(std::size_t n) const {
        auto started = lines("Engine.BrowserStarted ");
        return started.size() > n ? std::stoul(started[n].substr(22)) : 0;
    }
    [[nodiscard]] HWND browserWindow() const {
        return FindWindowExW(window_, nullptr, L"QuarndelStandInBrowser", nullptr);
    }
    [[nodiscard]] std::string pageSize() const {
        RECT client{};
        EXPECT_TRUE(GetClientRect(window_, &client));
        return std::to_string(client.right) + "x" + std::to_string(client.bottom);
    }
    void closeAndExpectExit() {
        EXPECT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
        EXPECT_EQ(process_.waitExit(timeout), 0u);
    }

    // For the program's environment (WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, and whether the
    // stand-in reports a browser's exit before its failure), set by a fixture's constructor; and
    // whether SetUp waits for the demo's page.
    std::wstring browserArguments_;
    bool exitReportedFirst_ = false;
    bool homePageLoads_ = true;
    LaunchOptions options_; // the program's, for a test that starts it again
    std::wstring stateDir_;
    EngineState state_;
    TempDir dir_;
    StandInFiles files_{dir_};
    RecorderFolder recorder_;
    std::unique_ptr<RegisteredStandIn> runtime_;
    std::wstring exe_ = programCopy(dir_);
    std::wstring localAppData_ = dir_ / L"Local";
    Process process_;
    HWND window_ = nullptr;
    unsigned long browserPid_ = 0;
    std::unique_ptr<EngineControl> control_;
};

TEST_F(BrowserEngine, ThePagesCallResolvesWithNullAndItsEntryIsCleared) {
    ASSERT_TRUE(waitForLog(console("demo: call answered ")));
    std::string answered = lines(console("demo: call answered "))[0];
    EXPECT_NE(answered.find("value=null cleared=true"), std::string::npos) << answered;
    EXPECT_TRUE(waitForLog("Engine.NavigationCompleted 1 0 \"https://" + state_.homeHost + "/"));
    EXPECT_EQ(lines(console("demo: ready bridge=true url=https://" + state_.homeHost + "/")).size(),
              1u);
}

TEST_F(BrowserEngine, PlainTextGetsItsEchoAndNoReply) {
    ASSERT_TRUE(waitForLog(console("demo: echo received \"hello from the page\"")));
    ASSERT_TRUE(waitForLog(console("demo: call answered ")));
    Sleep(1000); // a reply to the text would have come by now
    // One reply script, for the page's one call; the text got its echo only.
    EXPECT_EQ(lines("WebView.ExecuteScript ").size(), 1u);
    EXPECT_EQ(lines("WebView.PostWebMessageAsString " + quotedText(L"hello from the page")).size(),
              1u);
    EXPECT_TRUE(lines(console("demo: message ")).empty());
}

TEST_F(BrowserEngine, ClipboardFromTheAppsOriginNeedsNoPromptAnotherOriginsFrameGetsOne) {
    ASSERT_TRUE(waitForLog(console("demo: clipboard allowed")))
        << lines(console("demo: clipboard")).size();
    ASSERT_TRUE(waitForLog(console("demo: frame ready origin=https://" + state_.otherHost)));
    EXPECT_TRUE(lines("Engine.Prompt ").empty());
    // The frame's message never reached the host.
    EXPECT_TRUE(lines("WebView.PostWebMessageAsString " + quotedText(L"from the frame")).empty());

    // The stand-in's own prompt decides, once for each read: Block refuses it, Allow lets it go on.
    const std::string prompted =
        "Engine.Prompt 6 " + quotedText(widen("https://" + state_.otherHost));
    const struct {
        const wchar_t* button;
        const char* outcome;
    } answers[] = {
        {L"Block", "demo: frame clipboard refused NotAllowedError"},
        {L"Allow", "demo: frame clipboard allowed"},
    };
    int asked = 0;
    for (const auto& answer : answers) {
        SCOPED_TRACE(narrow(answer.button));
        ASSERT_TRUE(control_->evaluate(browserPid_, L"window.demo.frameClipboard(), null"));
        ASSERT_TRUE(waitForLog(prompted, ++asked));
        HWND prompt = waitForTopWindow(process_.id(), L"QuarndelStandInPrompt", timeout);
        ASSERT_NE(prompt, nullptr);
        HWND button = FindWindowExW(prompt, nullptr, L"Button", answer.button);
        ASSERT_NE(button, nullptr);
        (void)SendMessageW(button, BM_CLICK, 0, 0); // BM_CLICK returns nothing
        ASSERT_TRUE(waitForLog(console(answer.outcome)));
        EXPECT_TRUE(waitUntil([&] { return !IsWindow(prompt); }, timeout));
    }
    EXPECT_EQ(
        lines("Engine.PromptAnswered "),
        (std::vector<std::string>{"Engine.PromptAnswered deny", "Engine.PromptAnswered allow"}));
    EXPECT_EQ(lines("Engine.Prompt ").size(), 2u) << "the app's own origin never asked";
}

TEST_F(BrowserEngine, TheBridgeIsInEveryPageAfterNavigation) {
    ASSERT_TRUE(control_->evaluate(browserPid_, L"window.demo.goSecond(), null"));
    ASSERT_TRUE(waitForLog(
        console("demo: ready bridge=true url=https://" + state_.homeHost + "/second.html")));
    EXPECT_TRUE(lines(console("demo: ready bridge=false")).empty());
}

TEST_F(BrowserEngine, MaximisingAndResizingTheWindowResizeThePage) {
    ASSERT_TRUE(IsZoomed(window_));
    ASSERT_TRUE(waitForLog(console("demo: size " + pageSize())));
    (void)ShowWindow(window_, SW_RESTORE); // returns the earlier visibility, not a status
    ASSERT_TRUE(waitForLog(console("demo: size " + pageSize()))) << pageSize();
    ASSERT_TRUE(SetWindowPos(window_, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(waitForLog(console("demo: size " + pageSize()))) << pageSize();
    (void)ShowWindow(window_, SW_MAXIMIZE); // as above
    ASSERT_TRUE(waitForLog(console("demo: size " + pageSize()), 2)) << pageSize();
}

// Minimised, the window hides the browser: the page reads "hidden", gets its visibilitychange and
// pauses its live chart, and nothing of it is drawn; restored, it is "visible" again at the size
// it had, and goes on.
TEST_F(BrowserEngine, AMinimisedWindowsPageIsHiddenUntilTheWindowIsRestored) {
    const std::string size = pageSize();
    ASSERT_TRUE(waitForLog(console("demo: size " + size)));
    const std::size_t sized = lines(console("demo: size ")).size();
    (void)ShowWindow(window_, SW_MINIMIZE); // returns the earlier visibility, not a status
    ASSERT_TRUE(waitForLog(console("demo: visibility hidden ")));
    EXPECT_EQ(control_->evaluate(browserPid_, L"document.visibilityState"), "\"hidden\"");
    EXPECT_FALSE(IsWindowVisible(browserWindow()));
    const std::optional<std::string> trades = control_->evaluate(browserPid_, L"demo.live.trades");
    Sleep(1500); // four trades a second while shown
    EXPECT_EQ(control_->evaluate(browserPid_, L"demo.live.trades"), trades) << "the chart went on";

    (void)ShowWindow(window_, SW_RESTORE); // as above
    ASSERT_TRUE(waitForLog(console("demo: visibility visible ")));
    EXPECT_EQ(control_->evaluate(browserPid_, L"document.visibilityState"), "\"visible\"");
    EXPECT_TRUE(IsWindowVisible(browserWindow()));
    EXPECT_EQ(pageSize(), size);
    EXPECT_EQ(lines(console("demo: size ")).size(), sized) << "laid out again at another size";
    EXPECT_EQ(lines(console("demo: visibility ")).size(), 2u);
}

TEST_F(BrowserEngine, AKilledRendererReloadsThePage) {
    ASSERT_TRUE(control_->kill(browserPid_, "renderer"));
    ASSERT_TRUE(waitForLog("Engine.ProcessFailed 1"));
    ASSERT_TRUE(waitForLog("WebView.Reload"));
    ASSERT_TRUE(waitForLog(console("demo: ready bridge=true"), 2));
    EXPECT_EQ(browserPid(1), 0u) << "the browser itself lives on";
}

TEST_F(BrowserEngine, AKilledBrowserBringsThePageBackInTheSameWindow) {
    ASSERT_TRUE(control_->kill(browserPid_, "browser"));
    ASSERT_TRUE(waitForLog("Engine.BrowserExited"));
    ASSERT_TRUE(waitForLog("Engine.ProcessFailed 0"));
    ASSERT_TRUE(waitForLog(console("demo: ready bridge=true"), 2));
    EXPECT_NE(browserPid(1), 0u);
    EXPECT_NE(browserPid(1), browserPid_);
    auto controllers = lines("Environment.CreateCoreWebView2Controller ");
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0], controllers[1]) << "the same parent window";
    EXPECT_EQ(topWindows(process_.id(), L"webview").size(), 1u);
    EXPECT_NE(browserWindow(), nullptr);
    // The old environment reports its browser's processes gone (failed, with the killed pid)
    // before the new browser is started, as the runtime does once they released the folder.
    auto exited = lines("Event.BrowserProcessExited ");
    ASSERT_EQ(exited.size(), 1u);
    EXPECT_EQ(exited[0], "Event.BrowserProcessExited 1 " + std::to_string(browserPid_));
    EXPECT_EQ(lines("Environment.add_BrowserProcessExited").size(), 2u);
    const auto all = log();
    const auto at = [&](const std::string& prefix, std::size_t n) {
        std::size_t seen = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].starts_with(prefix) && seen++ == n) {
                return i;
            }
        }
        return all.size();
    };
    EXPECT_LT(at("Event.BrowserProcessExited", 0), at("Engine.Connected", 1));
}

// The runtime raises the browser's ProcessFailed and its environment's BrowserProcessExited in no
// guaranteed order; with the exit reported first, the page comes back in a new browser without a
// wait for a report that came already.
class ExitReportedFirst : public BrowserEngine {
  protected:
    ExitReportedFirst() { exitReportedFirst_ = true; }
};

TEST_F(ExitReportedFirst, AKilledBrowserBringsThePageBackWithoutWaitingForItsExit) {
    ASSERT_TRUE(control_->kill(browserPid_, "browser"));
    ASSERT_TRUE(waitForLog(console("demo: ready bridge=true"), 2));
    EXPECT_NE(browserPid(1), browserPid_);
    const auto all = log();
    const auto at = [&](const std::string& prefix) {
        return std::find_if(all.begin(), all.end(),
                            [&](const std::string& line) { return line.starts_with(prefix); });
    };
    EXPECT_LT(at("Event.BrowserProcessExited "), at("Engine.ProcessFailed 0"));
    auto diagnostics = readFileBytes(dir_ / L"stderr.txt");
    ASSERT_TRUE(diagnostics.has_value());
    EXPECT_EQ(diagnostics->find("not reported gone"), std::string::npos) << *diagnostics;
}

// Started again while the last run's browser has not exited yet (slow to end, or writing a crash
// dump), the program finds the user data folder in use and tries again every second until that
// browser is gone; the page then shows in a browser of its own. The engine host keeps the old
// browser running for 8 s after its connection closed: time for a slow machine to start the
// program again within the hold.
TEST_F(BrowserEngine, StartedAgainWhileTheLastRunsBrowserStillRunsItWaitsForThatBrowser) {
    ASSERT_TRUE(control_->outlive(browserPid_, 8000));
    closeAndExpectExit();
    ASSERT_FALSE(processGroup(browserPid_).empty()) << "the last run's browser still runs";
    options_.stderrFile = dir_ / L"stderr-again.txt";
    process_ = launch(exe_, options_);
    window_ = waitForTopWindow(process_.id(), L"webview", timeout);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(waitForLog(console("demo: ready bridge=true"), 2));
    unsigned long again = browserPid(1);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, browserPid_);
    EXPECT_TRUE(processGroup(browserPid_).empty());
    const auto held = lines("Engine.FolderInUse ");
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(lines("StandIn.FolderInUse").size(), held.size())
        << "each held try's controller failed";
    EXPECT_EQ(lines("Engine.BrowserExited").size(), 0u) << "no browser of the program's failed";
    auto diagnostics = readFileBytes(options_.stderrFile);
    ASSERT_TRUE(diagnostics.has_value());
    EXPECT_NE(diagnostics->find("Starting the browser failed: its user data folder is in use; "
                                "trying again in 1000 ms"),
              std::string::npos)
        << *diagnostics;
    closeAndExpectExit();
}

// However the program ends, the engine host ends the browser's whole process group with the
// connection.
TEST_F(BrowserEngine, EveryEngineProcessEndsWithTheProgram) {
    std::vector<unsigned long> group = processGroup(browserPid_);
    ASSERT_GE(group.size(), 2u) << "the browser and at least its renderer";
    closeAndExpectExit();
    EXPECT_TRUE(waitUntil([&] { return processGroup(browserPid_).empty(); }, 30s))
        << processGroup(browserPid_).size() << " processes left";
}

TEST_F(BrowserEngine, EveryEngineProcessEndsWithAKilledProgram) {
    ASSERT_GE(processGroup(browserPid_).size(), 2u);
    process_.kill(); // TerminateProcess: no window closes, nothing of the program's runs
    EXPECT_TRUE(waitUntil([&] { return processGroup(browserPid_).empty(); }, 30s))
        << processGroup(browserPid_).size() << " processes left";
}

TEST_F(BrowserEngine, AScreenshotOfTheXScreenShowsThePage) {
    ASSERT_TRUE(waitForLog("Engine.FirstPaint "));
    ASSERT_TRUE(waitForLog(console("demo: size " + pageSize())));
    Sleep(1500); // the frame of the final size painted
    RECT page{};
    ASSERT_TRUE(GetWindowRect(browserWindow(), &page));
    // The page's background shows in main's padding, left of the chart and below the header.
    std::vector<POINT> points = {{page.left + 10, page.top + 62},
                                 {page.left + 10, page.bottom - 8}};
    auto colours = control_->pixels(points, stateDir_ + L"/screen-" +
                                                std::to_wstring(GetCurrentProcessId()) + L".png");
    ASSERT_TRUE(colours);
    ASSERT_EQ(colours->size(), points.size());
    for (const std::string& colour : *colours) {
        EXPECT_TRUE(colourNear(colour, "#1e3a5f", 12)) << colour;
    }
}

// The window ends on the page's last picture: a page that changes a moment after its load (the
// screencast missed such a change about once in eight loads, and the window kept the picture
// before it), loaded again and again, read on the X screen in the middle of the window.
TEST_F(BrowserEngine, TheWindowEndsOnThePagesLastPictureLoadAfterLoad) {
    RECT page{};
    ASSERT_TRUE(GetWindowRect(browserWindow(), &page));
    const std::vector<POINT> middle = {
        {(page.left + page.right) / 2, (page.top + page.bottom) / 2}};
    const std::wstring shot =
        stateDir_ + L"/repaint-" + std::to_wstring(GetCurrentProcessId()) + L".png";
    for (int load = 0; load < 20; ++load) {
        (void)control_->evaluate(browserPid_, L"location.href = '/repaint.html?after=" +
                                                  std::to_wstring(load * 7 % 60) + L"&load=" +
                                                  std::to_wstring(load) + L"'");
        ASSERT_TRUE(waitForLog(console("repaint: changed"), load + 1)) << "load " << load;
        EXPECT_TRUE(waitUntil(
            [&] {
                auto colours = control_->pixels(middle, shot);
                return colours && colours->size() == 1 &&
                       colourNear(colours->front(), "#e0c040", 12);
            },
            20s))
            << "load " << load << " still shows the picture before its change";
    }
}

TEST_F(BrowserEngine, InputReachesThePageWhileMenusAndDevToolsStayOff) {
    HWND page = browserWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PostMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 70)));
    ASSERT_TRUE(PostMessageW(page, WM_LBUTTONUP, 0, MAKELPARAM(50, 70)));
    ASSERT_TRUE(waitForLog(console("demo: click 50,70 button=0")));
    ASSERT_TRUE(PostMessageW(page, WM_KEYDOWN, 'X', 0));
    ASSERT_TRUE(PostMessageW(page, WM_KEYUP, 'X', 0xC0000001));
    ASSERT_TRUE(waitForLog(console("demo: key x")));
    // The program turns context menus and developer tools off.
    ASSERT_TRUE(PostMessageW(page, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, 80)));
    ASSERT_TRUE(PostMessageW(page, WM_RBUTTONUP, 0, MAKELPARAM(60, 80)));
    ASSERT_TRUE(PostMessageW(page, WM_KEYDOWN, VK_F12, 0));
    ASSERT_TRUE(PostMessageW(page, WM_KEYUP, VK_F12, 0xC0000001));
    ASSERT_TRUE(waitForLog(console("demo: click 60,80 button=2")));
    ASSERT_TRUE(waitForLog(console("demo: key F12")));
    // F12 is a shortcut: the program's handler saw it first and left it to the browser.
    EXPECT_EQ(lines("Engine.AcceleratorKeyPressed "),
              std::vector<std::string>{"Engine.AcceleratorKeyPressed 123 0"});
    EXPECT_TRUE(lines("Engine.ContextMenu").empty());
    EXPECT_TRUE(lines("Engine.DevToolsOpened").empty());
    EXPECT_EQ(lines("Engine.BrowserKey "),
              std::vector<std::string>{"Engine.BrowserKey devtools off"});
    EXPECT_EQ(SendMessageW(page, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
}

// The runtime's browser keys, which the program leaves on: F5 and Ctrl+R reload, Ctrl+Plus (also
// as Ctrl+Shift+=) and Ctrl with the wheel zoom, the keyboard's Back key and Alt+Left go back,
// Alt+Right forward. Each is offered to the program's handler first. Posted
// messages stand in for the keyboard (the window counts a posted Ctrl as held); Edge's own zoom
// also raises ZoomFactorChanged, which the stand-in does not.
TEST_F(BrowserEngine, TheBrowsersOwnKeysReloadZoomAndGoBackAsTheRuntimesDo) {
    HWND page = browserWindow();
    ASSERT_NE(page, nullptr);
    auto press = [&](std::initializer_list<UINT> keys) {
        for (UINT key : keys) {
            ASSERT_TRUE(PostMessageW(page, WM_KEYDOWN, key, 0));
        }
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
            ASSERT_TRUE(PostMessageW(page, WM_KEYUP, *key, 0xC0000001));
        }
    };
    auto pageSays = [&](const std::wstring& source, const std::string& expected) {
        return waitUntil([&] { return control_->evaluate(browserPid_, source) == expected; },
                         timeout);
    };
    const std::string ready = console("demo: ready bridge=");
    press({VK_F5});
    EXPECT_TRUE(waitForLog(ready, 2)) << "F5 reloads";
    press({VK_CONTROL, 'R'});
    EXPECT_TRUE(waitForLog(ready, 3)) << "Ctrl+R reloads";
    press({VK_CONTROL, VK_OEM_PLUS});
    EXPECT_TRUE(pageSays(L"Math.round(devicePixelRatio * 100)", "110"))
        << "Ctrl+Plus zooms to 110 %";
    ASSERT_EQ(
        control_->evaluate(browserPid_, L"history.pushState(null, '', '#later'), location.hash"),
        "\"#later\"");
    press({VK_BROWSER_BACK});
    EXPECT_TRUE(pageSays(L"location.hash", "\"\"")) << "the Back key goes back";
    press({VK_MENU, VK_RIGHT});
    EXPECT_TRUE(pageSays(L"location.hash", "\"#later\"")) << "Alt+Right goes forward";
    press({VK_MENU, VK_LEFT});
    EXPECT_TRUE(pageSays(L"location.hash", "\"\"")) << "Alt+Left goes back";
    // Plus on a US keyboard is Shift+=.
    press({VK_CONTROL, VK_SHIFT, VK_OEM_PLUS});
    EXPECT_TRUE(pageSays(L"Math.round(devicePixelRatio * 100)", "125"))
        << "Ctrl+Shift+= zooms to 125 %";
    // The wheel with Ctrl: a notch away from the user zooms in, two towards the user zoom out
    // (the second in two halves, as a fine wheel turns).
    RECT screen{};
    ASSERT_TRUE(GetWindowRect(page, &screen));
    auto wheel = [&](int delta) {
        ASSERT_TRUE(PostMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, delta),
                                 MAKELPARAM(screen.left + 100, screen.top + 100)));
    };
    wheel(WHEEL_DELTA);
    EXPECT_TRUE(pageSays(L"Math.round(devicePixelRatio * 100)", "150")) << "Ctrl+wheel zooms in";
    wheel(-WHEEL_DELTA);
    wheel(-WHEEL_DELTA / 2);
    wheel(-WHEEL_DELTA / 2);
    EXPECT_TRUE(pageSays(L"Math.round(devicePixelRatio * 100)", "110")) << "and out";
    EXPECT_EQ(
        lines("Engine.BrowserKey "),
        (std::vector<std::string>{"Engine.BrowserKey reload", "Engine.BrowserKey reload",
                                  "Engine.BrowserKey zoom 110", "Engine.BrowserKey back",
                                  "Engine.BrowserKey forward", "Engine.BrowserKey back",
                                  "Engine.BrowserKey zoom 125", "Engine.BrowserKey zoom 150",
                                  "Engine.BrowserKey zoom 125", "Engine.BrowserKey zoom 110"}));
    EXPECT_EQ(lines("Engine.AcceleratorKeyPressed "),
              (std::vector<std::string>{
                  "Engine.AcceleratorKeyPressed 116 0", "Engine.AcceleratorKeyPressed 82 0",
                  "Engine.AcceleratorKeyPressed 187 0", "Engine.AcceleratorKeyPressed 166 0",
                  "Engine.AcceleratorKeyPressed 39 0", "Engine.AcceleratorKeyPressed 37 0",
                  "Engine.AcceleratorKeyPressed 187 0"}));
}

TEST_F(BrowserEngine, AFloodOfMessagesGetsEveryEchoAndReplyInOrder) {
    ASSERT_TRUE(waitForLog(console("demo: call answered ")));
    ASSERT_TRUE(control_->evaluate(browserPid_, L"window.demo.flood(10000), null"));
    ASSERT_TRUE(waitForLog(console("demo: flood n=10000 "), 1, 180s));
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(process_.handle(), &memory, sizeof memory)) {
        // A figure for the README, not a goal: the stand-in runs inside the program's process.
        RecordProperty("PeakWorkingSetKiB", std::to_string(memory.PeakWorkingSetSize / 1024));
        RecordProperty("PeakPagefileKiB", std::to_string(memory.PeakPagefileUsage / 1024));
        std::printf("memory: peak working set %zu KiB, peak private %zu KiB\n",
                    memory.PeakWorkingSetSize / 1024, memory.PeakPagefileUsage / 1024);
    }
    // The whole text, then where the demo wrote it.
    std::string expected = console("demo: flood n=10000 echoes=10000 echoesInOrder=true "
                                   "replies=10000 repliesInOrder=true") +
                           "\" \"demo.js:7:";
    EXPECT_EQ(lines(console("demo: flood n=10000 "))[0].substr(0, expected.size()), expected);
}

// Closed while the page floods it with 10,000 calls, the program ends within a short bound, and
// once its window is gone it makes no further call for the page (no echo, no reply), whatever the
// browser still delivers. The bound is a behaviour, not a speed goal: a prompt end against one
// after the whole backlog. The time is printed, a figure for the results. (A hundred thousand
// keep the engine host itself busy for minutes, beyond this test's share of the shared host; the
// scripted engine's flood covers that many.)
TEST_F(BrowserEngine, ClosedDuringAFloodTheProgramEndsNormally) {
    ASSERT_TRUE(waitForLog(console("demo: call answered ")));
    ASSERT_TRUE(control_->evaluate(browserPid_, L"window.demo.flood(10000), null"));
    const std::string reply = "WebView.ExecuteScript \"window._rpc[";
    ASSERT_TRUE(waitForLog(reply, 500, 60s)) << "the flood did not get under way";
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
    EXPECT_EQ(process_.waitExit(10s), 0u) << "still running 10 s after WM_CLOSE";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closed);
    RecordProperty("EndedAfterCloseMs", std::to_string(took.count()));
    std::printf("ended %lld ms after WM_CLOSE, with %zu replies sent\n",
                static_cast<long long>(took.count()), lines(reply).size());
    std::optional<std::vector<std::string>> after = pageCallsAfterDestroyed(log(), window_);
    ASSERT_TRUE(after) << "the window was not destroyed";
    EXPECT_EQ(after->size(), 0u) << "first: " << (after->empty() ? "" : after->front());
}

// The program started with WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, as a test on a real PC would
// start it: Microsoft's runtime adds those switches to its browser process's command line, and so
// does the stand-in, to the Chromium behind it.
class BrowserArguments : public BrowserEngine {
  protected:
    explicit BrowserArguments(std::wstring arguments, bool homePageLoads = true) {
        browserArguments_ = std::move(arguments);
        homePageLoads_ = homePageLoads;
    }
    // The text of `/json/<what>` on the DevTools port, or nullopt when nothing answers.
    [[nodiscard]] std::optional<std::string> devTools(const char* what) const {
        return httpGet(port_, std::string("/json/") + what);
    }
    static unsigned short freePort() {
        std::optional<unsigned short> port = freeLoopbackPort();
        EXPECT_TRUE(port);
        return port.value_or(1);
    }
    unsigned short port_ = 0;
};

class DebuggingPort : public BrowserArguments {
  protected:
    DebuggingPort() : DebuggingPort(freePort()) {}
    explicit DebuggingPort(unsigned short port)
        : BrowserArguments(L"--remote-debugging-port=" + std::to_wstring(port)) {
        port_ = port;
    }
};

// On Windows: Chromium's DevTools on 127.0.0.1:N, the program's page listed at the home address;
// a browser started again after a failure opens the same port.
TEST_F(DebuggingPort, TheDoorOpensOnTheAskedPortAndAgainAfterABrowserFailure) {
    const std::string home = "\"url\": \"https://" + state_.homeHost + "/?src=windows\"";
    std::optional<std::string> version = devTools("version");
    ASSERT_TRUE(version) << "nothing answers on " << port_;
    EXPECT_NE(version->find("\"webSocketDebuggerUrl\": \"ws://127.0.0.1:" + std::to_string(port_) +
                            "/devtools/browser/"),
              std::string::npos)
        << *version;
    std::optional<std::string> list = devTools("list");
    ASSERT_TRUE(list);
    EXPECT_NE(list->find(home), std::string::npos) << *list;
    EXPECT_NE(list->find("\"type\": \"page\""), std::string::npos) << *list;

    ASSERT_TRUE(control_->kill(browserPid_, "browser"));
    ASSERT_TRUE(waitForLog(console("demo: ready bridge=true"), 2));
    ASSERT_NE(browserPid(1), 0u);
    list = devTools("list");
    ASSERT_TRUE(list) << "the new browser did not open " << port_;
    EXPECT_NE(list->find(home), std::string::npos) << *list;
    EXPECT_EQ(lines("StandIn.BrowserArguments environment ").size(), 2u)
        << "read again for the new environment";
}

// The caller's host mapping replaces the stand-in's own (which maps the home host to the engine
// host's server): with every name unresolved, the home page fails; the other switch still applies.
class PassedSwitches : public BrowserArguments {
  protected:
    PassedSwitches()
        : BrowserArguments(L"--accept-lang=fr-FR \"--host-resolver-rules=MAP * ~NOTFOUND\"",
                           false) {}
};

TEST_F(PassedSwitches, TheCallersSwitchesReachTheBrowserAndItsHostMappingWins) {
    ASSERT_TRUE(waitForLog("Engine.NavigationCompleted 0 13 \"https://" + state_.homeHost + "/"))
        << "the home host was resolved all the same";
    // Asked until the error page has taken the place of the failed load's document.
    std::optional<std::string> language;
    EXPECT_TRUE(waitUntil(
        [&] {
            language = control_->evaluate(browserPid_, L"navigator.language");
            return language == "\"fr-FR\"";
        },
        10s))
        << language.value_or("no answer");
    EXPECT_TRUE(lines("StandIn.BrowserArgumentRefused ").empty());
}

// The switches the stand-in must own are refused, each with a log line, and the rest still
// apply: the page loads on the stand-in's own profile and headless browser.
class RefusedSwitches : public BrowserArguments {
  protected:
    RefusedSwitches()
        : BrowserArguments(L"--headless=old --user-data-dir=C:\\elsewhere --remote-debugging-pipe "
                           L"--accept-lang=de-DE") {}
};

TEST_F(RefusedSwitches, TheStandInsOwnSwitchesAreRefusedAndTheRestApply) {
    EXPECT_EQ(lines("StandIn.BrowserArgumentRefused "),
              (std::vector<std::string>{
                  "StandIn.BrowserArgumentRefused \"--headless=old\"",
                  "StandIn.BrowserArgumentRefused \"--user-data-dir=C:\\\\elsewhere\"",
                  "StandIn.BrowserArgumentRefused \"--remote-debugging-pipe\""}));
    EXPECT_EQ(control_->evaluate(browserPid_, L"navigator.language"), "\"de-DE\"");
    ASSERT_TRUE(waitForLog(console("demo: call answered ")));
}

} // namespace
} // namespace qp::test
