// Hidden launch by bare name, run from this test process with the recorder standing in.
#include "win/process_launch.hpp"

#include "win/path_rules.hpp"

#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

// The current directory of this process for the duration of a test.
class ScopedCurrentDirectory {
  public:
    // GetCurrentDirectoryW returns the count of characters it wrote, without the terminator, which
    // sizes the saved string. A failed switch is reported as a test failure but does not stop the
    // test.
    explicit ScopedCurrentDirectory(const std::wstring& path) {
        wchar_t old[MAX_PATH];
        saved_.assign(old, GetCurrentDirectoryW(MAX_PATH, old));
        EXPECT_TRUE(SetCurrentDirectoryW(path.c_str()));
    }
    // The destructor puts the saved directory back, so later tests in this process do not run from
    // the temporary folder.
    ~ScopedCurrentDirectory() { SetCurrentDirectoryW(saved_.c_str()); }
    // Copying is deleted so that only one object restores the directory, and only once.
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

  private:
    std::wstring saved_;
};

// Each entry must come back unchanged through command-line quoting. They are the entry point that
// openURL passes, a space, quotes together with a shell '&', a trailing backslash that would
// escape a closing quote if it were not doubled, and an empty argument.
const std::vector<std::wstring> trickyArguments = {L"url.dll,FileProtocolHandler", L"two words",
                                                   L"say \"hi\" & echo x", L"C:\\end\\", L""};

// The recorder folder's environment is in force for the whole test, so the bare name "rundll32" is
// expected to resolve to the recorder's copy rather than the system program.
TEST(ProcessLaunch, WaitModeRunsFoundProgramHiddenOnNullDeviceAndWaitsForIt) {
    RecorderFolder recorder;
    ScopedEnvironment env(recorder.env(1500));
    // In wait mode a zero return means the child has ended. The record, whose finished mark comes
    // after the 1500 ms sleep, must therefore already be complete.
    ASSERT_EQ(launchHidden(L"rundll32", trickyArguments, LaunchMode::wait), 0u);
    auto records = recorder.recordings(); // read at once: the child must have finished
    ASSERT_EQ(records.size(), 1u);
    const Recording& r = records[0];
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(samePath(r.moduleFileName, recorder.folder() + L"\\rundll32.exe"));
    // The child's parsed first argument names the resolved program, not the bare name. On failure
    // the raw command line is printed.
    EXPECT_TRUE(samePath(r.program, r.moduleFileName)) << narrow(r.commandLine);
    EXPECT_EQ(r.arguments, trickyArguments);
    // Only these two flags are checked; any others may be set as well.
    EXPECT_EQ(r.startupFlags & (STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW),
              static_cast<DWORD>(STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW));
    EXPECT_EQ(r.showWindow, SW_HIDE);
    // On the null device each standard handle reports the character file type; the last test
    // checks more closely that it is the null device.
    EXPECT_EQ(r.stdinType, static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_EQ(r.stdoutType, static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_EQ(r.stderrType, static_cast<DWORD>(FILE_TYPE_CHAR));
}

// The recorder sleeps for 3 s, so at return the record is either not written yet or not yet
// finished; both outcomes are accepted.
TEST(ProcessLaunch, StartOnlyReturnsWhileChildStillRuns) {
    RecorderFolder recorder;
    ScopedEnvironment env(recorder.env(3000));
    ASSERT_EQ(launchHidden(L"powershell", {L"-Command", L"x"}, LaunchMode::startOnly), 0u);
    auto records = recorder.recordings();
    EXPECT_TRUE(records.empty() || !records[0].finished);
    ASSERT_TRUE(waitUntil([&] { return !recorder.recordings().empty(); }, 20s));
    records = recorder.recordings();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, (std::vector<std::wstring>{L"-Command", L"x"}));
    // The test waits for the child to end so that it does not outlive the test.
    waitForRecorderExit(records[0]);
}

TEST(ProcessLaunch, WaitModeGivesUpAtItsLimitAndLeavesTheChildRunning) {
    RecorderFolder recorder;
    ScopedEnvironment env(recorder.env(5000));
    // A 300 ms limit against a 5000 ms sleep must produce ERROR_TIMEOUT rather than zero.
    EXPECT_EQ(launchHidden(L"powershell", {L"-Command", L"x"}, LaunchMode::wait, 300ms),
              static_cast<std::uint32_t>(ERROR_TIMEOUT));
    ASSERT_TRUE(waitUntil([&] { return !recorder.recordings().empty(); }, 20s));
    auto records = recorder.recordings();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].finished) << "returned only once the child had ended";
    waitForRecorderExit(records[0]);
    // The record is finished only after the full sleep, so the timeout did not end the child.
    EXPECT_TRUE(recorder.recordings()[0].finished) << "the child was ended before its time";
}

