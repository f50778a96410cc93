// The state of one shell window, shared by the shell's own parts (not by its users).
#pragma once

#include "shell/process_failure.hpp"
#include "shell/task_queue.hpp"
#include "webview2/runtime_codes.hpp"
#include "webview2/webview2_abi.hpp"
#include "win/com_ptr.hpp"

#include <windows.h>

#include <map>
#include <string>

namespace qp::webview {

// Where the browser is in its life. The UI thread alone reads and changes it.
enum class BrowserState {
    starting,         // a start is under way: its completions are awaited
    ready,            // the controller and the webview take calls
    restartDue,       // the message loop starts it again: its process exited, or the wait after
                      // a failed start again is over
    waitingToRestart, // a start again failed; the restart timer makes it due
    waitingForExit,   // its process exited; the runtime's BrowserProcessExited, or the restart
                      // timer if that does not come, makes the restart due
    failed,           // it can't go on: the cannot-start message, then the process ends; nothing
                      // is started again
};

class Window {
  public:
    HWND hwnd = nullptr;
    bool keepFocus = false;
    bool pendingFocus = false; // an activation that came before the browser was ready
    bool developerMode = false;
    // WM_DESTROY came: the handle is gone, so a completion that arrives later must not hand it
    // to the runtime or start anything for it, and the page gets nothing more (no echo, no
    // reply).
    bool closed = false;
    // The prompt and the message, from the settings.
    void (*runtimeMissing)() noexcept = nullptr;
    void (*cannotStart)(CannotStart why, HRESULT code) noexcept = nullptr;

    // What the browser is started with, kept to start it again after its process exited: the
    // same loader and the same user data folder.
    CreateCoreWebView2EnvironmentWithOptionsFn loaderEntry = nullptr;
    std::wstring userDataFolder;
    std::wstring homeURL; // the trusted origin's address, shown again after a restart
    ProcessFailurePolicy failures;
    BrowserState browser = BrowserState::starting;
    HRESULT startFailure = S_OK; // why the last try to start the browser failed
    CannotStart cannotStartWhy = CannotStart::runtimeFailed; // and what the message says of it
    unsigned starts = 0; // tries to start the browser so far: tells an old try's events apart
    // The current environment raises BrowserProcessExited (the runtime has the event), and
    // whether it did.
    bool exitReported = false;
    bool exited = false;
    bool navigated = false; // a navigation of the current browser has loaded successfully
    // The current controller was told to hide its page (the window is minimised); a new one is
    // visible, as the runtime makes it.
    bool browserHidden = false;

    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;

    TaskQueue tasks;
    bool wakeUpPosted = false; // the task queue's wake-up is in the thread's queue
    std::map<COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_STATE> permissions{
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_ALLOW}};
    SIZE minSize{}; // zero: no limit
    SIZE maxSize{};

    // The controller and the webview once the browser is ready, else null (also while it starts
    // again after its process exited).
    [[nodiscard]] ICoreWebView2Controller* readyController() const noexcept {
        return browser == BrowserState::ready ? controller.get() : nullptr;
    }
    [[nodiscard]] ICoreWebView2* readyWebView() const noexcept {
        return browser == BrowserState::ready ? webview.get() : nullptr;
    }
    // The current start's controller from its creation on, else null (a dead one waiting to be
    // replaced included).
    [[nodiscard]] ICoreWebView2Controller* liveController() const noexcept {
        return browser == BrowserState::starting || browser == BrowserState::ready
                   ? controller.get()
                   : nullptr;
    }
};

} // namespace qp::webview
