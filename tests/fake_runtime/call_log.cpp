#include "tests/fake_runtime/call_log.hpp"

#include "tests/fake_runtime/quoted_text.hpp"

#include <cstdint>
#include <cstdio>

namespace fake {

namespace {

std::wstring logPath() {
    wchar_t buffer[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(L"QP_FAKE_LOG", buffer, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) {
        return {};
    }
    return std::wstring(buffer, length);
}

} // namespace

void logLine(const std::string& line) noexcept {
    try {
        std::wstring path = logPath();
        if (path.empty()) {
            return;
        }
        // Several processes of one test may share the log: append with a single write per line.
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return;
        }
        std::string text = line + "\n";
        DWORD written = 0;
        // Written through to the system at once, where a reader sees it; no flush to the disk,
        // which would cost a disk write for every line of a flood of messages.
        (void)WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    } catch (...) {
        // A log line lost to memory exhaustion is not worth ending the program under test.
    }
}

std::string quotedText(std::wstring_view text) {
    return fakelog::quotedText(text);
}

std::string quotedText(const wchar_t* text) {
    return text == nullptr ? std::string("null") : quotedText(std::wstring_view(text));
}

std::string hresultText(HRESULT value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

std::string hwndText(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

std::string rectText(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

} // namespace fake