TEST(ProcessLaunch, ChildInheritsNoOtherHandleOfThisProcess) {
    RecorderFolder recorder;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The semaphore starts at 0 with a maximum of 10. A child that holds a valid copy of the
    // handle can release it, which the recorder reports as probeReleased.
    HANDLE probe = CreateSemaphoreW(&inheritable, 0, 10, nullptr);
    ASSERT_NE(probe, nullptr);
    EnvChanges changes = recorder.env();
    // The handle's numeric value reaches the children through the environment. It is valid in a
    // child only if that child inherited it.
    changes[L"QP_RECORD_PROBE_HANDLE"] = std::to_wstring(reinterpret_cast<std::uintptr_t>(probe));
    ScopedEnvironment env(changes);

    // Control: a child that inherits everything can release the probe through its value.
    std::wstring commandLine = L"\"" + recorder.folder() + L"\\rundll32.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // bInheritHandles is TRUE, so this control child inherits the probe and proves the mechanism
    // works.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &info));
    // The control is waited for before launchHidden runs, so records[0] is the control and
    // records[1] is the launch under test.
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    ASSERT_EQ(launchHidden(L"rundll32", {}, LaunchMode::wait), 0u);
    auto records = recorder.recordings();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].probeReleased);
    EXPECT_FALSE(records[1].probeReleased);
    // The count went from 0 to 1 only through the control, so the first wait succeeds and the
    // second times out; the launched child released nothing.
    EXPECT_EQ(WaitForSingleObject(probe, 0), WAIT_OBJECT_0); // released once, by the control
    EXPECT_EQ(WaitForSingleObject(probe, 0), WAIT_TIMEOUT);
    CloseHandle(probe);
}

// GetSystemDirectoryW returns the length without the terminator. The expectation rejects 0
// (failure) and any value that did not fit in the buffer.
std::wstring systemFolder() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    return std::wstring(folder, length);
}

// The child never holds the folder this process runs in (a download folder, a USB stick).
TEST(ProcessLaunch, ChildStartsInTheSystemFolderNotInTheStartersFolder) {
    RecorderFolder recorder;
    ScopedEnvironment env(recorder.env());
    TempDir work;
    // cwd is declared after work, so it is destroyed first and restores the directory before work
    // is destroyed.
    ScopedCurrentDirectory cwd(work.path());
    for (LaunchMode mode : {LaunchMode::wait, LaunchMode::startOnly}) {
        ASSERT_EQ(launchHidden(L"rundll32", {}, mode), 0u);
    }
    // startOnly returns early, so the test waits for both records before checking them.
    ASSERT_TRUE(waitUntil([&] { return recorder.recordings().size() == 2; }, 20s));
    for (const Recording& r : recorder.recordings()) {
        EXPECT_TRUE(samePath(r.currentDirectory, systemFolder())) << narrow(r.currentDirectory);
        waitForRecorderExit(r);
    }
}

// Folders that depend on the current directory are never searched, whatever PATH says.
TEST(ProcessLaunch, CurrentDirectoryAndRelativePathEntriesAreNotSearched) {
    RecorderFolder recorder;
    TempDir work;
    makeDirs(work / L"rel");
    // Copies of the recorder sit in the current directory and in its "rel" subfolder, under a name
    // found nowhere else.
    copyFileOrFail(binFile(L"recorder.exe"), work / L"qp-cwd-tool.exe");
    copyFileOrFail(binFile(L"recorder.exe"), work / L"rel\\qp-cwd-tool.exe");
    ScopedCurrentDirectory cwd(work.path());
    // Removing the two-character drive prefix, as in "C:", leaves a path rooted on the current
    // drive.
    std::wstring rooted = work.path().substr(2) + L"\\rel"; // "\...\rel" on the current drive
    // With PATH unset, only the entry under test is searched.
    const std::wstring systemPath = currentVariable(L"PATH").value_or(L"");
    for (const std::wstring& entries :
         {std::wstring(), std::wstring(L"."), std::wstring(L"rel"), std::wstring(L".\\rel"), rooted,
          work.path().substr(0, 2) + L"rel"}) {
        EnvChanges changes = recorder.env();
        // For the empty entry, PATH begins with ";", which makes its first element empty. The last
        // case is drive-relative, for example "C:rel".
        changes[L"PATH"] = entries + L";" + systemPath;
        ScopedEnvironment env(changes);
        EXPECT_EQ(launchHidden(L"qp-cwd-tool", {}, LaunchMode::wait),
                  static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND))
            << narrow(entries);
    }
    // No case ran either copy.
    EXPECT_TRUE(recorder.recordings().empty());
}

