// The message loop (run) and the cross-thread task queue it serves (dispatch).
#include "shell/message_loop.hpp"

#include "shell/browser_start.hpp"
#include "shell/webview_window.hpp"
#include "win/diagnostics.hpp"

#include <utility>

namespace qp::webview {

bool nextMessage(MSG& message) noexcept {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
        fatal("Message loop failed: ", HRESULT_FROM_WIN32(GetLastError()), CodeAs::message);
    }
    return got != 0;
}

void runQueuedTasks(Window& window) noexcept {
    for (Task& task : window.tasks.takeAll()) {
        try {
            task();
        } catch (...) {
            // A failed task must not take the loop down with it; the next one still runs.
        }
    }
}

void run(Window& window) noexcept {
    MSG message{};
    for (;;) {
        // The browser's process exited: started again from here, outside the runtime's event,
        // as the start waits for its completions.
        if (window.recoveryPending && !restartBrowser(window)) {
            return;
        }
        if (!nextMessage(message)) {
            return;
        }
        // A wake-up posted to the window is drained by the window procedure when dispatched.
        if (message.message == WM_APP && message.hwnd == nullptr) {
            runQueuedTasks(window);
        }
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (IsDialogMessageW(root, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void dispatch(Window& window, Task task) noexcept {
    if (!window.tasks.push(std::move(task))) {
        return;
    }
    // Through the window: every modal loop (moving or sizing the window, menus, message boxes)
    // dispatches window messages but takes thread messages and drops them. The thread message
    // serves only while there is no window to post to. A wake-up that fails leaves the task for
    // the next one, if any.
    if (window.hwnd == nullptr || !PostMessageW(window.hwnd, WM_APP, 0, 0)) {
        (void)PostThreadMessageW(window.uiThread, WM_APP, 0, 0);
    }
}

} // namespace qp::webview
