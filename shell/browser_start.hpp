// Starting the WebView2 browser control inside the shell's window.
#pragma once

#include "shell/webview_window.hpp"
#include "shell/window_object.hpp"

namespace qp::webview {

// Starts the environment and the controller for the window and waits for them, pumping the
// thread's messages; then adds the page-bridge script. Failures reported by the runtime once it
// has started are fatal (exit status 1).
[[nodiscard]] Started startBrowser(Window& window, const std::wstring& dataFolder) noexcept;

} // namespace qp::webview
