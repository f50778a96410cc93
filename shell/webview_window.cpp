// The shell's operations: the window with the browser started in it, and the message loop that
// starts the browser again after its process exited.
#include "shell/webview_window.hpp"

#include "shell/browser_recovery.hpp"
#include "shell/browser_start.hpp"
#include "shell/message_loop.hpp"
#include "shell/window_creation.hpp"
#include "shell/window_map.hpp"
#include "win/user32.hpp"

#include <memory>
#include <new>
#include <utility>

namespace qp::webview {

Created create(const Settings& settings) noexcept {
    HWND hwnd = createTopLevelWindow(settings);
    if (hwnd == nullptr) {
        return {BrowserStarted::runtimeMissing, nullptr};
    }
    auto owned = std::unique_ptr<Window>(new (std::nothrow) Window);
    if (!owned) {
        return {BrowserStarted::runtimeMissing, nullptr};
    }
    Window& window = *owned;
    window.hwnd = hwnd;
    window.keepFocus = settings.keepFocus;
    window.developerMode = settings.developerMode;
    window.runtimeMissing = settings.runtimeMissing;
    window.cannotStart = settings.cannotStart;
    try {
        window.userDataFolder = settings.userDataFolder;
        window.homeURL = settings.homeURL;
    } catch (...) {
        return {BrowserStarted::runtimeMissing, nullptr}; // out of memory, as for the object
    }
    if (!enterWindow(hwnd, std::move(owned))) {
        return {BrowserStarted::runtimeMissing, nullptr};
    }

    // The user sees the window at once, while the browser starts; nothing to report if the
    // system won't show or focus it.
    (void)showWindow(hwnd, SW_SHOW);
    (void)UpdateWindow(hwnd);
    (void)SetFocus(hwnd);

    BrowserStarted outcome = startFirstBrowser(window);
    if (outcome != BrowserStarted::ready) {
        return {outcome, nullptr, window.startFailure, window.cannotStartWhy};
    }
    return {BrowserStarted::ready, &window};
}

HWND handle(const Window& window) noexcept {
    return window.hwnd;
}

void navigate(Window& window, const std::wstring& address) noexcept {
    (void)window.webview->Navigate(address.c_str());
}

void run(Window& window) noexcept {
    MSG message{};
    for (;;) {
        // The window is gone (WM_DESTROY): the loop ends now, not once the quit message is taken,
        // which comes only when no other message is posted to the thread; the runtime may post
        // its own for a long while yet, for a page that still has thousands of calls in flight.
        if (window.closed) {
            return;
        }
        // The browser's process exited, or the wait after a failed start again is over: started
        // again from here, outside the runtime's event, as the start waits for its completions.
        // Closing the window meanwhile ends the loop with the quit message, as ever.
        if (window.browser == BrowserState::restartDue && !restartBrowser(window)) {
            return;
        }
        // Ended from here too, outside the runtime's event that found it can't go on.
        if (window.browser == BrowserState::failed) {
            browserFailed(window);
        }
        if (!nextMessage(message)) {
            return;
        }
        // A top-level window with a dialog's keyboard handling: Tab and the arrow keys move
        // focus among its child windows, as in a dialog, for the keys that come to this thread
        // (typed while the window itself has focus, such as after a click on its frame). Keys
        // typed in the page go to the browser's own process and never pass here. Every other
        // message of the window, the task queue's wake-up included, the call dispatches itself.
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (IsDialogMessageW(root, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void destroy(Window& window) noexcept {
    (void)PostMessageW(window.hwnd, WM_CLOSE, 0, 0);
}

} // namespace qp::webview
