// selfInstall as a user meets it: a program started from a download folder, from the installed
// copy, or with something in the way, under a LOCALAPPDATA of the test's own and with the
// recorder standing in for powershell. The program under test is self_install_probe.exe, which
// runs selfInstall and exits.
#include "install/shortcut_script.hpp"
#include "tests/windows/support/process.hpp"
#include "tests/windows/support/recorder.hpp"
#include "win/unique_resource.hpp"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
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

    [[nodiscard]] Process start(const std::wstring& program, const Start& start = Start()) {
        EnvChanges env = recorder.env(start.recorderSleepMs);
        env[L"LOCALAPPDATA"] = localAppData;
        for (const auto& [name, value] : start.env) {
            env[name] = value;
        }
        return launch(program, {start.commandLine, env, start.workingDirectory, {}});
    }
    // Starts `program` and waits until it has ended, as selfInstall returns before it does.
    void run(const std::wstring& program, const Start& options = Start()) {
        Process process = start(program, options);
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

// The everyday update: the program itself started from the download folder over an older copy
// that is not running, with a staging file left from an earlier failed start that is longer
// than the new copy (so a staging file rewritten without being emptied first shows as a tail).
TEST(SelfInstall, StartFromDownloadFolderReplacesAnOlderCopyAndLeavesNoStagingFile) {
    Machine machine;
    const std::string program = readFileBytes(binFile(L"QuarndelPro.exe")).value_or("");
    ASSERT_FALSE(program.empty());
    machine.install("an older build");
    writeFileBytes(machine.stagingExe, program + std::string(70000, 'x'));
    std::wstring started = machine.download(program);
    EnvChanges env = machine.recorder.env();
    env[L"LOCALAPPDATA"] = machine.localAppData;
    Process process = launch(started, {{}, env, {}, {}});
    ASSERT_TRUE(process.valid());

    // Its window, or the prompt where no browser runtime is found: either comes after install.
    ASSERT_TRUE(waitUntil([&] { return hasVisibleWindow(process.id()); }, 60s));
    EXPECT_TRUE(sameBytes(machine.installedExe, program));
    EXPECT_FALSE(fileExists(machine.stagingExe));
    EXPECT_TRUE(sameBytes(started, program));
    auto recordings = machine.recorder.recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].arguments.back(),
              shortcutScript(machine.installDir, machine.installedExe));
    process.kill();
}

// A read of the started file fails part-way, as it does on Windows while another process holds
// a lock on a range of it beyond the first read (the probe fails its own reads there, see
// probes/self_install_probe.cpp: Wine does not enforce such locks against reads).
TEST(SelfInstall, CopyFailingPartWayLeavesTheOldCopyAndStillMakesShortcuts) {
    Machine machine;
    ASSERT_GT(machine.newerProbe.size(), 65536u * 2);
    machine.install("an older build");
    Start start;
    start.commandLine = L"--fail-reads-beyond 65536";
    machine.run(machine.download(machine.newerProbe), start);

    EXPECT_TRUE(sameBytes(machine.installedExe, std::string("an older build")));
    std::string staged = readFileBytes(machine.stagingExe).value_or("");
    EXPECT_FALSE(staged.empty()) << "no partial staging file";
    EXPECT_LT(staged.size(), machine.newerProbe.size());
    EXPECT_TRUE(machine.newerProbe.starts_with(staged)) << "the staging file is not a part of it";
    auto recordings = machine.recorder.recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].arguments.back(),
              shortcutScript(machine.installDir, machine.installedExe));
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

// Another process with installedExe open, as a virus scanner, the search indexer or Explorer
// reading its icon has it for a moment; Explorer maps the file.
enum class Hold { readSharing, readAndDeleteSharing, allSharing, mapped };

