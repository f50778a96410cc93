#include "tests/stand_in/dispatcher.hpp"

#include "tests/stand_in/call_log.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace stand_in {

namespace {

constexpr UINT runTaskMessage =
    WM_APP + 0x2F; // on the stand-in's own window, so no clash with the host's

// A task, numbered in the order it was posted.
struct Posted {
    std::uint64_t number = 0;
    std::function<void()> task;
};

struct State {
    HWND window = nullptr;
    DWORD threadId = 0;
    std::deque<Posted> queue;
    std::uint64_t posted = 0;   // tasks posted so far: the last one's number
    bool wakeUpPending = false; // a runTaskMessage is in the thread's queue
    std::map<UINT_PTR, std::function<void()>> timers;
    UINT_PTR nextTimer = 1;
    HHOOK destroyWatch = nullptr;
    HHOOK loopWatch = nullptr;
    bool deliverDelayed = false;        // deliverDelayedOnWindowDestroy was called
    HandlerCall* handlerCall = nullptr; // the innermost under way
};

State& state() {
    static State instance;
    return instance;
}

const char moduleMarker = 0;
constexpr wchar_t className[] = L"QuarndelStandInDispatcher";

void runGuarded(const std::function<void()>& task) noexcept {
    try {
        task();
    } catch (...) {
        logLine("StandIn.TaskFailed");
    }
}

// One wake-up for whatever is queued: the runtime hands its work to the browser process and
// raises its events without a message of the host's thread for each.
void wakeUp(State& s) noexcept {
    if (s.wakeUpPending || s.queue.empty()) {
        return;
    }
    if (PostMessageW(s.window, runTaskMessage, 0, 0)) {
        s.wakeUpPending = true;
    } else {
        logLine("StandIn.PostFailed " + std::to_string(GetLastError()));
    }
}

// Runs, in order, the tasks posted before this wake-up was taken, at most tasksPerWakeUp of them;
// the tasks they post, and those left over, wait for the next one, after whatever the host posted
// to itself meanwhile. So a backlog (a page that posted thousands of messages) is delivered in
// slices with the host's own messages, a close among them, handled in between, as a UI-thread
// pump such as Chromium's lets the thread's other messages in between its work. A task that runs
// a message loop of its own may take the next wake-up inside it: that one goes on from the same
// queue, so the order holds.
void runDueTasks(State& s) {
    s.wakeUpPending = false;
    const std::uint64_t due = s.posted;
    for (unsigned ran = 0;
         ran < tasksPerWakeUp && !s.queue.empty() && s.queue.front().number <= due; ++ran) {
        std::function<void()> task = std::move(s.queue.front().task);
        s.queue.pop_front();
        runGuarded(task);
    }
    wakeUp(s);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    if (message == runTaskMessage) {
        runDueTasks(s);
        return 0;
    }
    if (message == WM_TIMER) {
        KillTimer(window, wParam);
        auto found = s.timers.find(wParam);
        if (found != s.timers.end()) {
            std::function<void()> task = std::move(found->second);
            s.timers.erase(found);
            runGuarded(task);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Sent messages pass this hook before the window procedure sees them: a top-level window of the
// thread that is destroyed is logged (what the host does for its page afterwards can be told
// apart), and with deliverDelayedOnWindowDestroy the delayed tasks are posted at once.
LRESULT CALLBACK watchDestroy(int code, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    const bool topLevelDestroyed = code == HC_ACTION && sent->message == WM_DESTROY &&
                                   sent->hwnd != s.window &&
                                   GetAncestor(sent->hwnd, GA_PARENT) == GetDesktopWindow();
    if (topLevelDestroyed) {
        logLine("Window.Destroyed " + hwndText(sent->hwnd));
    }
    if (topLevelDestroyed && s.deliverDelayed && !s.timers.empty()) {
        logLine("StandIn.DeliveredOnWindowDestroy " + std::to_string(s.timers.size()));
        for (auto& [id, task] : s.timers) {
            KillTimer(s.window, id);
            s.queue.push_back({++s.posted, std::move(task)});
        }
        s.timers.clear();
        wakeUp(s);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

// Every message a loop of the thread takes passes here, modal loops' included.
LRESULT CALLBACK watchMessageLoops(int code, WPARAM wParam, LPARAM lParam) {
    HandlerCall* call = state().handlerCall;
    if (code == HC_ACTION && call != nullptr && !call->reported_) {
        call->reported_ = true;
        logLine(std::string("Rule.NestedMessageLoop ") + call->name_);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HandlerCall::HandlerCall(const char* name) noexcept
    : name_(name), outer_(std::exchange(state().handlerCall, this)) {}

HandlerCall::~HandlerCall() {
    state().handlerCall = outer_;
}

HINSTANCE ownModule() noexcept {
    HMODULE module = nullptr;
    // Unchanged reference count: the module is the caller's own, loaded while it runs.
    (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&moduleMarker), &module);
    return module;
}

bool startDispatcher() noexcept {
    State& s = state();
    if (s.window != nullptr && s.threadId == GetCurrentThreadId()) {
        return true;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ownModule();
    windowClass.lpszClassName = className;
    // Registered once per process; a second registration fails harmlessly.
    (void)RegisterClassExW(&windowClass);
    s.wakeUpPending = false; // a wake-up for an earlier window is gone with it
    s.window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ownModule(),
                               nullptr);
    s.threadId = GetCurrentThreadId();
    if (s.loopWatch != nullptr) {
        UnhookWindowsHookEx(s.loopWatch);
    }
    s.loopWatch = SetWindowsHookExW(WH_GETMESSAGE, watchMessageLoops, nullptr, s.threadId);
    if (s.loopWatch == nullptr) {
        logLine("StandIn.HookFailed " + std::to_string(GetLastError()));
    }
    if (s.destroyWatch != nullptr) {
        UnhookWindowsHookEx(s.destroyWatch);
    }
    s.destroyWatch = SetWindowsHookExW(WH_CALLWNDPROC, watchDestroy, nullptr, s.threadId);
    if (s.destroyWatch == nullptr) {
        logLine("StandIn.HookFailed " + std::to_string(GetLastError()));
    }
    if (s.window == nullptr) {
        logLine("StandIn.DispatcherFailed " + std::to_string(GetLastError()));
    }
    return s.window != nullptr;
}

void stopDispatcher() noexcept {
    State& s = state();
    if (s.loopWatch != nullptr) {
        UnhookWindowsHookEx(s.loopWatch);
        s.loopWatch = nullptr;
    }
    if (s.destroyWatch != nullptr) {
        UnhookWindowsHookEx(s.destroyWatch);
        s.destroyWatch = nullptr;
    }
    if (s.window != nullptr && s.threadId == GetCurrentThreadId()) {
        DestroyWindow(s.window);
        UnregisterClassW(className, ownModule());
    }
    s.window = nullptr;
}

void post(std::function<void()> task) {
    State& s = state();
    s.queue.push_back({++s.posted, std::move(task)});
    wakeUp(s);
}

void postAfter(DWORD milliseconds, std::function<void()> task) {
    if (milliseconds == 0) {
        post(std::move(task));
        return;
    }
    State& s = state();
    UINT_PTR id = s.nextTimer++;
    s.timers.emplace(id, std::move(task));
    if (SetTimer(s.window, id, milliseconds, nullptr) == 0) {
        logLine("StandIn.TimerFailed " + std::to_string(GetLastError()));
    }
}

void deliverDelayedOnWindowDestroy() noexcept {
    state().deliverDelayed = true;
}

} // namespace stand_in
