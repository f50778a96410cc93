// One run of a copy of QuarndelPro.exe against the stand-in runtime, as the main-window tests need
// it: its own folder with the stand-in loader beside the program, its own LOCALAPPDATA, the
// recorder first on PATH (so the shortcut step starts nothing real), the stand-in's log and script,
// and standard error captured in a file.
#pragma once

#include "webview2/runtime_codes.hpp"

#include "tests/windows/support/program_copy.hpp"
#include "tests/windows/support/stand_in_log.hpp"
#include "tests/windows/support/stand_in_script.hpp"
#include "tests/windows/support/process.hpp"
#include "tests/windows/support/recorder.hpp"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qp::test {

class AppRun {
  public:
    // `program`: another build of the program in the bin folder to run instead (programCopy).
    explicit AppRun(const std::wstring& program = {});
    // Fails the test when the stand-in logged a rule of the runtime that the program broke
    // (a Rule.* line): what a real runtime would refuse or do otherwise. When the test has failed,
    // prints the end of the stand-in's log and the program's standard error, to read what went
    // wrong without running it again.
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // Write the script before start().
    [[nodiscard]] StandInScript& script() { return files_.script; }
    void start();

    // The program's "webview" window, null when none appeared in time.
    [[nodiscard]] HWND waitForWindow();
    [[nodiscard]] bool waitForLog(const std::string& prefix);
    // Closes the window as a user does: WM_CLOSE.
    void close();
    [[nodiscard]] std::optional<ExitCode> waitExit();

    [[nodiscard]] std::vector<std::string> log() const { return readStandInLog(files_.log); }
    // The log without the lines that only describe the stand-in itself (handler checks, window
    // states, the caller's apartment, objects going away).
    [[nodiscard]] std::vector<std::string> calls() const;
    // calls() without focus moves and position notices, which depend on how the window manager
    // activates and moves the window (they have tests of their own).
    [[nodiscard]] std::vector<std::string> callsWithoutFocusOrMoves() const;
    // The diagnostic lines on standard error with their date and time prefix checked and cut.
    [[nodiscard]] std::vector<std::string> diagnostics() const;

    [[nodiscard]] const std::wstring& localAppData() const { return localAppData_; }
    [[nodiscard]] Process& process() { return process_; }
    [[nodiscard]] HWND window() const { return window_; }

  private:
    TempDir dir_;
    StandInFiles files_{dir_};
    RecorderFolder recorder_;
    std::wstring exe_;
    std::wstring localAppData_;
    std::wstring stderrFile_;
    HWND window_ = nullptr;
    Process process_; // last: ends before the folders go
};

// The cannot-start message for `why` and `code`, as the user sees it: waited for and checked
// (caption, text, OK alone, the error icon), then answered with OK, after which the program ends
// with exit status 1. Fails the test otherwise.
void expectCannotStartMessage(AppRun& app, CannotStart why, HRESULT code);

// The calls that start the browser in the program's window and set it up, in startup order, up
// to the Navigate to homeURL and the read of its completion's success; `bounds` are the
// controller's bounds as they are set on the way.
[[nodiscard]] std::vector<std::string> browserStartCalls(const AppRun& app,
                                                         const std::vector<RECT>& bounds);

// The client rectangle of a 1440 x 900 window of the program's style.
[[nodiscard]] RECT clientOfCreatedWindow();

// "l,t,r,b", as the stand-in logs a rectangle.
[[nodiscard]] std::string rectText(const RECT& rect);

// The value of `name=` in a Window.State line (up to the next space).
[[nodiscard]] std::string logField(const std::string& line, const std::string& name);

} // namespace qp::test
