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

namespace {

enum class Next { message, quit, restartDue };

// The next message of the thread, as nextMessage gives it; while a start of the browser again is
// due, returns restartDue once its time comes with no message before it.
Next nextMessageOrRestart(const Window& window, MSG& message) noexcept {
    if (!window.restartDue) {
        return nextMessage(message) ? Next::message : Next::quit;
    }
    for (;;) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            return message.message == WM_QUIT ? Next::quit : Next::message;
        }
        const auto now = recoveryClock();
        if (now >= *window.restartDue) {
            return Next::restartDue;
        }
        const auto wait = static_cast<DWORD>((*window.restartDue - now).count());
        if (MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
            WAIT_FAILED) {
            fatal("Message loop failed: ", HRESULT_FROM_WIN32(GetLastError()), CodeAs::message);
        }
    }
}

} // namespace

void run(Window& window) noexcept {
    MSG message{};
    for (;;) {
        // The browser's process exited: started again from here, outside the runtime's event,
        // as the start waits for its completions; after a failed start, again once its wait is
        // over. Closing the window meanwhile ends the loop with the quit message, as ever.
        if (window.recoveryPending && !restartBrowser(window)) {
            return;
        }
        const Next next = nextMessageOrRestart(window, message);
        if (next == Next::quit) {
            return;
        }
        if (next == Next::restartDue) {
            window.restartDue.reset();
            window.recoveryPending = true;
            continue;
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

void dispatch(Window& window, Task task) noexcept {
    if (!window.tasks.push(std::move(task))) {
        return;
    }
    // A wake-up that fails leaves the task for the next one, if any. It fails only once the
    // window is destroyed, and the loop about to end, when the tasks would serve a page that is
    // gone with it; or when the thread's queue is full, which a thread message would find full
    // as well.
    (void)PostMessageW(window.hwnd, taskWakeUp, 0, 0);
}

} // namespace qp::webview
