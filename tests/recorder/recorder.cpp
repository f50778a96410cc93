// Test stand-in for powershell.exe and rundll32.exe: records how it was started, then exits 0.
//
// Environment:
//   QP_RECORD_FILE          file to append the record to (nothing is recorded when unset)
//   QP_RECORD_SLEEP_MS      time to sleep before the "finished" mark (default 0)
//   QP_RECORD_PROBE_HANDLE  a semaphore handle value of the starter's: released once when this
//                           process holds it, which shows the starter that it was inherited
//
// Record, ASCII lines, one block written at once so that each run appends exactly one:
//   begin <pid> / module <text> / commandLine <text> / arg <text> (argv[0] first, one per word) /
//   currentDirectory <text> / startupFlags <hex> / showWindow <n> /
//   stdin|stdout|stderr <GetFileType> / probe <0|1> / end
// and, after the sleep, a separate line "finished <pid>". In <text>, '\' is written "\\" and every
// UTF-16 code unit outside printable ASCII "\uXXXX".
#include "win/unique_resource.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

namespace {

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

std::wstring moduleFileName() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

void appendText(std::string& out, std::wstring_view text) {
    for (wchar_t c : text) {
        if (c == L'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
}

void appendLine(std::string& out, const char* key, std::wstring_view text) {
    out += key;
    out.push_back(' ');
    appendText(out, text);
    out.push_back('\n');
}

void appendNumber(std::string& out, const char* key, unsigned long value, bool hex = false) {
    char line[64];
    std::snprintf(line, sizeof line, hex ? "%s %lx\n" : "%s %lu\n", key, value);
    out += line;
}

void appendToFile(const std::wstring& path, const std::string& bytes) {
    qp::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) {
        (void)WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                        nullptr);
    }
}

// Releases the starter's semaphore through the handle value it passed, if this process has it.
bool releaseProbe(const std::wstring& value) {
    if (value.empty()) {
        return false;
    }
    auto handle = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::wcstoull(value.c_str(), nullptr, 10)));
    return ReleaseSemaphore(handle, 1, nullptr) != FALSE;
}

std::string record() {
    std::string out;
    DWORD pid = GetCurrentProcessId();
    appendNumber(out, "begin", pid);
    appendLine(out, "module", moduleFileName());
    const wchar_t* commandLine = GetCommandLineW();
    appendLine(out, "commandLine", commandLine);
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(commandLine, &count);
    for (int i = 0; words != nullptr && i < count; ++i) {
        appendLine(out, "arg", words[i]);
    }
    LocalFree(words);
    std::wstring current(32768, L'\0');
    current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
    appendLine(out, "currentDirectory", current);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    appendNumber(out, "startupFlags", startup.dwFlags, true);
    appendNumber(out, "showWindow", startup.wShowWindow);
    appendNumber(out, "stdin", GetFileType(GetStdHandle(STD_INPUT_HANDLE)));
    appendNumber(out, "stdout", GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)));
    appendNumber(out, "stderr", GetFileType(GetStdHandle(STD_ERROR_HANDLE)));
    appendNumber(out, "probe", releaseProbe(environmentVariable(L"QP_RECORD_PROBE_HANDLE")));
    appendNumber(out, "end", pid);
    return out;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring file = environmentVariable(L"QP_RECORD_FILE");
    if (file.empty()) {
        return 0;
    }
    appendToFile(file, record());
    std::wstring sleep = environmentVariable(L"QP_RECORD_SLEEP_MS");
    if (!sleep.empty()) {
        Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
    }
    std::string finished;
    appendNumber(finished, "finished", GetCurrentProcessId());
    appendToFile(file, finished);
    return 0;
}
