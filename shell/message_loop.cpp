// The message loop (run) and the cross-thread task queue it serves (dispatch).
#include "shell/webview_window.hpp"
#include "shell/window_object.hpp"

#include <utility>

namespace qp::webview {
namespace {

void runQueuedTasks(Window& window) noexcept {
    for (Task& task : window.tasks.takeAll()) {
        try {
            task();
        } catch (...) {
            // A failed task must not take the loop down with it; the next one still runs.
        }
    }
}

} // namespace

void run(Window& window) noexcept {
    MSG message{};
    for (;;) {
        // Only the message decides: WM_QUIT ends the loop, whatever GetMessageW returned.
        (void)GetMessageW(&message, nullptr, 0, 0);
        if (message.message == WM_APP) {
            runQueuedTasks(window);
        } else if (message.message == WM_QUIT) {
            return;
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
    // The wake-up can only fail when the UI thread's queue is gone or full; the task then runs at
    // the next wake-up, if any.
    (void)PostThreadMessageW(window.uiThread, WM_APP, 0, 0);
}

} // namespace qp::webview