class Holder {
  public:
    Holder(const std::wstring& path, Hold hold) {
        const DWORD sharing[] = {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_SHARE_READ};
        file_.reset(CreateFileW(path.c_str(), GENERIC_READ, sharing[static_cast<int>(hold)],
                                nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(file_) << "the holder could not open " << narrow(path);
        if (hold == Hold::mapped && file_) {
            mapping_.reset(CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
            view_ = mapping_ ? MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
            EXPECT_NE(view_, nullptr) << "the holder could not map it";
        }
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    // What the holder reads through its handle from the start of its file.
    std::string read() const {
        std::string bytes(256, '\0');
        DWORD got = 0;
        OVERLAPPED at{};
        if (!ReadFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, &at)) {
            return {};
        }
        bytes.resize(got);
        return bytes;
    }
    Holder& operator=(const Holder&) = delete;
    void release() {
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
            view_ = nullptr;
        }
        mapping_.reset();
        file_.reset();
    }

  private:
    UniqueFile file_;
    UniqueHandle mapping_;
    void* view_ = nullptr;
};

// A start of the probe held right before its rename by the probe's pause; go() lets it rename.
class PausedStart {
  public:
    PausedStart(Machine& machine, const std::wstring& started) {
        static int count = 0;
        const std::wstring pause =
            L"qp-hold-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
        written_.reset(CreateEventW(nullptr, TRUE, FALSE, (pause + L".written").c_str()));
        go_.reset(CreateEventW(nullptr, TRUE, FALSE, (pause + L".go").c_str()));
        EXPECT_TRUE(written_ && go_);
        Start paused;
        paused.commandLine = L"--pause-before-rename " + pause;
        process_ = machine.start(started, paused);
        EXPECT_TRUE(process_.valid());
        EXPECT_EQ(WaitForSingleObject(written_.get(), 60000), WAIT_OBJECT_0);
    }
    void go() { EXPECT_TRUE(SetEvent(go_.get())); }
    Process& process() { return process_; }

  private:
    UniqueHandle written_;
    UniqueHandle go_;
    Process process_;
};

// Under Wine a rename onto a file that another process holds open fails with access denied
// whatever the sharing, and there is no POSIX rename: every holder here is outlasted only by the
// retry (on Windows the POSIX rename replaces a target held with delete sharing at once, and the
// retry outlasts the others). The holder lets go a moment after the start was let go to rename.
TEST(SelfInstall, AnInstalledCopyHeldOpenForAMomentIsStillReplaced) {
    const std::pair<const char*, Hold> cases[] = {
        {"read sharing", Hold::readSharing},
        {"read and delete sharing", Hold::readAndDeleteSharing},
        {"all sharing", Hold::allSharing},
        {"mapped", Hold::mapped},
    };
    for (const auto& [name, hold] : cases) {
        SCOPED_TRACE(name);
        Machine machine;
        machine.install("an older build");
        PausedStart start(machine, machine.download(machine.newerProbe));
        Holder holder(machine.installedExe, hold);
        start.go();
        Sleep(300); // the start's first tries meet the holder
        holder.release();
        EXPECT_EQ(start.process().waitExit(60s), 0u);

        EXPECT_TRUE(sameBytes(machine.installedExe, machine.newerProbe));
        EXPECT_FALSE(fileExists(machine.stagingExe));
        EXPECT_EQ(machine.recorder.recordings().size(), 1u);
    }
}

// A holder that never lets go and that Windows, too, never lets a rename pass: a mapped image, as
// a running installed copy is. The outcome is as before, the newer copy waits beside the old one
// and the shortcuts are made. The start is delayed by the retry, about a second: measured and
// printed here, not tested.
TEST(SelfInstall, AnInstalledCopyHeldOpenThroughoutStaysAndTheNewerOneWaitsBesideIt) {
    double freeMs = 0;
    double heldMs = 0;
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "free");
        Machine machine;
        machine.install("an older build");
        PausedStart start(machine, machine.download(machine.newerProbe));
        std::optional<Holder> holder;
        if (held) {
            holder.emplace(machine.installedExe, Hold::mapped);
        }
        const ULONGLONG went = GetTickCount64();
        start.go();
        EXPECT_EQ(start.process().waitExit(60s), 0u);
        (held ? heldMs : freeMs) = static_cast<double>(GetTickCount64() - went);
        holder.reset();

        EXPECT_TRUE(
            sameBytes(machine.installedExe, held ? std::optional<std::string>("an older build")
                                                 : std::optional(machine.newerProbe)));
        EXPECT_EQ(sameBytes(machine.stagingExe, machine.newerProbe), held);
        EXPECT_EQ(machine.recorder.recordings().size(), 1u);
    }
    std::printf("from rename to exit: %.0f ms with installedExe free, %.0f ms with it held\n",
                freeMs, heldMs);
    ::testing::Test::RecordProperty("renameToExitFreeMs", std::to_string(freeMs));
    ::testing::Test::RecordProperty("renameToExitHeldMs", std::to_string(heldMs));
}

