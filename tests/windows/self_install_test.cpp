// selfInstall as a user meets it: a program started from a download folder, from the installed
// copy, or with something in the way, under a LOCALAPPDATA of the test's own and with the
// recorder standing in for powershell. The program under test is self_install_probe.exe, which
// runs selfInstall and exits.
#include "install/shortcut_script.hpp"
#include "tests/windows/support/process.hpp"
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

struct Entry {
    std::wstring name;
    DWORD attributes;
    ULONGLONG size;
    ULONGLONG lastWrite;
    bool operator==(const Entry&) const = default;
};

// Everything in a folder, with what a write would change.
std::vector<Entry> listing(const std::wstring& dir) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({name, found.dwFileAttributes,
                               (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                               (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                   found.ftLastWriteTime.dwLowDateTime});
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

bool isDirectory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Compared here rather than in EXPECT_EQ, which would print whole executables.
bool sameBytes(const std::wstring& path, const std::optional<std::string>& bytes) {
    return readFileBytes(path) == bytes;
}

std::wstring upper(std::wstring text) {
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

struct Start {
    std::wstring commandLine;
    EnvChanges env; // over LOCALAPPDATA and the recorder's settings
    DWORD recorderSleepMs = 0;
    std::wstring workingDirectory;
};

// One user's machine: a local application-data folder, a download folder, the recorder first
// on PATH. The expected locations are spelled out here rather than taken from the product.
class Machine {
  public:
    Machine() {
        makeDirs(localAppData);
        makeDirs(downloads);
    }

    TempDir root;
    RecorderFolder recorder;
    const std::wstring localAppData = root / L"Local";
    const std::wstring downloads = root / L"Downloads";
    const std::wstring installDir = localAppData + L"\\Programs\\QuarndelPro";
    const std::wstring installedExe = installDir + L"\\QuarndelPro.exe";
    const std::wstring stagingExe = installedExe + L".new";
    const std::string probe = readFileBytes(binFile(L"self_install_probe.exe")).value_or("");
    const std::string newerProbe = probe + "a newer build";

    std::wstring download(const std::string& bytes) {
        std::wstring path = downloads + L"\\QuarndelPro.exe";
        writeFileBytes(path, bytes);
        return path;
    }
    void install(const std::string& bytes) {
        makeDirs(installDir);
        writeFileBytes(installedExe, bytes);
    }

    // Starts `program` and waits until it has ended, as selfInstall returns before it does.
    void run(const std::wstring& program, const Start& start = Start()) {
        EnvChanges env = recorder.env(start.recorderSleepMs);
        env[L"LOCALAPPDATA"] = localAppData;
        for (const auto& [name, value] : start.env) {
            env[name] = value;
        }
        Process process = launch(program, {start.commandLine, env, start.workingDirectory, {}});
        ASSERT_TRUE(process.valid());
        EXPECT_EQ(process.waitExit(60s), 0u) << narrow(program);
    }
};

const std::vector<std::wstring> fixedArguments = {L"-NoProfile", L"-NonInteractive",
                                                  L"-ExecutionPolicy", L"Bypass", L"-Command"};

TEST(SelfInstall, FirstStartFromDownloadFolderInstallsAndWaitsForHiddenShortcuts) {
    Machine machine;
    std::wstring started = machine.download(machine.probe);
    Start start;
    start.recorderSleepMs = 2000;
    machine.run(started, start);

    EXPECT_TRUE(isDirectory(machine.installDir));
    EXPECT_TRUE(sameBytes(machine.installedExe, machine.probe));
    EXPECT_FALSE(fileExists(machine.stagingExe));
    EXPECT_TRUE(sameBytes(started, machine.probe));

    auto recordings = machine.recorder.recordings();
    ASSERT_EQ(recordings.size(), 1u);
    const Recording& r = recordings[0];
    std::vector<std::wstring> arguments = fixedArguments;
    arguments.push_back(shortcutScript(machine.installDir, machine.installedExe));
    EXPECT_EQ(r.arguments, arguments);
    EXPECT_TRUE(r.finished) << "the program ended before the recorder it started";
    EXPECT_TRUE(r.startupFlags & STARTF_USESHOWWINDOW);
    EXPECT_EQ(r.showWindow, SW_HIDE);
    EXPECT_EQ(r.stdinType, static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_EQ(r.stdoutType, static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_EQ(r.stderrType, static_cast<DWORD>(FILE_TYPE_CHAR));
}

bool hasVisibleWindow(DWORD processId) {
    for (HWND window : topWindows(processId)) {
        if (IsWindowVisible(window)) {
            return true;
        }
    }
    return false;
}

TEST(SelfInstall, TheProgramInstallsItselfBeforeItsWindowAppears) {
    Machine machine;
    const std::string program = readFileBytes(binFile(L"QuarndelPro.exe")).value_or("");
    std::wstring started = machine.download(program);
    EnvChanges env = machine.recorder.env(2000);
    env[L"LOCALAPPDATA"] = machine.localAppData;
    Process process = launch(started, {{}, env, {}, {}});
    ASSERT_TRUE(process.valid());

    // Its window, or the prompt where no browser runtime is found: either comes after install.
    ASSERT_TRUE(waitUntil([&] { return hasVisibleWindow(process.id()); }, 60s));
    auto recordings = machine.recorder.recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_TRUE(recordings[0].finished) << "the window appeared before the shortcuts were made";
    EXPECT_EQ(recordings[0].arguments.back(),
              shortcutScript(machine.installDir, machine.installedExe));
    EXPECT_TRUE(sameBytes(machine.installedExe, program));
    EXPECT_FALSE(fileExists(machine.stagingExe));
    process.kill();
}

TEST(SelfInstall, MissingParentFoldersAreCreatedAlsoBeyondMaxPath) {
    Machine machine;
    std::wstring deep = machine.root / L"not yet there";
    for (int level = 0; deep.size() < 300; ++level) {
        deep += L"\\folder " + std::to_wstring(level) + L" of a long path";
    }
    const std::wstring probe = machine.root / L"probe";
    makeDirs(probe + deep.substr(machine.root.path().size()));
    if (!isDirectory(probe + deep.substr(machine.root.path().size()))) {
        GTEST_SKIP() << "paths longer than MAX_PATH are not enabled on this machine";
    }
    const std::wstring base = deep + L"\\Local";
    const std::wstring dir = base + L"\\Programs\\QuarndelPro";

    Start start;
    start.env = {{L"LOCALAPPDATA", base}};
    machine.run(machine.download(machine.probe), start);

    EXPECT_TRUE(sameBytes(dir + L"\\QuarndelPro.exe", machine.probe));
    auto recordings = machine.recorder.recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].arguments.back(), shortcutScript(dir, dir + L"\\QuarndelPro.exe"));
}

TEST(SelfInstall, StartOfTheInstalledCopyWritesNothingAndStillMakesShortcuts) {
    struct Case {
        const char* name;
        bool startUpperCase;
        bool localAppDataUpperCase;
    };
    const Case cases[] = {
        {"same spelling", false, false},
        {"started in upper case", true, false},
        {"LOCALAPPDATA in upper case", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.install(machine.probe);
        std::wstring base =
            c.localAppDataUpperCase ? upper(machine.localAppData) : machine.localAppData;
        auto before = listing(machine.installDir);

        Start start;
        start.env = {{L"LOCALAPPDATA", base}};
        machine.run(c.startUpperCase ? upper(machine.installedExe) : machine.installedExe, start);

        EXPECT_EQ(listing(machine.installDir), before);
        auto recordings = machine.recorder.recordings();
        ASSERT_EQ(recordings.size(), 1u);
        std::wstring dir = base + L"\\Programs\\QuarndelPro";
        EXPECT_EQ(recordings[0].arguments.back(), shortcutScript(dir, dir + L"\\QuarndelPro.exe"));
    }
}

TEST(SelfInstall, RunningInstalledCopyStaysAndTheNewerOneWaitsBesideIt) {
    Machine machine;
    // The recorder, installed and kept running by its long sleep, stands in for an older copy
    // that the user has open.
    const std::string older = readFileBytes(binFile(L"recorder.exe")).value_or("");
    machine.install(older);
    const std::wstring runningRecords = machine.root / L"running.txt";
    Process running = launch(
        machine.installedExe,
        {{}, {{L"QP_RECORD_FILE", runningRecords}, {L"QP_RECORD_SLEEP_MS", L"60000"}}, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !readRecordings(runningRecords).empty(); }, 30s));

    machine.run(machine.download(machine.newerProbe));

    EXPECT_TRUE(sameBytes(machine.installedExe, older));
    EXPECT_TRUE(sameBytes(machine.stagingExe, machine.newerProbe));
    EXPECT_EQ(machine.recorder.recordings().size(), 1u);
}

// Windows refuses to rename over a read-only file; where the file system allows it, the case
// shows nothing.
bool renameReplacesReadOnlyFiles(const TempDir& dir) {
    writeFileBytes(dir / L"from", "from");
    writeFileBytes(dir / L"to", "to");
    SetFileAttributesW((dir / L"to").c_str(), FILE_ATTRIBUTE_READONLY);
    return MoveFileExW((dir / L"from").c_str(), (dir / L"to").c_str(), MOVEFILE_REPLACE_EXISTING);
}

TEST(SelfInstall, ReadOnlyInstalledCopyStaysAndTheNewerOneWaitsBesideIt) {
    Machine machine;
    if (renameReplacesReadOnlyFiles(machine.root)) {
        GTEST_SKIP() << "this file system lets a rename replace a read-only file (Wine does)";
    }
    machine.install(machine.probe);
    SetFileAttributesW(machine.installedExe.c_str(), FILE_ATTRIBUTE_READONLY);

    machine.run(machine.download(machine.newerProbe));

    EXPECT_TRUE(sameBytes(machine.installedExe, machine.probe));
    EXPECT_TRUE(sameBytes(machine.stagingExe, machine.newerProbe));
    EXPECT_EQ(machine.recorder.recordings().size(), 1u);
}

TEST(SelfInstall, NoCopyWhenTheFolderOrAFileFailsAndShortcutsOnlyForAnInstalledCopy) {
    struct Case {
        const char* name;
        std::function<void(Machine&)> arrange;
        std::wstring commandLine;
        bool installedBefore;
    };
    const std::wstring moveSelf = L"--move-self-to moved.exe"; // its own path can't be opened
    const Case cases[] = {
        {"a file named Programs in the way",
         [](Machine& m) { writeFileBytes(m.localAppData + L"\\Programs", "not a folder"); }, L"",
         false},
        {"own file can't be read, nothing installed", [](Machine&) {}, moveSelf, false},
        {"own file can't be read, a copy installed", [](Machine& m) { m.install("older"); },
         moveSelf, true},
        {"staging file can't be created, a copy installed",
         [](Machine& m) {
             m.install("older");
             makeDirs(m.stagingExe);
         },
         L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        c.arrange(machine);
        auto installedBefore = readFileBytes(machine.installedExe);
        bool stagingBefore = fileExists(machine.stagingExe);

        Start start;
        start.commandLine = c.commandLine;
        machine.run(machine.download(machine.newerProbe), start);

        EXPECT_TRUE(sameBytes(machine.installedExe, installedBefore));
        EXPECT_EQ(fileExists(machine.stagingExe), stagingBefore);
        EXPECT_FALSE(fileExists(machine.stagingExe) && !isDirectory(machine.stagingExe));
        EXPECT_EQ(machine.recorder.recordings().size(), c.installedBefore ? 1u : 0u)
            << "powershell runs exactly when an installed copy exists";
    }
}

TEST(SelfInstall, EmptyLocalAppDataDoesNothingAtAll) {
    const std::optional<std::wstring> values[] = {L"", std::nullopt};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? "empty" : "unset");
        Machine machine;
        const std::wstring current = machine.root / L"current";
        makeDirs(current);

        Start start;
        start.env = {{L"LOCALAPPDATA", value}};
        start.workingDirectory = current;
        machine.run(machine.download(machine.newerProbe), start);

        EXPECT_TRUE(listing(current).empty()) << "nothing relative to the current folder";
        EXPECT_TRUE(listing(machine.localAppData).empty());
        EXPECT_TRUE(machine.recorder.recordings().empty());
    }
}

} // namespace
} // namespace qp::test
