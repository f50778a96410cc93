#include "shell/browser_recovery.hpp"

#include "shell/browser_start.hpp"
#include "shell/com_handler.hpp"
#include "shell/message_loop.hpp"
#include "shell/process_failure.hpp"
#include "webview2/runtime_codes.hpp"
#include "win/diagnostics.hpp"

#include <chrono>
#include <string>

namespace qp::webview {
namespace {

static_assert(browserProcessExited == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
static_assert(renderProcessExited == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
static_assert(renderProcessUnresponsive ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);

// The failure policy's clock.
std::chrono::milliseconds recoveryClock() noexcept {
    return std::chrono::milliseconds(GetTickCount64());
}

HRESULT onProcessFailed(Window& window, ICoreWebView2ProcessFailedEventArgs* args) {
    if (args == nullptr) {
        return E_INVALIDARG;
    }
    if (window.browser != BrowserState::ready) {
        return S_OK; // the browser is being started again already
    }
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
    (void)args->get_ProcessFailedKind(&kind); // unreadable: reported as kind -1, nothing done
    FailureAction action = window.failures.respond(kind, recoveryClock());
    const std::string text = processFailureText(kind, action);
    switch (action) {
    case FailureAction::giveUp:
        writeDiagnostic(text);
        // Told to the user from the message loop, once this event has returned.
        window.browser = BrowserState::failed;
        window.startFailure = S_OK;
        window.cannotStartWhy = CannotStart::keptFailing;
        break;
    case FailureAction::recreate:
        writeDiagnostic(text);
        // Started again by the message loop once this event has returned (the start waits for
        // its completions, which must not run inside this handler); until then the dead
        // controller gets no calls. Where the runtime reports the exit of the browser's
        // processes, the old environment is kept until then: a new one on the same user data
        // folder might fail while they still hold it.
        window.browser = BrowserState::restartDue;
        if (window.exitReported && !window.exited) {
            window.browser = BrowserState::waitingForExit;
            if (SetTimer(window.hwnd, restartTimer,
                         static_cast<UINT>(std::chrono::milliseconds(browserExitWait).count()),
                         nullptr) == 0) {
                window.browser = BrowserState::restartDue; // no timer to end the wait
            }
        }
        break;
    case FailureAction::reload:
        writeDiagnostic(text);
        // A reload that fails leaves the runtime's error page; nothing else to do. Before a
        // navigation of the browser has loaded, the current document is still about:blank,
        // which a reload would keep: the home address is loaded instead.
        (void)(window.navigated ? window.webview->Reload()
                                : window.webview->Navigate(window.homeURL.c_str()));
        break;
    case FailureAction::report:
        writeDiagnostic(text);
        break;
    }
    return S_OK;
}

// The environment of try `start` says its browser's processes are gone: the folder is free.
HRESULT onBrowserExited(Window& window, unsigned start) noexcept {
    if (start != window.starts) {
        return S_OK; // an environment replaced already
    }
    window.exited = true;
    if (window.browser == BrowserState::waitingForExit) {
        (void)KillTimer(window.hwnd, restartTimer); // one that fires anyway finds nothing to do
        window.browser = BrowserState::restartDue;
    }
    return S_OK;
}

} // namespace

ComPtr<ICoreWebView2ProcessFailedEventHandler> makeProcessFailedHandler(Window& window) noexcept {
    return makeHandler<ICoreWebView2ProcessFailedEventHandler>(
        [&window](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return onProcessFailed(window, args);
        });
}

namespace {

// The handlers for the try about to begin (its number is the next one).
BrowserHandlers browserHandlers(Window& window) noexcept {
    const unsigned start = window.starts + 1;
    return {makeProcessFailedHandler(window),
            makeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
                [&window, start](ICoreWebView2Environment*,
                                 ICoreWebView2BrowserProcessExitedEventArgs*) noexcept {
                    return onBrowserExited(window, start);
                })};
}

// Closing a dead controller can only fail as it is dead already; then it simply goes. The
// environment goes with it: every try starts again from a new one.
void closeBrowser(Window& window) noexcept {
    if (window.controller) {
        (void)window.controller->Close();
    }
    window.webview.reset();
    window.controller.reset();
    window.environment.reset();
}

// After a failed try (its own diagnostic is written already): a browser that has just crashed may
// fail to start once and then work, so the next try comes after the policy's wait, on the
// restart timer. False when the bound is spent: the start can't go on.
[[nodiscard]] bool waitBeforeNextTry(Window& window, StartKind start) noexcept {
    const StartFailure why =
        window.startFailure == userDataFolderInUse ? StartFailure::folderHeld : StartFailure::crash;
    const RestartRetry retry = window.failures.afterFailedRestart(recoveryClock(), why);
    const std::string text = restartFailureText(retry, start, why);
    writeDiagnostic(text);
    if (!retry.again) {
        return false;
    }
    window.browser = BrowserState::waitingToRestart;
    if (SetTimer(window.hwnd, restartTimer, static_cast<UINT>(retry.wait.count()), nullptr) == 0) {
        // Without a timer the wait can't end by itself: the next try comes at once instead.
        window.browser = BrowserState::restartDue;
    }
    return true;
}

} // namespace

BrowserStarted startFirstBrowser(Window& window) noexcept {
    for (;;) {
        const BrowserStarted outcome =
            startBrowser(window, StartKind::first, browserHandlers(window));
        if (outcome == BrowserStarted::ready) {
            // The tries it took are over: a later episode waits the first step again, and a
            // folder held then is timed from then.
            window.failures.browserReady();
        }
        if (outcome != BrowserStarted::tryAgain) {
            return outcome;
        }
        if (!waitBeforeNextTry(window, StartKind::first)) {
            return BrowserStarted::cannotStart;
        }
        MSG message{};
        while (window.browser != BrowserState::restartDue) {
            if (!nextMessage(message)) {
                return BrowserStarted::closed;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        closeBrowser(window);
    }
}

bool restartBrowser(Window& window) noexcept {
    if (window.closed) {
        return false; // closed before the loop came to it: nothing to start for a gone window
    }
    closeBrowser(window);
    // At startup the window's activation asks for focus before the browser exists; here the
    // window may have been active all along.
    window.pendingFocus = window.keepFocus && GetActiveWindow() == window.hwnd;
    switch (startBrowser(window, StartKind::again, browserHandlers(window))) {
    case BrowserStarted::ready:
        window.failures.browserReady();
        // As at startup: a navigation that can't start leaves the browser empty; nothing else
        // to do.
        (void)window.webview->Navigate(window.homeURL.c_str());
        return true;
    case BrowserStarted::closed:
        return false;
    case BrowserStarted::runtimeMissing:
        if (window.runtimeMissing != nullptr) {
            window.runtimeMissing();
        }
        return false;
    case BrowserStarted::cannotStart:
        browserFailed(window);
    case BrowserStarted::tryAgain:
        break;
    }
    if (!waitBeforeNextTry(window, StartKind::again)) {
        browserFailed(window);
    }
    return true;
}

void browserFailed(Window& window) noexcept {
    window.browser = BrowserState::failed;
    (void)KillTimer(window.hwnd, restartTimer); // none may be set; nothing is tried again anyway
    if (window.cannotStart != nullptr) {
        window.cannotStart(window.cannotStartWhy, window.startFailure);
    }
    ExitProcess(1);
}

void restartTimerElapsed(Window& window) noexcept {
    // A timer that can't be killed fires again; the state then ignores it.
    (void)KillTimer(window.hwnd, restartTimer);
    if (window.browser == BrowserState::waitingForExit) {
        writeDiagnostic("WebView2 browser processes not reported gone within " +
                        std::to_string(std::chrono::milliseconds(browserExitWait).count()) +
                        " ms; starting the browser again");
        window.browser = BrowserState::restartDue;
    }
    if (window.browser == BrowserState::waitingToRestart) {
        window.browser = BrowserState::restartDue;
    }
}

} // namespace qp::webview
