// The window procedure of the shell's window class.
#pragma once

#include "shell/window_object.hpp"

#include <windows.h>

namespace qp::webview {

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

} // namespace qp::webview
