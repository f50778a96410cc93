/*
 * Supplies the Windows test harness: paths beside the test executable, temporary folders, file and
 * UTF-8 helpers, launching a child with a computed environment, and polling for its windows.
 * launch builds a quoted command line and a sorted environment block, starts the program with
 * retries and wraps the handles in Process. Process owns those handles and terminates a child that
 * is still running when it goes. waitUntil is the polling loop under waitForTopWindow and the
 * message-box helpers. Failures are reported through gtest's ADD_FAILURE, ASSERT and EXPECT
 * macros.
 */
#include "tests/windows/support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace qp::test {

std::wstring binDir() {
    std::wstring path(MAX_PATH, L'\0');
    // The returned length excludes the terminator, so resize drops the spare zeros; the folder is
    // everything before the last slash or backslash.
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring binFile(const std::wstring& name) {
    return binDir() + L"\\" + name;
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    // GetTempPathW's result ends with a backslash, so the folder name is appended directly.
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // The counter is shared by every TempDir in this process, and the process id keeps concurrent
    // test processes apart; a name already taken moves on to the next number.
    static unsigned counter = 0;
    for (;;) {
        path_ = std::wstring(base, length) + L"qp-test-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(path_.c_str(), nullptr)) {
            return;
        }
        // Any other error leaves path_ naming a folder that was not made; the test is marked
        // failed but goes on.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create a temporary folder";
            return;
        }
    }
}

TempDir::~TempDir() {
    wchar_t keep[4];
    // With a four-character buffer the call returns exactly 1 only for a one-character value, so
    // "1" keeps the folder and "10" does not.
    if (GetEnvironmentVariableW(L"QP_KEEP_TEST_DIRS", keep, 4) == 1 && keep[0] == L'1') {
        std::fprintf(stderr, "kept the test's folder %s\n", narrow(path_).c_str());
        return;
    }
    removeTree(path_);
}

std::wstring TempDir::operator/(const std::wstring& name) const {
    return path_ + L"\\" + name;
}

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // The search also lists "." and "..", which must not be descended into.
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring child = path + L"\\" + name;
            // Attributes are cleared first so that read-only files can be deleted.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // The folder itself is removed last, once its contents are gone.
    RemoveDirectoryW(path.c_str());
}

void makeDirs(const std::wstring& path) {
    // Starting at 3 skips a drive root such as "C:\"; each later backslash, and the end, creates
    // one prefix, so "C:\a\b" makes "C:\a" then "C:\a\b". A folder that already exists is passed
    // over.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\') {
            CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
        }
    }
}

void copyFileOrFail(const std::wstring& from, const std::wstring& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << narrow(from) << " to " << narrow(to) << ": "
                      << GetLastError();
    }
}

bool fileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> readFileBytes(const std::wstring& path) {
    // Full sharing lets the file be read while the program under test still has it open for
    // writing or deletion.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // Reading stops at end of file, where ReadFile succeeds with 0 bytes, or on an error, keeping
    // what was read so far.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

void writeFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT_NE returns from this void function on failure, so nothing is written to an invalid
    // handle.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << narrow(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(written, bytes.size());
}

