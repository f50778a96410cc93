#include "tests/stand_in/call_log.hpp"

#include "tests/stand_in/quoted_text.hpp"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace stand_in {

namespace {

std::wstring logPath() {
    wchar_t buffer[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(L"QP_STAND_IN_LOG", buffer, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) {
        return {};
    }
    return std::wstring(buffer, length);
}

// The log stays open while its name stays the same: a flood of messages logs tens of thousands
// of lines, and opening the file for each costs more than the rest of the work.
struct OpenLog {
    std::mutex mutex;
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;

    void close() noexcept {
        if (file != INVALID_HANDLE_VALUE) {
            (void)CloseHandle(file); // the log is given up either way
            file = INVALID_HANDLE_VALUE;
        }
        path.clear();
    }
};

OpenLog& openLog() {
    static OpenLog log;
    return log;
}

} // namespace

void logLine(const std::string& line) noexcept {
    try {
        std::wstring path = logPath();
        if (path.empty()) {
            return;
        }
        OpenLog& log = openLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        if (path != log.path) {
            log.close();
            // Several processes of one test may share the log: each appends with a single
            // write per line, which a reader sees at once.
            log.file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (log.file == INVALID_HANDLE_VALUE) {
                return;
            }
            log.path = path;
        }
        std::string text = line + "\n";
        DWORD written = 0;
        (void)WriteFile(log.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } catch (...) {
        // A log line lost to memory exhaustion is not worth ending the program under test.
    }
}

void closeLog() noexcept {
    OpenLog& log = openLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.close();
}

std::string quotedText(std::wstring_view text) {
    return stand_in_log::quotedText(text);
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

} // namespace stand_in
