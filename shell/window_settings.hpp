// What the shell's window is made with, and how a start of its browser ended: the values that the
// shell's operations (webview_window.hpp) and its parts below them share.
#pragma once

#include "webview2/runtime_codes.hpp"

#include <windows.h>

#include <string>

namespace qp::webview {

struct Settings {
    bool developerMode = false;  // off: no developer tools, no default context menus
    std::wstring userDataFolder; // the browser's user data folder
    bool keepFocus = true;       // every activation puts keyboard focus into the browser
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
    // Called from the message loop, and the process then ends with exit status 1, when the
    // browser can't go on once the window runs: a start again that can't start here or whose
    // tries are spent, or a browser that stopped working too often (code S_OK then). Closing the
    // message is the end: nothing is tried again behind it.
    void (*cannotStart)(CannotStart why, HRESULT code) noexcept = nullptr;
};

// How a start of the browser control ended.
enum class BrowserStarted {
    ready,          // the browser control exists
    runtimeMissing, // it can't be started: no runtime (also when the window itself can't be made)
    cannotStart,    // the runtime is there but can't start here, or its tries are spent
    closed,         // the window was closed before the browser control was ready
    tryAgain,       // a start again failed otherwise: the shell tries again after a wait itself
};

} // namespace qp::webview
