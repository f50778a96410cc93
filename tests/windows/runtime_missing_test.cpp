// QuarndelPro.exe on a machine without the WebView2 Runtime: the empty window, the prompt over
// it, and what each answer does. The program runs from a copy in a temporary folder with no
// loader beside it; the recorder stands in for rundll32 (and for the install step's powershell).
#include "app/prompt_text.hpp"
#include "product/identity.hpp"
#include "win/path_rules.hpp"

#include "tests/windows/support/app_run.hpp"
#include "tests/windows/support/registry_fixtures.hpp"
#include "tests/windows/support/message_box.hpp"
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

class RuntimeMissing : public ::testing::Test {
  protected:
    static constexpr DWORD recorderSleepMs = 5000;

    void SetUp() override {
        removeRuntimeRegistrations(); // a registration left behind would give a runtime
        copyFileOrFail(binFile(L"QuarndelPro.exe"), dir_ / L"QuarndelPro.exe");
        env_ = recorder_.env(recorderSleepMs);
        env_[L"LOCALAPPDATA"] = dir_ / L"local"; // its install copy goes there, not elsewhere
    }

    // Starts the program and waits for its message box.
    HWND startUntilPrompt(const std::wstring& workingDirectory = {}) {
        LaunchOptions options;
        options.env = env_;
        options.workingDirectory = workingDirectory;
        process_ = launch(dir_ / L"QuarndelPro.exe", options);
        EXPECT_TRUE(process_.valid());
        HWND box = waitForMessageBox(process_.id(), 60s);
        EXPECT_NE(box, nullptr) << "no message box";
        return box;
    }

    // The recorder's runs as rundll32 (the install step runs it as powershell too).
    std::vector<Recording> rundll32Runs() const {
        std::vector<Recording> runs;
        for (const auto& r : recorder_.recordings()) {
            if (samePath(r.moduleFileName, recorder_.folder() + L"\\rundll32.exe")) {
                runs.push_back(r);
            }
        }
        return runs;
    }

    void expectExitWithoutRundll32() {
        EXPECT_EQ(process_.waitExit(30s), 0u);
        Sleep(1000); // a rundll32 started just before the exit has its record written by now
        EXPECT_TRUE(rundll32Runs().empty());
    }

    TempDir dir_;
    RecorderFolder recorder_;
    EnvChanges env_;
    Process process_;
};

TEST_F(RuntimeMissing, PromptOverTheEmptyWindowAsWindowsShowsIt) {
    HWND box = startUntilPrompt();
    ASSERT_NE(box, nullptr);
    auto windows = topWindows(process_.id(), L"webview");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windowText(windows[0]), L"Quarndel Pro");
    EXPECT_TRUE(IsWindowVisible(windows[0]));
    EXPECT_TRUE(IsWindowEnabled(windows[0])); // the box has no owner

    MessageBoxView seen = inspectMessageBox(box);
    EXPECT_EQ(seen.caption, L"Quarndel Pro");
    EXPECT_EQ(seen.text, widen(std::string(promptText)));
    EXPECT_EQ(seen.text.size(), 167u);
    EXPECT_EQ(seen.buttonIds, (std::vector<int>{IDOK, IDCANCEL}));
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    EXPECT_NE(seen.icon, nullptr);
    // Icon handles are not shared between processes under Wine: compare what the screen shows.
    int warning = iconPixelsDiffering(box, IDI_WARNING);
    EXPECT_EQ(warning, 0);
    EXPECT_GT(iconPixelsDiffering(box, IDI_ERROR), warning);
    EXPECT_GT(iconPixelsDiffering(box, IDI_INFORMATION), warning);
    clickButton(box, IDCANCEL);
    expectExitWithoutRundll32();
}

