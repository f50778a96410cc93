// Starting the WebView2 browser control inside the shell's window, at startup and again after the
// browser's process exited: the transitions of window.start (browser_state.hpp) that a start
// makes, and the one place that decides what a failed start means. Called by the shell's
// operations (webview_window.cpp); it waits for the runtime through message_loop.hpp.
#pragma once

#include "shell/webview_window.hpp"
#include "shell/window_object.hpp"

namespace qp::webview {

// Starts the environment and the controller for the window, adds the page-bridge script and
// waits for all three completions, pumping the thread's messages (the runtime applies the script
// only to documents created after its completion, so nothing is loaded before it); then sets the
// browser's bounds and the developer-mode settings. The loader is loaded at the first start and
// kept for the later ones. Called in the starting state (at startup) or restarting. Failures
// reported by the runtime once it has started are fatal (exit status 1) at startup; a failure of
// the entry at startup, and any failure when starting again, ends in the failed state
// (unavailable).
[[nodiscard]] Started startBrowser(Window& window) noexcept;

// After the browser's process exited: closes the dead controller, starts the browser again in the
// same window, exactly as at startup, and navigates to the home address. False when the message
// loop must end: the window was closed meanwhile, or no runtime is found any more (the settings'
// runtime-missing callback has run). Called in the restartPending state. Any other failure of the
// start, in the entry or in either completion, leaves the waitingToRetry state, for the message
// loop to try again after a wait (1 s, then 2 s, ...); every try counts against the browser's
// bound of recoveries, and once that is spent the failure is fatal (exit status 1).
[[nodiscard]] bool restartBrowser(Window& window) noexcept;

} // namespace qp::webview
