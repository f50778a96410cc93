// Message retrieval, the task queue's wake-up and its drain, shared by the message loop, the wait
// for the browser and the window procedure. The bottom of the shell's window parts: it calls none
// of them.
#pragma once

#include "shell/window_object.hpp"

#include <windows.h>

#include <chrono>
#include <optional>

namespace qp::webview {

// The next message of the thread; false for the quit message. A failing message queue can't
// serve the window any more: that is fatal (exit status 1), never a reason to handle the previous
// message again.
[[nodiscard]] bool nextMessage(MSG& message) noexcept;

enum class Next { message, quit, due };

// The next message as nextMessage gives it; with a time `due` on recoveryClock, `due` once that
// time comes with no message before it.
[[nodiscard]] Next nextMessageBefore(MSG& message,
                                     std::optional<std::chrono::milliseconds> due) noexcept;

// The task queue's wake-up, posted to the window and answered by its window procedure: modal
// loops dispatch window messages but take the thread's own messages and drop them.
inline constexpr UINT taskWakeUp = WM_APP;

// Runs every task queued so far, in queue order, outside the queue's lock.
void runQueuedTasks(Window& window) noexcept;

} // namespace qp::webview
