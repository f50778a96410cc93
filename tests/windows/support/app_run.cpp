#include "tests/windows/support/app_run.hpp"

#include "app/prompt_text.hpp"
#include "product/identity.hpp"
#include "shell/bridge_script.hpp"

#include "tests/windows/support/message_box.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace qp::test {
namespace {

using namespace std::chrono_literals;
// One limit shared by the waits for window, log line, message box and exit.
constexpr auto timeout = 30s;

} // namespace

AppRun::AppRun(const std::wstring& program)
    : exe_(programCopy(dir_, program)), localAppData_(dir_ / L"Local"),
      stderrFile_(dir_ / L"stderr.txt") {
    // Created here because start points LOCALAPPDATA at it.
    makeDirs(localAppData_);
    // The substring up to the last backslash is the directory holding the copied program, so the
    // loader sits beside it.
    placeStandInLoader(exe_.substr(0, exe_.find_last_of(L'\\')));
}

AppRun::~AppRun() {
    // Read once and used both for the rule check and for the failure dump.
    const std::vector<std::string> lines = log();
    EXPECT_EQ(logLinesStartingWith(lines, "Rule."), std::vector<std::string>{})
        << "the program broke a rule of the runtime";
    // The rule check runs on every run, and a failure from it also triggers the dump below.
    if (!::testing::Test::HasFailure()) {
        return;
    }
    constexpr std::size_t tail = 40;
    // With 100 lines, from is 60 and the header says "last 40 of 100". With 12 lines, from is 0
    // and it says "last 12 of 12".
    const std::size_t from = lines.size() > tail ? lines.size() - tail : 0;
    std::string text = "--- the stand-in's log, its last " + std::to_string(lines.size() - from) +
                       " of " + std::to_string(lines.size()) + " lines:\n";
    for (std::size_t i = from; i < lines.size(); ++i) {
        text += "    " + lines[i] + "\n";
    }
    text += "--- the program's standard error:\n" + readFileBytes(stderrFile_).value_or("") +
            "--- end\n";
    std::fputs(text.c_str(), stderr);
}

void AppRun::start() {
    LaunchOptions options;
    options.env = files_.env();
    // Recorder values are applied second, so they win over equal names from files_. LOCALAPPDATA
    // is set last and wins over both.
    for (const auto& [name, value] : recorder_.env()) {
        options.env[name] = value;
    }
    options.env[L"LOCALAPPDATA"] = localAppData_;
    options.stderrFile = stderrFile_;
    process_ = launch(exe_, options);
}

HWND AppRun::waitForWindow() {
    // Kept in window_ for close and browserStartCalls. close asserts it is non-null, so a
    // timed-out wait fails there.
    window_ = waitForTopWindow(process_.id(), L"webview", timeout);
    return window_;
}

bool AppRun::waitForLog(const std::string& prefix) {
    return waitForLogLine(files_.log, prefix, timeout);
}

void AppRun::close() {
    ASSERT_NE(window_, nullptr);
    // Posting returns without waiting for the window to close, so use waitExit to see the outcome.
    EXPECT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
}

std::optional<ExitCode> AppRun::waitExit() {
    return process_.waitExit(timeout);
}

void expectCannotStartMessage(AppRun& app, CannotStart why, HRESULT code) {
    // The HRESULT is passed as its unsigned bits, so failure codes format as values such as
    // 0x80004005.
    HWND box = waitForMessageBox(app.process().id(), timeout);
    ASSERT_NE(box, nullptr) << "no cannot-start message";
    MessageBoxView seen = inspectMessageBox(box);
    EXPECT_EQ(seen.caption, L"Quarndel Pro");
    EXPECT_EQ(seen.text, widen(cannotStartText(why, static_cast<std::uint32_t>(code))));
    EXPECT_EQ(seen.buttonIds, std::vector<int>{IDOK});
    // Zero differing pixels means the box shows the stock error icon.
    EXPECT_EQ(iconPixelsDiffering(box, IDI_ERROR), 0);
    clickButton(box, IDOK);
    EXPECT_EQ(app.waitExit(), 1u);
}

std::vector<std::string> AppRun::calls() const {
    std::vector<std::string> kept;
    for (const std::string& line : log()) {
        // Drops handler, window and thread bookkeeping and every ".Destroyed" line, keeping the
        // rest in log order.
        if (!line.starts_with("Handler.") && !line.starts_with("Window.") &&
            !line.starts_with("Thread.") && !line.ends_with(".Destroyed")) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::vector<std::string> AppRun::callsWithoutFocusOrMoves() const {
    std::vector<std::string> kept;
    // Built on calls(), so these filters add to that one's.
    for (const std::string& line : calls()) {
        if (!line.starts_with("Controller.MoveFocus") &&
            !line.starts_with("Controller.NotifyParentWindowPositionChanged")) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::vector<std::string> AppRun::diagnostics() const {
    static const std::regex prefixed(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::vector<std::string> texts;
    std::istringstream lines(readFileBytes(stderrFile_).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, prefixed)) << "not a diagnostic line: " << line;
        // A line without the stamp fails the test but is still kept whole, so there is one entry
        // per stderr line.
        texts.push_back(match.size() == 2 ? match[1].str() : line);
    }
    return texts;
}

std::vector<std::string> browserStartCalls(const AppRun& app, const std::vector<RECT>& bounds) {
    std::vector<std::string> calls = {
        "Loader.CreateCoreWebView2EnvironmentWithOptions null " +
            quotedText(dataDir(app.localAppData())) + " null",
        "Environment.add_BrowserProcessExited",
        "Environment.CreateCoreWebView2Controller " + hwndText(app.window()),
        "Controller.get_CoreWebView2",
        "WebView.add_WebMessageReceived",
        "WebView.add_PermissionRequested",
        "WebView.add_WebResourceRequested",
        "WebView.add_NavigationCompleted",
        "Controller.add_AcceleratorKeyPressed",
        "WebView.add_ProcessFailed",
        "WebView.AddScriptToExecuteOnDocumentCreated " + quotedText(std::wstring(bridgeScript)),
        "StandIn.AddScriptCompleted 0x00000000 \"1\"",
    };
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        calls.push_back("Controller.put_Bounds " + rectText(bounds[i]));
        // With two bounds, the order is put_Bounds, the three settings calls, then put_Bounds.
        if (i == 0) { // the settings follow the first bounds
            calls.insert(calls.end(),
                         {"WebView.get_Settings", "Settings.put_AreDefaultContextMenusEnabled 0",
                          "Settings.put_AreDevToolsEnabled 0"});
        }
    }
    calls.push_back("WebView.Navigate " + quotedText(std::wstring(homeURL)));
    calls.push_back("NavigationArgs.get_IsSuccess");
    return calls;
}

RECT clientOfCreatedWindow() {
    RECT frame{0, 0, 0, 0};
    EXPECT_TRUE(AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0));
    // The frame of an empty rect gives the border sizes. Subtracting them from a 1440x900 outer
    // size gives the client size.
    return {0, 0, 1440 - (frame.right - frame.left), 900 - (frame.bottom - frame.top)};
}

std::string rectText(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

std::string logField(const std::string& line, const std::string& name) {
    std::size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) {
        return "<missing " + name + ">";
    }
    // Skips the space, name and '='. For logField("X a=1 b=2", "a"), the value runs to the next
    // space and is "1". For the last field, npos makes substr run to the end.
    at += name.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

} // namespace qp::test
