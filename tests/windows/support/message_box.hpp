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

// The first visible message box among the top-level windows of a process, or null after the
// timeout.
[[nodiscard]] HWND waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout);

[[nodiscard]] MessageBoxView inspectMessageBox(HWND dialog);

// How many pixels of the box's icon, as the screen shows it, differ from the system icon drawn on
// the same background; -1 when the box has no icon. Icon handles of another process can't be
// read under Wine, so this is the way to tell which icon a box shows.
[[nodiscard]] int iconPixelsDiffering(HWND dialog, LPCWSTR systemIcon);

// Clicks the button with this id the way a mouse click would.
void clickButton(HWND dialog, int id);

} // namespace qp::test
