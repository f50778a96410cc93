// The stand-in's call log: one line per call, appended and written through at once so that a test
// can read the file while the program under test is still running.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace stand_in {

// Appends one line to the file named by QP_STAND_IN_LOG; without that variable nothing is written.
void logLine(const std::string& line) noexcept;
// Closes the log file before the DLL is unloaded from a running process (a test that loaded the
// stand-in itself), so that the test can remove it.
void closeLog() noexcept;

// Argument formats of the log lines.
[[nodiscard]] std::string quotedText(std::wstring_view text);
[[nodiscard]] std::string quotedText(const wchar_t* text); // null gives null
[[nodiscard]] std::string hresultText(HRESULT value);
[[nodiscard]] std::string hwndText(HWND window);
[[nodiscard]] std::string rectText(const RECT& rect);

} // namespace stand_in
