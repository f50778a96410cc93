// Starting the WebView2 browser control in the shell's window: the first start, and each start
// again after its process exited (browser_recovery.hpp), go through startBrowser, which returns
// how the start ended; the one place that decides what a failed start means is here too.
#pragma once

#include "webview2/webview2_abi.hpp"
#include "shell/window_object.hpp"
#include "shell/window_settings.hpp"
#include "win/com_ptr.hpp"

namespace qp::webview {

// Which start a try is. A failure is read as a failure of that start whenever it comes.
enum class BrowserStart {
    first, // at startup: a failed completion is fatal
    again, // after the browser's process exited: a failure may be tried again
};

// Starts the environment and the controller for the window, adds the page-bridge script and
// waits for all three completions, pumping the thread's messages (the runtime applies the script
// only to documents created after its completion, so nothing is loaded before it); then sets the
// browser's bounds and the developer-mode settings and returns ready, in the ready state. The
// loader is loaded at the first start and kept for the later ones; `onProcessFailed` is subscribed
// to with the browser's other events. At the first start, a failure reported by the runtime once
// it has started is fatal (exit status 1) and a failure of the entry is a missing runtime; a
// failure of a start again is a missing runtime when its code says the runtime is gone, else
// tryAgain. closed: the window was closed before the browser was ready.
[[nodiscard]] BrowserStarted
startBrowser(Window& window, BrowserStart start,
             const ComPtr<ICoreWebView2ProcessFailedEventHandler>& onProcessFailed) noexcept;

// Sizes the browser control to the window's client rectangle, once it is ready: at the end of a
// start, and whenever the window's size changes.
void fitBrowserToClient(const Window& window) noexcept;

} // namespace qp::webview
