// ShowWindow and MessageBoxW, bound on first use from the user32.dll of the Windows system
// directory instead of imported, so that the import table does not name them (the image test
// checks it). This does not change which user32.dll the program uses: USER32.dll stays imported
// for the window and its message loop, so it is loaded before this binding anyway, and Windows
// takes it from the system directory only (a known DLL). Binding happens once, whichever thread
// comes first.
#pragma once

#include <windows.h>

namespace qp {

// ShowWindow; FALSE also when user32 can't be bound.
BOOL showWindow(HWND window, int command) noexcept;

// MessageBoxW; 0 (as for a box that can't be shown) also when user32 can't be bound.
[[nodiscard]] int messageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) noexcept;

} // namespace qp
