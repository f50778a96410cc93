// Starting the WebView2 browser control inside the shell's window, at startup and again after the
// browser's process exited.
#pragma once

#include "shell/webview_window.hpp"
#include "shell/window_object.hpp"

namespace qp::webview {

// Starts the environment and the controller for the window and waits for them, pumping the
// thread's messages; then sets the browser up: the page-bridge script, its bounds and the
// developer-mode settings. The loader is loaded at the first start and kept for the later ones.
// Failures reported by the runtime once it has started are fatal (exit status 1), except for a
// runtime that is no longer found when starting again (unavailable).
[[nodiscard]] Started startBrowser(Window& window) noexcept;

// After the browser's process exited: closes the dead controller, starts the browser again in the
// same window, exactly as at startup, and navigates to the home address. False when the message
// loop must end: the window was closed meanwhile, or no runtime is found any more (the settings'
// runtime-missing callback has run). Any other failure is fatal.
[[nodiscard]] bool restartBrowser(Window& window) noexcept;

} // namespace qp::webview
