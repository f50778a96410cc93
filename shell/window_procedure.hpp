// The window procedure of the shell's window class.
#pragma once

#include "shell/window_object.hpp"

#include <windows.h>

namespace qp::webview {

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// Sizes the browser control to the window's client rectangle.
void fitBrowserToClient(const Window& window) noexcept;

} // namespace qp::webview
