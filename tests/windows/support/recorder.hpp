// The recording stand-in (bin/recorder.exe) as tests see it: a folder where it stands in for
// powershell.exe and rundll32.exe, and the records it leaves, one per run.
#pragma once

#include "tests/windows/support/process.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace qp::test {

struct Recording {
    DWORD processId = 0;
    std::wstring moduleFileName;
    std::wstring commandLine;            // GetCommandLineW, as it was
    std::wstring program;                // argv[0] as CommandLineToArgvW splits the command line
    std::vector<std::wstring> arguments; // the words after argv[0]
    std::wstring currentDirectory;       // GetCurrentDirectoryW
    DWORD startupFlags = 0;              // STARTUPINFO dwFlags
    WORD showWindow = 0;                 // STARTUPINFO wShowWindow
    DWORD stdinType = 0;                 // GetFileType of the standard handles
    DWORD stdoutType = 0;
    DWORD stderrType = 0;
    std::vector<unsigned long long> stdHandles; // the standard handles' values: in, out, err
    // Each standard handle is open in the recorder on the null device. Wine makes a child that
    // inherits nothing handles of its own on the null device (FILE_TYPE_CHAR too), so a test
    // tells inherited handles by their values as well: one handle passed for all three.
    bool stdinNull = false;
    bool stdoutNull = false;
    bool stderrNull = false;
    bool probeReleased = false; // the semaphore of QP_RECORD_PROBE_HANDLE was inherited
    bool finished = false;      // it slept its time and reached its end
};

// Every record in the file, in the order the runs began; none when the file does not exist.
[[nodiscard]] std::vector<Recording> readRecordings(const std::wstring& path);

// A temporary folder holding the recorder as powershell.exe and rundll32.exe, and its record file.
class RecorderFolder {
  public:
    RecorderFolder();
    // The folder to put first on PATH.
    [[nodiscard]] std::wstring folder() const { return dir_ / L"bin"; }
    [[nodiscard]] std::wstring recordFile() const { return dir_ / L"records.txt"; }
    // PATH with folder() first, QP_RECORD_FILE, and the recorder's sleep before it finishes.
    [[nodiscard]] EnvChanges env(DWORD sleepMs = 0) const;
    [[nodiscard]] std::vector<Recording> recordings() const { return readRecordings(recordFile()); }

  private:
    TempDir dir_;
};

// Changes this process's own environment (children started from it inherit them) and restores
// the previous values when it goes.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const EnvChanges& changes);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    EnvChanges saved_;
};

// Waits until a recorder run has ended (a child that outlives its test keeps its folder from being
// removed); it writes its finished mark just before it exits.
void waitForRecorderExit(const Recording& recording);

// This process's value of a variable, nullopt when unset.
[[nodiscard]] std::optional<std::wstring> currentVariable(const wchar_t* name);

} // namespace qp::test
