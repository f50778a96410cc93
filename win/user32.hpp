// user32 entry points bound on first use from the user32.dll of the Windows system directory,
// never from the search path, so a user32.dll planted beside the program or in the current
// directory is never loaded. Binding happens once, whichever thread comes first.
#pragma once

#include <windows.h>

namespace qp {

// ShowWindow; FALSE also when user32 can't be bound.
BOOL showWindow(HWND window, int command) noexcept;

// MessageBoxW; 0 (as for a box that can't be shown) also when user32 can't be bound.
[[nodiscard]] int messageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) noexcept;

} // namespace qp
