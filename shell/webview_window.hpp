// The webview window shell: one top-level window whose client area is a WebView2 browser control,
// with its window procedure, message loop, task queue and page bridge.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qp::webview {

struct Settings {
    bool developerMode = false; // off: no developer tools, no default context menus
    std::wstring dataFolder;    // the browser's user data folder
    bool keepFocus = true;      // every activation puts keyboard focus into the browser
    std::wstring title;
    int width = 0; // outer size in physical pixels; zero takes the shell's default
    int height = 0;
    int iconResource = 0; // large and small icon from the executable; zero: none
    bool centre = true;   // on the primary screen, else the system's default position
    // The web application's address: shown again when the browser is started anew, and its
    // origin is the one the permission policy grants to.
    std::wstring homeURL;
    // Called from the message loop, which then returns, when the browser's process exited and
    // no runtime is found any more to start it again (it was removed while the program ran).
    void (*runtimeMissing)() noexcept = nullptr;
};

class Window;

// How a start of the browser control ended.
enum class BrowserStarted {
    ready,          // the browser control exists
    runtimeMissing, // it can't be started: no runtime (also when the window itself can't be made)
    closed,         // the window was closed before the browser control was ready
    tryAgain,       // a start again failed otherwise: the shell tries again after a wait itself
};

struct Created {
    BrowserStarted outcome = BrowserStarted::runtimeMissing; // never tryAgain
    Window* window = nullptr; // set only when ready; lives until the process ends
};

// Creates and shows the window, then starts the browser control and waits for it, pumping
// messages. Fatal WebView2 failures after the start end the process with exit status 1.
[[nodiscard]] Created create(const Settings& settings) noexcept;

[[nodiscard]] HWND handle(const Window& window) noexcept;

// Starts loading the address in the browser control; a failure is ignored.
void navigate(Window& window, const std::wstring& address) noexcept;

// Runs the message loop on the calling thread until it receives the quit message. When the
// browser's process exits, the browser is started again in the same window from the loop and
// shows the home address (browser_recovery.hpp); a start that fails otherwise is tried again
// after a wait, during which the loop serves the window as ever. The loop also returns when that
// start can't find the runtime (after the settings' runtime-missing callback) or the window was
// closed meanwhile.
void run(Window& window) noexcept;

// Posts a close request to the window.
void destroy(Window& window) noexcept;

} // namespace qp::webview
