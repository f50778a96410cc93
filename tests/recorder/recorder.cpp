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
//   stdin|stdout|stderr <GetFileType> / stdHandles <in> <out> <err> (hex values) /
//   stdinNull|stdoutNull|stderrNull <0|1> / probe <0|1> / end
// and, after the sleep, a separate line "finished <pid>". In <text>, '\' is written "\\" and every
// UTF-16 code unit outside printable ASCII "\uXXXX".
#include "win/unique_resource.hpp"

#include <windows.h>

#include <shellapi.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Whether `handle` is open in this process on the null device. Windows names the device
// \Device\Null; Wine names it by its Unix path, \??\Z:\dev\null.
bool isNullDevice(HANDLE handle) {
    DWORD flags = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !GetHandleInformation(handle, &flags)) {
        return false;
    }
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    constexpr int objectNameInformation = 1;
    alignas(8) unsigned char buffer[2048] = {};
    ULONG length = 0;
    if (query == nullptr || query(handle, objectNameInformation, buffer,
                                  sizeof buffer - sizeof(wchar_t), &length) != 0) {
        return false;
    }
    UNICODE_STRING name{};
    std::memcpy(&name, buffer, sizeof name);
    if (name.Buffer == nullptr) {
        return false;
    }
    std::wstring text(name.Buffer, name.Length / sizeof(wchar_t));
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    auto endsWith = [&text](std::wstring_view end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(L"\\device\\null") || endsWith(L"\\dev\\null");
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
    char handles[96];
    std::snprintf(handles, sizeof handles, "stdHandles %llx %llx %llx\n",
                  static_cast<unsigned long long>(
                      reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_INPUT_HANDLE))),
                  static_cast<unsigned long long>(
                      reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))),
                  static_cast<unsigned long long>(
                      reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_ERROR_HANDLE))));
    out += handles;
    appendNumber(out, "stdinNull", isNullDevice(GetStdHandle(STD_INPUT_HANDLE)));
    appendNumber(out, "stdoutNull", isNullDevice(GetStdHandle(STD_OUTPUT_HANDLE)));
    appendNumber(out, "stderrNull", isNullDevice(GetStdHandle(STD_ERROR_HANDLE)));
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
