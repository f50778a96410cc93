// The webview window shell: one top-level window whose client area is a WebView2 browser control,
// with its window procedure, message loop, task queue and page bridge.
#pragma once

#include "shell/window_settings.hpp"

#include <windows.h>

#include <string>

namespace qp::webview {

class Window;

struct Created {
    BrowserStarted outcome = BrowserStarted::runtimeMissing; // never tryAgain
    Window* window = nullptr; // set only when ready; lives until the process ends
    HRESULT failure = S_OK;   // for cannotStart: the last try's code
    CannotStart why = CannotStart::runtimeFailed; // for cannotStart: what to tell the user
};

// Creates and shows the window, then starts the browser control and waits for it, pumping
// messages (browser_start.hpp and browser_recovery.hpp say how a failure ends it).
[[nodiscard]] Created create(const Settings& settings) noexcept;

[[nodiscard]] HWND handle(const Window& window) noexcept;

// Starts loading the address in the browser control; a failure is ignored.
void navigate(Window& window, const std::wstring& address) noexcept;

// Runs the message loop on the calling thread until the window is destroyed (or the quit message
// comes). When the
// browser's process exits, the browser is started again in the same window from the loop and
// shows the home address (browser_recovery.hpp); a start that fails otherwise is tried again
// after a wait, during which the loop serves the window as ever. The loop also returns when that
// start can't find the runtime (after the settings' runtime-missing callback) or the window was
// closed meanwhile. A browser that can't go on ends the process from the loop with exit status 1,
// after the settings' cannot-start callback.
void run(Window& window) noexcept;

// Posts a close request to the window.
void destroy(Window& window) noexcept;

} // namespace qp::webview