// Whether a POSIX rename here replaces a file that another handle holds open with delete sharing,
// tried on two files of the test's own (FILE_RENAME_INFO with the flags in its first field).
bool posixRenameReplacesFilesHeldWithDeleteSharing(const TempDir& dir) {
    writeFileBytes(dir / L"posix-from", "from");
    writeFileBytes(dir / L"posix-to", "to");
    UniqueFile held(CreateFileW((dir / L"posix-to").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    UniqueFile from(
        CreateFileW((dir / L"posix-from").c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(held && from);
    const std::wstring to = dir / L"posix-to";
    std::vector<std::byte> request(offsetof(FILE_RENAME_INFO, FileName) +
                                   (to.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(request.data());
    const DWORD replaceWithPosixSemantics = 0x1 | 0x2;
    std::memcpy(request.data(), &replaceWithPosixSemantics, sizeof replaceWithPosixSemantics);
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    return SetFileInformationByHandle(from.get(), fileRenameInfoEx, request.data(),
                                      static_cast<DWORD>(request.size())) != 0;
}

// A holder with delete sharing: on Windows 10 1709 on (NTFS) the POSIX rename replaces its file at
// once while the holder still reads the old one; under Wine (no POSIX rename, access denied
// whatever the sharing) only the retry outlasts it, once it lets go a moment later.
TEST(SelfInstall, AnInstalledCopyHeldWithDeleteSharingIsReplacedAtOnceOrOutlasted) {
    const std::pair<const char*, Hold> cases[] = {
        {"read and delete sharing", Hold::readAndDeleteSharing},
        {"all sharing", Hold::allSharing},
    };
    for (const auto& [name, hold] : cases) {
        SCOPED_TRACE(name);
        Machine machine;
        const bool atOnce = posixRenameReplacesFilesHeldWithDeleteSharing(machine.root);
        SCOPED_TRACE(atOnce ? "replaced at once (POSIX rename)" : "outlasted (no POSIX rename)");
        machine.install("an older build");
        PausedStart start(machine, machine.download(machine.newerProbe));
        Holder holder(machine.installedExe, hold);
        start.go();
        if (!atOnce) {
            Sleep(300); // the start's first tries meet the holder
            holder.release();
        }
        EXPECT_EQ(start.process().waitExit(60s), 0u);

        EXPECT_TRUE(sameBytes(machine.installedExe, machine.newerProbe));
        EXPECT_FALSE(fileExists(machine.stagingExe));
        if (atOnce) {
            EXPECT_EQ(holder.read(), "an older build") << "the holder lost the old file's data";
        }
        EXPECT_EQ(machine.recorder.recordings().size(), 1u);
    }
}

// One rename request as the probe saw it, standing in for SetFileInformationByHandle.
struct RenameRequestSeen {
    DWORD infoClass = 0;
    DWORD flags = 0;
    DWORD nameLength = 0;
    DWORD size = 0;
    bool terminated = false;
    DWORD answer = 0;
};

std::vector<RenameRequestSeen> renameRequestsSeen(const std::wstring& record) {
    std::vector<RenameRequestSeen> seen;
    std::istringstream lines(readFileBytes(record).value_or(""));
    RenameRequestSeen r;
    int terminated = 0;
    while (lines >> r.infoClass >> r.flags >> r.nameLength >> r.size >> terminated >> r.answer) {
        r.terminated = terminated != 0;
        seen.push_back(r);
    }
    return seen;
}

constexpr DWORD classicClass = 3;
constexpr DWORD posixClass = 22;

// Each request the rename makes, with its POSIX form answered as the case says: the first try is
// always the POSIX form (class 22, replace if exists | POSIX semantics = 3), and its answer
// decides what comes next. "Wine's own" is Wine 8's 87; Windows 10 1709 on (NTFS) takes the POSIX
// form and the rename ends with that one request.
TEST(SelfInstall, TheRenameTriesThePosixFormFirstAndFollowsItsAnswer) {
    enum class Then { fallsBack, retriesThenFallsBack, givesUp };
    struct Case {
        const char* name;
        const wchar_t* answers; // for each POSIX try, the last repeated
        Then then;
    };
    const Case cases[] = {
        {"Wine's own answer", L"wine", Then::fallsBack},
        {"invalid parameter (before 1607, exFAT)", L"87", Then::fallsBack},
        {"not supported (ReFS)", L"50", Then::fallsBack},
        {"invalid function (1607)", L"1", Then::fallsBack},
        {"a sharing violation throughout", L"32", Then::givesUp},
        {"a sharing violation, then Wine's own answer", L"32,wine", Then::retriesThenFallsBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.install("an older build");
        const std::wstring record = machine.root / L"renames.txt";
        Start start;
        start.commandLine =
            L"--rename-answers " + std::wstring(c.answers) + L" \"" + record + L"\"";
        machine.run(machine.download(machine.newerProbe), start);

        const std::vector<RenameRequestSeen> seen = renameRequestsSeen(record);
        ASSERT_FALSE(seen.empty()) << "no rename request";
        for (const RenameRequestSeen& r : seen) {
            EXPECT_EQ(r.flags, r.infoClass == posixClass ? 3u : 1u) << "class " << r.infoClass;
            EXPECT_EQ(r.nameLength, machine.installedExe.size() * sizeof(wchar_t));
            EXPECT_EQ(r.size, 20 + r.nameLength + sizeof(wchar_t));
            EXPECT_TRUE(r.terminated);
        }
        ASSERT_EQ(seen[0].infoClass, posixClass) << "the first try is not the POSIX form";
        size_t posixTries = 0;
        while (posixTries < seen.size() && seen[posixTries].infoClass == posixClass) {
            ++posixTries;
        }
        const bool posixTaken = seen[posixTries - 1].answer == 0; // Windows, Wine's own answer
        bool replaced = true;
        switch (c.then) {
        case Then::fallsBack:
            EXPECT_EQ(posixTries, 1u);
            break;
        case Then::retriesThenFallsBack:
            EXPECT_EQ(posixTries, 2u);
            EXPECT_EQ(seen[0].answer, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            break;
        case Then::givesUp:
            EXPECT_GT(posixTries, 1u) << "not tried again";
            replaced = false;
            break;
        }
        const size_t classicTries = seen.size() - posixTries;
        EXPECT_EQ(classicTries, replaced && !posixTaken ? 1u : 0u);
        if (classicTries > 0) {
            EXPECT_EQ(seen.back().infoClass, classicClass);
            EXPECT_EQ(seen.back().answer, 0u);
        }
        EXPECT_TRUE(sameBytes(machine.installedExe,
                              replaced ? machine.newerProbe : std::string("an older build")));
        EXPECT_EQ(sameBytes(machine.stagingExe, machine.newerProbe), !replaced);
        EXPECT_EQ(machine.recorder.recordings().size(), 1u);
    }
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

// Anything but a drive with a separator or a UNC path would resolve against the current folder
// (for a start from Explorer, the download folder): such a start installs nothing at all.
TEST(SelfInstall, OnlyAnAbsoluteLocalAppDataInstalls) {
    enum class Form { relative, driveRelative, rootedWithoutDrive, deviceForm, forwardSlashes };
    struct Case {
        const char* name;
        std::optional<std::wstring> value; // nullopt: built from the machine's folders by form
        Form form;
        bool installs;
    };
    const Case cases[] = {
        {"empty", L"", Form::relative, false},
        {"unset", std::nullopt, Form::relative, false},
        {"relative", L"AppData\\Local", Form::relative, false},
        {"dot", L".", Form::relative, false},
        {"drive-relative", {}, Form::driveRelative, false},
        {"rooted without a drive", {}, Form::rootedWithoutDrive, false},
        {"absolute with forward slashes", {}, Form::forwardSlashes, true},
        {"UNC device form", {}, Form::deviceForm, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        const std::wstring current = machine.root / L"current";
        makeDirs(current);
        std::optional<std::wstring> value = c.value;
        std::wstring installed; // where an absolute one puts the copy
        const std::wstring inCurrent = current + L"\\Local";
        switch (c.form) {
        case Form::relative:
            break;
        case Form::driveRelative: // "C:Local", on the current folder's drive
            value = current.substr(0, 2) + L"Local";
            break;
        case Form::rootedWithoutDrive: // "\\...\\current\\Local", on the current drive
            value = inCurrent.substr(2);
            break;
        case Form::forwardSlashes:
            value = machine.localAppData;
            std::replace(value->begin(), value->end(), L'\\', L'/');
            installed = machine.installedExe;
            break;
        case Form::deviceForm:
            value = L"\\\\?\\" + machine.localAppData;
            installed = machine.installedExe;
            break;
        }

        Start start;
        start.env = {{L"LOCALAPPDATA", value}};
        start.workingDirectory = current;
        machine.run(machine.download(machine.newerProbe), start);

        EXPECT_TRUE(listing(current).empty()) << "nothing relative to the current folder";
        if (c.installs) {
            EXPECT_TRUE(sameBytes(installed, machine.newerProbe));
            EXPECT_EQ(machine.recorder.recordings().size(), 1u);
        } else {
            EXPECT_TRUE(listing(machine.localAppData).empty());
            EXPECT_TRUE(machine.recorder.recordings().empty());
        }
    }
}

// Something other than a file at installedExe would give shortcuts that open nothing.
TEST(SelfInstall, AFolderAtInstalledExeGetsNoShortcuts) {
    Machine machine;
    makeDirs(machine.installedExe);
    writeFileBytes(machine.installedExe + L"\\inside", "kept");

    machine.run(machine.download(machine.newerProbe));

    EXPECT_TRUE(isDirectory(machine.installedExe));
    EXPECT_TRUE(sameBytes(machine.installedExe + L"\\inside", "kept"));
    EXPECT_TRUE(machine.recorder.recordings().empty()) << "no PowerShell run";
}

// Windows refuses CREATE_ALWAYS over a read-only file, and over a hidden or system one unless
// the new file asks for the same attributes; Wine overwrites them all, so under Wine this shows
// only that the start copes (the decision is covered natively).
TEST(SelfInstall, LeftoverStagingFileWithAttributesIsReplaced) {
    const std::pair<const char*, DWORD> cases[] = {
        {"read-only", FILE_ATTRIBUTE_READONLY},
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"system", FILE_ATTRIBUTE_SYSTEM},
        {"all three", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const auto& [name, attributes] : cases) {
        SCOPED_TRACE(name);
        Machine machine;
        machine.install(machine.probe);
        writeFileBytes(machine.stagingExe, "the start of a copy that failed");
        ASSERT_TRUE(SetFileAttributesW(machine.stagingExe.c_str(), attributes));

        machine.run(machine.download(machine.newerProbe));

        EXPECT_TRUE(sameBytes(machine.installedExe, machine.newerProbe));
        EXPECT_FALSE(fileExists(machine.stagingExe));
        EXPECT_EQ(machine.recorder.recordings().size(), 1u);
    }
}

enum class LinkKind { symbolicLink, junction };

// A symbolic link or a junction at `at` pointing to `target`; false where this system can't make
// one (Wine 8 makes no junction).
bool makeLink(LinkKind kind, const std::wstring& at, const std::wstring& target) {
    if (kind == LinkKind::symbolicLink) {
        constexpr DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
        return CreateSymbolicLinkW(at.c_str(), target.c_str(), unprivileged) &&
               (GetFileAttributesW(at.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    if (!CreateDirectoryW(at.c_str(), nullptr)) {
        return false;
    }
    // REPARSE_DATA_BUFFER of a mount point: substitute name "\??\<target>", then print name.
    const std::wstring substitute = L"\\??\\" + target;
    std::vector<WORD> data(8, 0);
    const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const WORD printBytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
    data[4] = 0;                                      // SubstituteNameOffset
    data[5] = substituteBytes;                        // SubstituteNameLength
    data[6] = static_cast<WORD>(substituteBytes + 2); // PrintNameOffset
    data[7] = printBytes;                             // PrintNameLength
    data.insert(data.end(), substitute.begin(), substitute.end());
    data.push_back(0);
    data.insert(data.end(), target.begin(), target.end());
    data.push_back(0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.data(), &tag, sizeof tag);
    data[2] = static_cast<WORD>((data.size() - 4) * sizeof(WORD)); // ReparseDataLength
    HANDLE folder = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    bool made = folder != INVALID_HANDLE_VALUE &&
                DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(),
                                static_cast<DWORD>(data.size() * sizeof(WORD)), nullptr, 0,
                                &returned, nullptr) &&
                (GetFileAttributesW(at.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    if (folder != INVALID_HANDLE_VALUE) {
        CloseHandle(folder);
    }
    if (!made) {
        RemoveDirectoryW(at.c_str());
    }
    return made;
}

// A link left at stagingExe (by anyone) is removed itself: what it points to, outside the
// install folder, is never written. Wine 8 makes symbolic links but no junctions, and in our runs
// even a plain CREATE_ALWAYS over its link left the target alone: under Wine this shows that the
// start copes, and the decision for links is covered natively (FileKind tests).
TEST(SelfInstall, LinkAtStagingExeIsRemovedAndItsTargetUntouched) {
    bool madeAny = false;
    for (LinkKind kind : {LinkKind::symbolicLink, LinkKind::junction}) {
        const bool junction = kind == LinkKind::junction;
        SCOPED_TRACE(junction ? "junction" : "symbolic link");
        Machine machine;
        machine.install(machine.probe);
        const std::wstring outside = machine.root / L"outside";
        makeDirs(outside);
        writeFileBytes(outside + L"\\victim", "someone else's file");
        const std::wstring target = junction ? outside : outside + L"\\victim";
        if (!makeLink(kind, machine.stagingExe, target)) {
            continue;
        }
        madeAny = true;
        auto before = listing(outside);

        machine.run(machine.download(machine.newerProbe));

        EXPECT_EQ(listing(outside), before);
        EXPECT_TRUE(sameBytes(outside + L"\\victim", "someone else's file"));
        EXPECT_TRUE(sameBytes(machine.installedExe, machine.newerProbe));
        EXPECT_FALSE(fileExists(machine.stagingExe));
    }
    if (!madeAny) {
        GTEST_SKIP() << "this system makes neither symbolic links nor junctions";
    }
}

// Two starts at once, and another program that tries to change the staging file between the
// write and the rename: installedExe is only ever the old copy or the started file, byte for byte.
// The first start is held at that moment (the probe's pause) while the others try.
TEST(SelfInstall, NothingChangesTheCopyBetweenItsWriteAndItsRename) {
    Machine machine;
    machine.install("older");
    const std::wstring started = machine.download(machine.newerProbe);
    const std::wstring pause = L"qp-pause-" + std::to_wstring(GetCurrentProcessId());
    UniqueHandle written(CreateEventW(nullptr, TRUE, FALSE, (pause + L".written").c_str()));
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, (pause + L".go").c_str()));
    ASSERT_TRUE(written && go);
    Start paused;
    paused.commandLine = L"--pause-before-rename " + pause;
    Process first = machine.start(started, paused);
    ASSERT_TRUE(first.valid());
    ASSERT_EQ(WaitForSingleObject(written.get(), 60000), WAIT_OBJECT_0);

    // Another program: it can neither open the staging file for writing nor put another in its
    // place. Were it let in, it would leave a truncated copy to be renamed.
    UniqueFile rival(CreateFileW(machine.stagingExe.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(rival) << "the staging file could be opened for writing";
    if (rival) {
        DWORD done = 0;
        (void)WriteFile(rival.get(), "MZ", 2, &done, nullptr);
        (void)SetEndOfFile(rival.get());
        rival.reset();
    }
    writeFileBytes(machine.root / L"swap", "swapped in");
    EXPECT_FALSE(MoveFileExW((machine.root / L"swap").c_str(), machine.stagingExe.c_str(),
                             MOVEFILE_REPLACE_EXISTING))
        << "another file could take the staging file's name";
    // A second start of the same download meanwhile copies nothing and leaves no file of its own.
    machine.run(started);
    EXPECT_TRUE(sameBytes(machine.installedExe, "older"));

    ASSERT_TRUE(SetEvent(go.get()));
    EXPECT_EQ(first.waitExit(60s), 0u);
    EXPECT_TRUE(sameBytes(machine.installedExe, machine.newerProbe));
    EXPECT_FALSE(fileExists(machine.stagingExe));
    EXPECT_EQ(machine.recorder.recordings().size(), 2u);
}

// The same without the pause, a few times over: whichever start wins, what ends up installed, or
// left beside it, is the whole started file.
TEST(SelfInstall, TwoStartsAtOnceLeaveOnlyWholeCopies) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Machine machine;
        machine.install("older");
        const std::wstring started = machine.download(machine.newerProbe);
        Process one = machine.start(started);
        Process two = machine.start(started);
        ASSERT_TRUE(one.valid() && two.valid());
        EXPECT_EQ(one.waitExit(60s), 0u);
        EXPECT_EQ(two.waitExit(60s), 0u);

        EXPECT_TRUE(sameBytes(machine.installedExe, "older") ||
                    sameBytes(machine.installedExe, machine.newerProbe));
        EXPECT_TRUE(!fileExists(machine.stagingExe) ||
                    sameBytes(machine.stagingExe, machine.newerProbe));
    }
}

// A PowerShell that never ends can't keep the window away: the startup waits for it as long as
// shortcutScriptWaitLimit (30 s) and then goes on, leaving it running. This test takes as long.
TEST(SelfInstall, AHungShortcutScriptDelaysTheWindowOnlyByTheLimit) {
    Machine machine;
    const std::string program = readFileBytes(binFile(L"QuarndelPro.exe")).value_or("");
    std::wstring started = machine.download(program);
    constexpr DWORD recorderSleepMs = 45000; // well past the limit, and ending within the test
    EnvChanges env = machine.recorder.env(recorderSleepMs);
    env[L"LOCALAPPDATA"] = machine.localAppData;
    const ULONGLONG launched = GetTickCount64();
    Process process = launch(started, {{}, env, {}, {}});
    ASSERT_TRUE(process.valid());

    ASSERT_TRUE(waitUntil([&] { return hasVisibleWindow(process.id()); }, 90s));
    const ULONGLONG shownAfterMs = GetTickCount64() - launched;
    auto recordings = machine.recorder.recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_FALSE(recordings[0].finished) << "the recorder ended before the window appeared";
    EXPECT_GE(shownAfterMs, 29000u) << "the startup did not wait for the script";
    UniqueHandle recorder(OpenProcess(SYNCHRONIZE, FALSE, recordings[0].processId));
    ASSERT_TRUE(recorder) << "the recorder is no longer running";
    EXPECT_EQ(WaitForSingleObject(recorder.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Nothing ended it: it sleeps its time and reaches its end.
    EXPECT_EQ(WaitForSingleObject(recorder.get(), recorderSleepMs), WAIT_OBJECT_0);
    EXPECT_TRUE(machine.recorder.recordings()[0].finished);
    process.kill();
}

// Every open of the staging path takes a link there as the entry itself, never what it points to:
// the leftover's removal (OPEN_EXISTING) and the copy's creation (CREATE_NEW). Wine leaves a link's
// target alone even when an open follows it (see the test above), so the probe records the flags
// of each CreateFileW of selfInstall instead.
TEST(SelfInstall, TheStagingPathIsOpenedAsALinkNeverFollowed) {
    Machine machine;
    machine.install(machine.probe);
    writeFileBytes(machine.stagingExe, "the start of a copy that failed");
    const std::wstring record = machine.root / L"opens.txt";
    Start start;
    start.commandLine = L"--record-opens \"" + record + L"\"";
    machine.run(machine.download(machine.newerProbe), start);
    EXPECT_TRUE(sameBytes(machine.installedExe, machine.newerProbe));

    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::vector<DWORD> dispositions;
    std::istringstream lines(readFileBytes(record).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        unsigned long disposition = 0;
        unsigned long flags = 0;
        std::string path;
        fields >> disposition >> std::hex >> flags >> std::ws;
        std::getline(fields, path);
        if (lower(path) != lower(narrow(machine.stagingExe))) {
            continue;
        }
        dispositions.push_back(static_cast<DWORD>(disposition));
        EXPECT_NE(flags & FILE_FLAG_OPEN_REPARSE_POINT, 0u) << line;
    }
    EXPECT_EQ(dispositions, (std::vector<DWORD>{OPEN_EXISTING, CREATE_NEW}));
}

} // namespace
} // namespace qp::test
