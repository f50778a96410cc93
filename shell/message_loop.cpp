// Message retrieval, and the task queue's dispatch and drain.
#include "shell/message_loop.hpp"

#include "win/diagnostics.hpp"

#include <utility>

namespace qp::webview {
namespace {

[[noreturn]] void queueFailed() noexcept {
    fatal("Message loop failed: ", HRESULT_FROM_WIN32(GetLastError()), CodeAs::message);
}

// A wake-up that fails leaves the tasks for the next dispatch, which tries again. It fails only
// once the window is destroyed, and the loop about to end, when the tasks would serve a page that
// is gone with it; or when the thread's queue is full, which a thread message would find full as
// well.
void wakeUp(Window& window) noexcept {
    if (!window.wakeUpPosted) {
        window.wakeUpPosted = PostMessageW(window.hwnd, taskWakeUp, 0, 0) != FALSE;
    }
}

} // namespace

bool nextMessage(MSG& message) noexcept {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
        queueFailed();
    }
    return got != 0;
}

void dispatch(Window& window, Task task) noexcept {
    if (!window.tasks.push(std::move(task))) {
        return;
    }
    wakeUp(window);
}

void runQueuedTasks(Window& window) noexcept {
    window.wakeUpPosted = false;
    for (Task& task : window.tasks.take(tasksPerWakeUp)) {
        if (window.closed) {
            return; // the window went while these ran (or before): nothing more for its page
        }
        try {
            task();
        } catch (...) {
            // A failed task must not take the loop down with it; the next one still runs.
        }
    }
    // After the thread's messages posted meanwhile: those left over, and those the tasks queued.
    if (!window.tasks.empty()) {
        wakeUp(window);
    }
}

} // namespace qp::webview
