// Message retrieval, the task queue (its dispatch, wake-up and drain), shared by the message loop,
// the wait for the browser, the page bridge and the window procedure. The bottom of the shell's
// window parts: it calls none of them.
#pragma once

#include "shell/window_object.hpp"

#include <windows.h>

#include <cstddef>

namespace qp::webview {

// The next message of the thread; false for the quit message. A failing message queue can't
// serve the window any more: that is fatal (exit status 1), never a reason to handle the previous
// message again.
[[nodiscard]] bool nextMessage(MSG& message) noexcept;

// The task queue's wake-up, posted to the window and answered by its window procedure: modal
// loops dispatch window messages but take the thread's own messages and drop them.
inline constexpr UINT taskWakeUp = WM_APP;

// The most tasks one wake-up runs: a page that calls thousands of times in a loop gets its
// replies in slices, with the thread's other messages (a close, a click) handled in between.
inline constexpr std::size_t tasksPerWakeUp = 100;

// The task runs later on the UI thread, after the current message, in queue order; a modal loop
// (moving or sizing the window, a menu, a message box) runs it too. The UI thread alone calls it:
// the page bridge, from the runtime's web-message event, so that the page gets the echo of a
// call before its reply. One wake-up is posted for the tasks queued until it is taken, not one
// for each.
void dispatch(Window& window, Task task) noexcept;

// Runs the tasks queued so far, in queue order, outside the queue's lock: at most tasksPerWakeUp
// of them, the rest after another wake-up. Once the window is closed they are dropped: they serve
// the page, which is gone with it.
void runQueuedTasks(Window& window) noexcept;

} // namespace qp::webview
