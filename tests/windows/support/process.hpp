// Helpers for Windows tests: temporary folders, launching a program with an environment of the
// test's choosing (Wine sets LOCALAPPDATA itself for programs started from a Unix shell, so a
// test that wants its own must start the program from here), waiting, finding its windows.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp::test {

// The folder holding the test programs, QuarndelPro.exe and recorder.exe.
[[nodiscard]] std::wstring binDir();
[[nodiscard]] std::wstring binFile(const std::wstring& name);

// A fresh folder under %TEMP%, removed with everything in it when the object goes; with
// QP_KEEP_TEST_DIRS=1 in the environment it is kept, and its path printed, for a look afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::wstring& path() const { return path_; }
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const;

  private:
    std::wstring path_;
};

void removeTree(const std::wstring& path);
void makeDirs(const std::wstring& path);
void copyFileOrFail(const std::wstring& from, const std::wstring& to);
[[nodiscard]] bool fileExists(const std::wstring& path);
[[nodiscard]] std::optional<std::string> readFileBytes(const std::wstring& path);
void writeFileBytes(const std::wstring& path, const std::string& bytes);
[[nodiscard]] std::string narrow(const std::wstring& text); // UTF-8, for test messages
[[nodiscard]] std::wstring widen(const std::string& utf8);

// Environment changes for a launched program: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::wstring, std::optional<std::wstring>>;

struct LaunchOptions {
    std::wstring commandLine;      // arguments after the program's quoted path, may be empty
    EnvChanges env;                // applied over this process's environment
    std::wstring workingDirectory; // empty: this process's current directory
    std::wstring stderrFile;       // empty: the child inherits nothing; else stderr goes here
};

// A process's exit status, printed in hex (with its decimal value) when an expectation fails:
// HRESULTs and NTSTATUS codes read at once that way.
struct ExitCode {
    DWORD value = 0;
    friend bool operator==(ExitCode code, unsigned long expected) { return code.value == expected; }
};
void PrintTo(const ExitCode& code, std::ostream* out);

// A started process, terminated (if still running) and closed when the object goes.
class Process {
  public:
    Process() = default;
    explicit Process(PROCESS_INFORMATION info) : info_(info) {}
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();
    [[nodiscard]] bool valid() const { return info_.hProcess != nullptr; }
    [[nodiscard]] DWORD id() const { return info_.dwProcessId; }
    [[nodiscard]] HANDLE handle() const { return info_.hProcess; }
    // The exit status, or nullopt when it has not ended within the timeout.
    [[nodiscard]] std::optional<ExitCode> waitExit(std::chrono::milliseconds timeout);
    void kill();

  private:
    PROCESS_INFORMATION info_{};
};

[[nodiscard]] Process launch(const std::wstring& program, const LaunchOptions& options);

// Polls `condition` every 20 ms until it holds or the timeout passes.
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout);

// Top-level windows of a process, optionally only those of one class.
[[nodiscard]] std::vector<HWND> topWindows(DWORD processId, const wchar_t* className = nullptr);
[[nodiscard]] HWND waitForTopWindow(DWORD processId, const wchar_t* className,
                                    std::chrono::milliseconds timeout);
[[nodiscard]] std::wstring windowText(HWND window);
[[nodiscard]] std::wstring windowClass(HWND window);

} // namespace qp::test