TEST_F(RuntimeMissing, OkOpensDownloadPageThroughHiddenRundll32AndDoesNotWait) {
    HWND box = startUntilPrompt();
    ASSERT_NE(box, nullptr);
    clickButton(box, IDOK);
    ASSERT_EQ(process_.waitExit(30s), 0u);
    for (const auto& run : rundll32Runs()) {
        EXPECT_FALSE(run.finished) << "the program waited for rundll32";
    }
    ASSERT_TRUE(waitUntil([&] { return !rundll32Runs().empty(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return rundll32Runs()[0].finished; }, 20s));
    auto runs = rundll32Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, (std::vector<std::wstring>{L"url.dll,FileProtocolHandler",
                                                            std::wstring(runtimeDownloadURL)}));
    EXPECT_EQ(runs[0].startupFlags & STARTF_USESHOWWINDOW,
              static_cast<DWORD>(STARTF_USESHOWWINDOW));
    EXPECT_EQ(runs[0].showWindow, SW_HIDE);
    waitForRecorderExit(runs[0]);
}

// Started from its download folder, the program starts both children in the system folder: the
// browser that rundll32 opens would otherwise hold the download folder (or USB stick) it came from.
TEST_F(RuntimeMissing, BothChildrenStartInTheSystemFolderNotInTheStartFolder) {
    HWND box = startUntilPrompt(dir_.path());
    ASSERT_NE(box, nullptr);
    clickButton(box, IDOK);
    ASSERT_EQ(process_.waitExit(30s), 0u);
    ASSERT_TRUE(waitUntil([&] { return recorder_.recordings().size() == 2; }, 20s));
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    for (const Recording& run : recorder_.recordings()) {
        SCOPED_TRACE(narrow(run.moduleFileName));
        EXPECT_TRUE(samePath(run.currentDirectory, std::wstring(system, length)))
            << narrow(run.currentDirectory);
        waitForRecorderExit(run);
    }
}

TEST_F(RuntimeMissing, CancelEscapeAndClosingTheBoxStartNothing) {
    struct Answer {
        const char* name;
        void (*give)(HWND box);
    };
    const Answer answers[] = {
        {"Cancel button",
         [](HWND box) {
             clickButton(box, IDCANCEL);
         }},
        {"Escape key",
         [](HWND box) {
             // To the control with the keyboard focus, as a key press arrives.
             GUITHREADINFO info{};
             info.cbSize = sizeof info;
             GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &info);
             HWND target = info.hwndFocus != nullptr ? info.hwndFocus : box;
             PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
             PostMessageW(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001));
         }},
        {"close button",
         [](HWND box) {
             PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        HWND box = startUntilPrompt();
        ASSERT_NE(box, nullptr);
        answer.give(box);
        expectExitWithoutRundll32();
    }
}