TEST(ProcessLaunch, BatchAndCommandScriptsAreSkippedForTheNextImage) {
    RecorderFolder recorder;
    TempDir scripts;
    for (const wchar_t* name : {L"qp-tool.bat", L"qp-tool.cmd"}) {
        // Each script, if it ran, would create ran.txt, and the final check looks for that file.
        writeFileBytes(scripts / name, "echo ran > \"" + narrow(scripts / L"ran.txt") + "\"\r\n");
    }
    copyFileOrFail(binFile(L"recorder.exe"), recorder.folder() + L"\\qp-tool.exe");
    EnvChanges changes = recorder.env();
    changes[L"PATH"] = scripts.path() + L";" + recorder.folder();
    // PATHEXT ranks the scripts first and PATH puts the scripts folder first, yet only the .exe in
    // the recorder folder may run.
    changes[L"PATHEXT"] = L".BAT;.CMD;.EXE";
    {
        ScopedEnvironment env(changes);
        // "a&b" would split into two commands under cmd; it must arrive as a single argument.
        ASSERT_EQ(launchHidden(L"qp-tool", {L"a&b"}, LaunchMode::wait), 0u);
    }
    auto records = recorder.recordings();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(samePath(records[0].moduleFileName, recorder.folder() + L"\\qp-tool.exe"));
    EXPECT_EQ(records[0].arguments, std::vector<std::wstring>{L"a&b"});
    // The same changes are reused with only the scripts folder on PATH, so only scripts can match
    // and the result is "not found".
    changes[L"PATH"] = scripts.path();
    {
        ScopedEnvironment env(changes);
        EXPECT_EQ(launchHidden(L"qp-tool", {}, LaunchMode::wait),
                  static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_FALSE(fileExists(scripts / L"ran.txt"));
}

TEST(ProcessLaunch, BadRequestsAreReturnedFailures) {
    RecorderFolder recorder;
    ScopedEnvironment env(recorder.env());
    TempDir broken; // a rundll32.exe that is no program at all
    writeFileBytes(broken / L"rundll32.exe", "not an image");
    for (LaunchMode mode : {LaunchMode::wait, LaunchMode::startOnly}) {
        EXPECT_EQ(launchHidden(L"qp-no-such-program", {}, mode),
                  static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
        // A path instead of a bare name is rejected even though the file exists.
        EXPECT_EQ(launchHidden(recorder.folder() + L"\\rundll32.exe", {}, mode),
                  static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
        // An argument with an embedded zero (length 3) cannot be passed on a command line, so it
        // is rejected.
        EXPECT_EQ(launchHidden(L"rundll32", {std::wstring(L"a\0b", 3)}, mode),
                  static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    }
    EnvChanges changes = recorder.env();
    changes[L"PATH"] = broken.path() + L";" + recorder.folder();
    ScopedEnvironment brokenFirst(changes);
    // The unloadable image comes first on PATH. Any non-zero error is accepted, and the empty
    // records show there was no fallback to the recorder's copy later on PATH.
    EXPECT_NE(launchHidden(L"rundll32", {}, LaunchMode::wait), 0u);
    EXPECT_TRUE(recorder.recordings().empty());
}

// The child's standard input, output and error are the one null-device handle the launch opened,
// inherited: open in the child, on the null device, one value for all three. Without inheritance
// Windows leaves the child values that are open on nothing; Wine gives it handles of its own on the
// null device, one each, so the values tell the two apart there.
TEST(ProcessLaunch, TheChildInheritsOneNullDeviceHandleForItsStandardHandles) {
    for (LaunchMode mode : {LaunchMode::wait, LaunchMode::startOnly}) {
        SCOPED_TRACE(mode == LaunchMode::wait ? "wait" : "start only");
        RecorderFolder recorder;
        ScopedEnvironment env(recorder.env());
        ASSERT_EQ(launchHidden(L"rundll32", {}, mode), 0u);
        // Both modes wait for the finished record, because startOnly returns before the child
        // writes it.
        ASSERT_TRUE(waitUntil(
            [&] {
                auto records = recorder.recordings();
                return !records.empty() && records[0].finished;
            },
            20s));
        const Recording r = recorder.recordings()[0];
        EXPECT_TRUE(r.stdinNull);
        EXPECT_TRUE(r.stdoutNull);
        EXPECT_TRUE(r.stderrNull);
        ASSERT_EQ(r.stdHandles.size(), 3u);
        // Equal values show that the child inherited one shared handle rather than receiving three
        // of its own.
        EXPECT_EQ(r.stdHandles[1], r.stdHandles[0]);
        EXPECT_EQ(r.stdHandles[2], r.stdHandles[0]);
    }
}

} // namespace
} // namespace qp::test