std::string narrow(const std::wstring& text) {
    // The first call measures the UTF-8 length and the second fills a string of exactly that size;
    // empty input gives an empty string.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& utf8) {
    int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

namespace {

// This process's environment with the changes applied, as a sorted CreateProcessW block.
std::wstring environmentBlock(const EnvChanges& changes) {
    // Windows environment names ignore case, so the map is keyed by the upper-cased name while
    // keeping the original spelling for the block.
    auto upper = [](std::wstring name) {
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        return name;
    };
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars; // UPPER -> (name, value)
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // Searching from index 1 keeps a leading '=' in the name, so "=C:=C:\x" splits into "=C:"
        // and "C:\x".
        size_t equals = text.find(L'=', 1); // "=C:=C:\..." entries start with '='
        if (equals == std::wstring::npos) {
            continue;
        }
        std::wstring name = text.substr(0, equals);
        vars[upper(name)] = {name, text.substr(equals + 1)};
    }
    FreeEnvironmentStringsW(strings);
    // A change that differs from an inherited name only in case replaces it and takes the change's
    // spelling.
    for (const auto& [name, value] : changes) {
        if (value) {
            vars[upper(name)] = {name, *value};
        } else {
            vars.erase(upper(name));
        }
    }
    std::wstring block;
    // The map's order by upper-cased name gives the sorted block CreateProcessW expects; the final
    // extra zero ends the block after the last entry's own.
    for (const auto& [key, entry] : vars) {
        block += entry.first + L"=" + entry.second;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

} // namespace

Process::Process(Process&& other) noexcept : info_(other.info_) {
    // Clearing the source stops its destructor from killing the process that is now this object's.
    other.info_ = {};
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The process this object held is terminated and closed before the other's is taken over.
        kill();
        info_ = other.info_;
        other.info_ = {};
    }
    return *this;
}

Process::~Process() {
    kill();
}

void PrintTo(const ExitCode& code, std::ostream* out) {
    char text[32];
    // 0xC0000005, for example, prints as "0xc0000005 (3221225477)".
    std::snprintf(text, sizeof text, "0x%08lx (%lu)", static_cast<unsigned long>(code.value),
                  static_cast<unsigned long>(code.value));
    *out << text;
}

std::optional<ExitCode> Process::waitExit(std::chrono::milliseconds timeout) {
    if (!valid() ||
        WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(info_.hProcess, &status);
    return ExitCode{status};
}

void Process::kill() {
    if (info_.hProcess != nullptr) {
        // A zero-length wait that times out means the process still runs; it is then ended with
        // exit code 99 and waited for up to five seconds before both handles are closed.
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, 5000);
        }
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        info_ = {};
    }
}

Process launch(const std::wstring& program, const LaunchOptions& options) {
    // Quoting keeps a path with spaces as one argument; commandLine is passed through data()
    // because CreateProcessW may write into its command-line buffer.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!options.commandLine.empty()) {
        commandLine += L" " + options.commandLine;
    }
    std::wstring environment = environmentBlock(options.env);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE errorFile = INVALID_HANDLE_VALUE;
    BOOL inherit = FALSE;
    if (!options.stderrFile.empty()) {
        // The file handle is inheritable and bInheritHandles is TRUE only on this path, so the
        // child gets handles only when stderr is redirected.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        errorFile = CreateFileW(options.stderrFile.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = errorFile;
        inherit = TRUE;
    }
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = 0;
    // On a loaded machine Wine once answered a start with ERROR_INTERNAL_ERROR (1359): its answer
    // when the new process goes before it has reported itself running, so none of the program ran.
    // Windows has no such answer for a good image; the start is tried again, a few times.
    for (int tries = 1;; ++tries) {
        started = CreateProcessW(
            program.c_str(), commandLine.data(), nullptr, nullptr, inherit,
            CREATE_UNICODE_ENVIRONMENT, environment.data(),
            options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup,
            &info);
        error = GetLastError();
        // Any other error, or the fifth failure, ends the loop; the error was read right after the
        // call, before fprintf and Sleep could change it.
        if (started || error != ERROR_INTERNAL_ERROR || tries == 5) {
            break;
        }
        std::fprintf(stderr, "starting %s failed with error 1359, try %d of 5\n",
                     narrow(program).c_str(), tries);
        Sleep(500);
    }
    if (errorFile != INVALID_HANDLE_VALUE) {
        // The child holds its own copy of the handle, so this one is closed whether or not the
        // start worked.
        CloseHandle(errorFile);
    }
    if (!started) {
        ADD_FAILURE() << "cannot start " << narrow(program) << ": error " << error;
        // The empty Process returned on failure has valid() false.
        return {};
    }
    return Process(info);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the deadline, so it runs at least once even with a zero
        // timeout, and once more after the last sleep.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<HWND> topWindows(DWORD processId, const wchar_t* className) {
    struct Search {
        DWORD processId;
        const wchar_t* className;
        std::vector<HWND> found;
    } search{processId, className, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.processId &&
                (s.className == nullptr || windowClass(window) == s.className)) {
                s.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForTopWindow(DWORD processId, const wchar_t* className,
                      std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    (void)waitUntil(
        [&] {
            auto windows = topWindows(processId, className);
            // The first match in enumeration order is taken, visible or not.
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr;
        },
        timeout);
    return found;
}

std::wstring windowText(HWND window) {
    // One extra character leaves room for the terminator GetWindowTextW writes; the string is then
    // cut to the length actually copied, which may be shorter.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::wstring windowClass(HWND window) {
    wchar_t name[256];
    // Window class names are at most 256 characters, so the buffer holds any of them; a failed
    // call returns 0 and gives an empty string.
    int length = GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<size_t>(length));
}

} // namespace qp::test