// A failed first start, wherever its code comes (the entry, the environment's completion, the
// controller's completion): a runtime that is gone gives the runtime-missing prompt; a code that
// says the runtime is installed but can't start here gives the cannot-start message with that
// code and exit status 1, never the download page; at the entry any other code is taken as a
// missing runtime, at the environment's completion as a runtime that does not start. Neither end
// registers the program to be started again. Windows: which codes come back at once from the entry
// and which through a completion is not documented, so the stand-in gives each both ways.
TEST_F(RuntimeMissing, AFailedFirstStartSaysWhatWentWrongWhereverItsCodeComes) {
    struct Case {
        const char* name;
        std::string directive;
        HRESULT code;
        std::optional<CannotStart> message; // none: the runtime-missing prompt
    };
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT uninstalled = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
    const Case cases[] = {
        {"entry: access denied", "entry-result", E_ACCESSDENIED, CannotStart::folderUnusable},
        {"entry: folder in use with other options", "entry-result", invalidState,
         CannotStart::profileInUse},
        {"entry: disk full", "entry-result", HRESULT_FROM_WIN32(ERROR_DISK_FULL),
         CannotStart::folderUnusable},
        {"entry: file exists", "entry-result", HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
         CannotStart::folderUnusable},
        {"entry: Edge runtime unable to start", "entry-result", E_FAIL, CannotStart::runtimeFailed},
        {"entry: runtime uninstalled", "entry-result", uninstalled, std::nullopt},
        {"entry: a code the program can't tell apart", "entry-result", E_OUTOFMEMORY, std::nullopt},
        {"environment: runtime not found", "environment-result", notFound, std::nullopt},
        {"environment: runtime uninstalled", "environment-result", uninstalled, std::nullopt},
        {"environment: Edge runtime unable to start", "environment-result", E_FAIL,
         CannotStart::runtimeFailed},
        {"environment: access denied", "environment-result", E_ACCESSDENIED,
         CannotStart::folderUnusable},
        {"environment: folder in use with other options", "environment-result", invalidState,
         CannotStart::profileInUse},
        {"environment: a code the program can't tell apart", "environment-result", E_OUTOFMEMORY,
         CannotStart::runtimeFailed},
        // Microsoft: a controller's creation is retried on failure, unless with this code.
        {"controller: folder in use with other options", "controller-result", invalidState,
         CannotStart::profileInUse},
        {"controller: runtime uninstalled", "controller-result", uninstalled, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        char directive[64];
        (void)std::snprintf(directive, sizeof directive, "%s 0x%08x", c.directive.c_str(),
                            static_cast<unsigned>(c.code));
        app.script().line("watch-restart-registration").line(directive);
        app.start();
        if (c.message) {
            expectCannotStartMessage(app, *c.message, c.code);
        } else {
            HWND box = waitForMessageBox(app.process().id(), 30s);
            ASSERT_NE(box, nullptr);
            MessageBoxView seen = inspectMessageBox(box);
            EXPECT_EQ(seen.caption, L"Quarndel Pro");
            EXPECT_EQ(seen.text, widen(std::string(promptText)));
            clickButton(box, IDCANCEL);
            EXPECT_EQ(app.waitExit(), 0u);
        }
        const char* diagnostic = c.directive == "entry-result"         ? "Result: %08x"
                                 : c.directive == "environment-result" ? "Creating environment "
                                                                         "failed with %08x"
                                                                       : "Creating controller "
                                                                         "failed with %08x";
        char text[64];
        (void)std::snprintf(text, sizeof text, diagnostic, static_cast<unsigned>(c.code));
        EXPECT_EQ(app.diagnostics(), std::vector<std::string>{text});
        const auto log = app.log();
        EXPECT_EQ(
            logLinesStartingWith(log, "Loader.CreateCoreWebView2EnvironmentWithOptions").size(), 1u)
            << "tried again";
        EXPECT_TRUE(logLinesStartingWith(log, "Host.RegisterApplicationRestart").empty());
        EXPECT_TRUE(logLinesStartingWith(log, "WebView.Navigate").empty());
    }
}

// The cannot-start message is the end: while the user reads it, nothing is tried again behind
// it, though the code came from a controller, whose other failures are tried again after 1 s.
TEST_F(RuntimeMissing, NothingIsTriedAgainBehindTheCannotStartMessage) {
    AppRun app;
    app.script().line("failing-first-starts 1 controller 0x8007139f");
    app.start();
    HWND box = waitForMessageBox(app.process().id(), 30s);
    ASSERT_NE(box, nullptr);
    Sleep(2500); // past the first retry's wait of 1 s, and a try that works after it
    const auto log = app.log();
    EXPECT_EQ(logLinesStartingWith(log, "Loader.CreateCoreWebView2EnvironmentWithOptions").size(),
              1u);
    EXPECT_EQ(logLinesStartingWith(log, "Environment.CreateCoreWebView2Controller").size(), 1u);
    EXPECT_TRUE(IsWindowVisible(box));
    clickButton(box, IDOK);
    EXPECT_EQ(app.waitExit(), 1u);
    EXPECT_EQ(app.diagnostics(),
              std::vector<std::string>{"Creating controller failed with 8007139f"});
}

TEST_F(RuntimeMissing, Rundll32ThatCannotBeFoundOrStartedChangesNothing) {
    TempDir empty;
    TempDir broken;
    writeFileBytes(broken / L"rundll32.exe", "not a program");
    for (const std::wstring& path : {empty.path(), broken.path()}) {
        SCOPED_TRACE(narrow(path));
        env_[L"PATH"] = path;
        HWND box = startUntilPrompt();
        ASSERT_NE(box, nullptr);
        clickButton(box, IDOK);
        EXPECT_EQ(process_.waitExit(30s), 0u);
    }
}

} // namespace
} // namespace qp::test
