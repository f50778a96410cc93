// The fake's call log: one line per call, appended and written through at once so that a test can
// read the file while the program under test is still running.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace fake {

// Appends one line to the file named by QP_FAKE_LOG; without that variable nothing is written.
void logLine(const std::string& line) noexcept;

// Argument formats of the log lines.
[[nodiscard]] std::string quotedText(std::wstring_view text);
[[nodiscard]] std::string quotedText(const wchar_t* text); // null gives null
[[nodiscard]] std::string hresultText(HRESULT value);
[[nodiscard]] std::string hwndText(HWND window);
[[nodiscard]] std::string rectText(const RECT& rect);

} // namespace fake
