// What the window does when one of the browser's processes fails while it runs: the diagnostic,
// a reload after the page's renderer exited, and, after the browser's process exited and its
// processes are reported gone, the browser started again in the same window (browser_start.hpp),
// tried again after a wait when that fails, all within the failure policy's bound
// (process_failure.hpp); and the first start's tries at startup, within the same bound.
#pragma once

#include "webview2/webview2_abi.hpp"
#include "shell/window_object.hpp"
#include "shell/window_settings.hpp"
#include "win/com_ptr.hpp"

#include <windows.h>

namespace qp::webview {

// The handler of the browser's ProcessFailed event, subscribed to at every start.
[[nodiscard]] ComPtr<ICoreWebView2ProcessFailedEventHandler>
makeProcessFailedHandler(Window& window) noexcept;

// The first start of the browser in the window (browser_start.hpp): a try that fails otherwise
// than for a missing runtime or a runtime that can't start here is tried again after the failure
// policy's wait, pumping the thread's messages meanwhile, within the same bound as the starts
// after a browser's exit; cannotStart once that is spent. Never tryAgain; closed when the window
// was closed meanwhile.
[[nodiscard]] BrowserStarted startFirstBrowser(Window& window) noexcept;

// The window timer that ends the wait before the next try to start the browser again.
inline constexpr UINT_PTR restartTimer = 1;

// Called by the message loop in the restartDue state: closes the dead controller, starts the
// browser again in the same window, exactly as at startup, and navigates to the home address.
// False when the message loop must end: the window was closed meanwhile, or no runtime is found
// any more (the settings' runtime-missing callback has run). A runtime that can't start here, or
// a failure once the policy's bound is spent, ends the process (browserFailed). Any other failure
// leaves the waitingToRestart state, with the restart timer set for the wait the failure policy
// gives.
[[nodiscard]] bool restartBrowser(Window& window) noexcept;

// The browser can't go on (the failed state, or a start again that can't): the settings'
// cannot-start callback with the window's reason and code, then exit status 1. Called by the
// message loop, outside the runtime's events.
[[noreturn]] void browserFailed(Window& window) noexcept;

// The restart timer's WM_TIMER: the wait is over, and the message loop starts the browser again
// once the message that brought this has returned.
void restartTimerElapsed(Window& window) noexcept;

} // namespace qp::webview
