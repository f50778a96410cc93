// Message retrieval, with or without a time to wake at, and the task queue's drain.
#include "shell/message_loop.hpp"

#include "win/diagnostics.hpp"

namespace qp::webview {
namespace {

[[noreturn]] void queueFailed() noexcept {
    fatal("Message loop failed: ", HRESULT_FROM_WIN32(GetLastError()), CodeAs::message);
}

} // namespace

bool nextMessage(MSG& message) noexcept {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
        queueFailed();
    }
    return got != 0;
}

Next nextMessageBefore(MSG& message, std::optional<std::chrono::milliseconds> due) noexcept {
    if (!due) {
        return nextMessage(message) ? Next::message : Next::quit;
    }
    for (;;) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            return message.message == WM_QUIT ? Next::quit : Next::message;
        }
        const auto now = recoveryClock();
        if (now >= *due) {
            return Next::due;
        }
        const auto wait = static_cast<DWORD>((*due - now).count());
        if (MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
            WAIT_FAILED) {
            queueFailed();
        }
    }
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

} // namespace qp::webview
