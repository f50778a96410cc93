#include "shell/window_procedure.hpp"

#include "shell/browser_recovery.hpp"
#include "shell/browser_start.hpp"
#include "shell/message_loop.hpp"
#include "shell/window_map.hpp"

namespace qp::webview {
namespace {

// Only the low word says whether the window is activated: minimising sends WA_INACTIVE with the
// minimised flag in the high word. A deactivation while the browser starts withdraws the focus
// asked for before it: the user went on in another program, and a browser that becomes ready
// must not take focus from it.
void focusBrowserOnActivation(Window& window, WPARAM wParam) noexcept {
    if (LOWORD(wParam) == WA_INACTIVE) {
        window.pendingFocus = false;
        return;
    }
    if (!window.keepFocus) {
        return;
    }
    if (ICoreWebView2Controller* controller = window.readyController()) {
        // Nothing to do if the browser refuses focus: the host window keeps it.
        (void)controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    } else {
        window.pendingFocus = true; // honoured once the browser is ready
    }
}

void applySizeLimits(const Window& window, MINMAXINFO& info) noexcept {
    if (window.maxSize.cx > 0 && window.maxSize.cy > 0) {
        info.ptMaxSize = {window.maxSize.cx, window.maxSize.cy};
        info.ptMaxTrackSize = info.ptMaxSize;
    }
    if (window.minSize.cx > 0 && window.minSize.cy > 0) {
        info.ptMinTrackSize = {window.minSize.cx, window.minSize.cy};
    }
}

// Per-monitor aware, the window is left at its old size in pixels on a monitor of another scale
// unless it takes the system's suggestion; the browser's bounds then follow through WM_SIZE.
void applySuggestedRect(HWND hwnd, const RECT& suggested) noexcept {
    // A window that can't be moved keeps its old rectangle; nothing else to do.
    (void)SetWindowPos(hwnd, nullptr, suggested.left, suggested.top,
                       suggested.right - suggested.left, suggested.bottom - suggested.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    Window* window = findWindow(hwnd);
    if (window == nullptr) { // messages sent while CreateWindowExW runs, before the map knows us
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        window->closed = true;
        PostQuitMessage(0);
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        if (ICoreWebView2Controller* controller = window->readyController()) {
            // The browser's popups stay where they were: cosmetic, nothing to report.
            (void)controller->NotifyParentWindowPositionChanged();
        }
        return 0;
    case WM_SIZE:
        fitBrowserToWindow(*window, wParam == SIZE_MINIMIZED);
        return 0;
    case WM_ACTIVATE:
        focusBrowserOnActivation(*window, wParam);
        return 0;
    case WM_CLOSE:
        // A window that can't be destroyed stays open; the user can try again.
        (void)DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE; // nothing unsaved here: the session may end, or the Restart Manager close it
    case WM_ENDSESSION:
        // The session ends, or the Restart Manager closes the program (ENDSESSION_CLOSEAPP) to
        // update or repair what it uses: the process may be ended at any time after this returns,
        // so the window goes now, as when the user closes it, and the loop ends with exit status
        // 0. FALSE: the end was called off, and the program goes on.
        if (wParam != FALSE) {
            (void)DestroyWindow(hwnd); // as for WM_CLOSE
        }
        return 0;
    case WM_GETMINMAXINFO:
        applySizeLimits(*window, *reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_DPICHANGED:
        applySuggestedRect(hwnd, *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case taskWakeUp:
        runQueuedTasks(*window);
        return 0;
    case WM_TIMER:
        if (wParam != restartTimer) {
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        restartTimerElapsed(*window);
        return 0;
    case WM_NCLBUTTONDOWN:
        // Clicking the frame takes focus out of the page; the next activation puts it back.
        (void)SetFocus(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace qp::webview
