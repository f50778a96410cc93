// Starting the WebView2 browser control in the shell's window: the first start, and each start
// again after its process exited (browser_recovery.hpp), go through startBrowser, which returns
// how the start ended; the one place that decides what a failed start means is here too.
#pragma once

#include "webview2/webview2_abi.hpp"
#include "shell/window_object.hpp"
#include "shell/window_settings.hpp"
#include "win/com_ptr.hpp"

namespace qp::webview {

// Which start a try is (first: at startup; again: after the browser's process exited). A failure
// is read as a failure of that start whenever it comes.
using BrowserStart = StartKind;

// What the shell does with the browser's failures once it runs, subscribed to at every start:
// ProcessFailed of the webview and, where the runtime has it, the environment's
// BrowserProcessExited. Either may be null.
struct BrowserHandlers {
    ComPtr<ICoreWebView2ProcessFailedEventHandler> processFailed;
    ComPtr<ICoreWebView2BrowserProcessExitedEventHandler> browserExited;
};

// Starts the environment and the controller for the window, adds the page-bridge script and
// waits for all three completions, pumping the thread's messages (the runtime applies the script
// only to documents created after its completion, so nothing is loaded before it); then sets the
// browser's bounds and the developer-mode settings and returns ready, in the ready state. The
// loader is loaded at the first start and kept for the later ones; the handlers are subscribed
// to with the browser's other events. A browser process that exits while the try is under way
// ends it (its webview never completes what it still owes). What a failure means is
// startVerdict's (webview2/runtime_codes.hpp): runtimeMissing, cannotStart or tryAgain, with its
// code in the window's startFailure and what the message says of it in cannotStartWhy; settings
// that can't be applied are cannotStart too. closed: the window was closed before the browser was
// ready.
[[nodiscard]] BrowserStarted startBrowser(Window& window, BrowserStart start,
                                          const BrowserHandlers& handlers) noexcept;

// Fits the browser control to the window: a minimised window hides it (the page rests: hidden to
// its scripts, its timers throttled, nothing drawn) and leaves its bounds as they were, so it is
// not laid out at 0 x 0 and back; otherwise it is shown, and sized to the client rectangle once
// it is ready. Called whenever the window's size changes (`minimised`: SIZE_MINIMIZED), when a
// start's controller is created and at the end of a start (`minimised`: as the window is now).
void fitBrowserToWindow(Window& window, bool minimised) noexcept;

} // namespace qp::webview
