// Reading a message box (dialog class "#32770") from outside, through Win32 only.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace qp::test {

struct MessageBoxView {
    std::wstring caption;
    std::wstring text;          // the text control's text
    std::vector<int> buttonIds; // control ids of the push buttons, in window order
    HICON icon = nullptr;       // what the icon control shows
};

// The first message box among the top-level windows of a process, or null after the timeout.
[[nodiscard]] HWND waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout);

[[nodiscard]] MessageBoxView inspectMessageBox(HWND dialog);

// Clicks the button with this id the way a mouse click would.
void clickButton(HWND dialog, int id);

} // namespace qp::test
