// The shell's window class and its top-level window.
#pragma once

#include "shell/window_settings.hpp"

#include <windows.h>

namespace qp::webview {

// Registers the "webview" class (once per process; a failed registration is ignored, as the
// window creation then fails on its own) and creates the window, hidden, sized and placed as the
// settings say. Null when the window can't be created.
[[nodiscard]] HWND createTopLevelWindow(const Settings& settings) noexcept;

} // namespace qp::webview
