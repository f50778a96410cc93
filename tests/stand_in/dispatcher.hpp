// Runs the stand-in's completions and events on the UI thread from that thread's message dispatch,
// as the real runtime does: never from inside the call that started the operation.
#pragma once

#include <windows.h>

#include <functional>

namespace stand_in {

// This DLL's own module, for its window classes: two copies of the stand-in loaded in one test
// process then register two classes, each with its own window procedure.
[[nodiscard]] HINSTANCE ownModule() noexcept;

// Binds the dispatcher to the calling thread (the one that called the entry); later calls from
// the same thread keep it. Returns false when its message-only window can't be created.
[[nodiscard]] bool startDispatcher() noexcept;

// Destroys the message-only window before the DLL is unloaded from a running process (a test
// that loaded the stand-in itself), so that no window is left with a procedure that is gone.
void stopDispatcher() noexcept;

// The most tasks one wake-up runs; those left over wait for the next, after the host's own
// messages posted meanwhile.
inline constexpr unsigned tasksPerWakeUp = 100;

// Queues a task. The tasks run in the order they were posted: one dispatched message runs the
// tasks posted before it was taken, up to tasksPerWakeUp of them, as the runtime's own work costs
// the host's thread no message each; those posted meanwhile come with the next, after the host's
// own messages posted before.
void post(std::function<void()> task);
// Runs a task after the given delay (0: as post).
void postAfter(DWORD milliseconds, std::function<void()> task);

// A call into one of the host's handlers, an event's or a completion's, for as long as the object
// lives. The runtime's callbacks run one at a time and must return before the next: a handler
// that runs a message loop of its own (a wait that pumps messages, a message box, a menu or any
// other modal UI) leaves it on the stack while others are delivered. The first message such a
// loop takes is logged as Rule.NestedMessageLoop <name>: the program broke the runtime's rule.
class HandlerCall {
  public:
    explicit HandlerCall(const char* name) noexcept;
    ~HandlerCall();
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

  private:
    const char* name_;
    bool reported_ = false;
    HandlerCall* outer_;
    friend LRESULT CALLBACK watchMessageLoops(int code, WPARAM wParam, LPARAM lParam);
};

// A top-level window of the thread that gets WM_DESTROY is logged as Window.Destroyed <hwnd>. From
// now on, when that happens while delayed tasks wait, every one of them is posted at once (logged
// as StandIn.DeliveredOnWindowDestroy <n>): it then runs right after the close is handled, before
// the quit message that the close posts.
void deliverDelayedOnWindowDestroy() noexcept;

} // namespace stand_in
