#include "shell/browser_start.hpp"

#include "shell/bridge_script.hpp"
#include "shell/com_handler.hpp"
#include "shell/message_loop.hpp"
#include "shell/page_bridge.hpp"
#include "shell/permissions.hpp"
#include "webview2/runtime_codes.hpp"
#include "webview2/webview2_loader.hpp"
#include "win/diagnostics.hpp"

#include <memory>
#include <optional>

namespace qp::webview {
namespace {

// A success without an object can't be used any more than a failure.
HRESULT failureOf(HRESULT code, const void* object) noexcept {
    return FAILED(code) ? code : (object == nullptr ? E_POINTER : code);
}

// One try to start the browser, shared by its completions: which start it is, fixed when it
// begins, and how it ended once a completion says so.
struct StartTry {
    BrowserStart start;
    std::optional<BrowserStarted> outcome;
};
using Try = std::shared_ptr<StartTry>;

// What a failed start means (webview2/runtime_codes.hpp decides it), and why it can't go on when
// it can't, for the cannot-start message.
BrowserStarted meaningOf(Window& window, HRESULT failure, StartStep where,
                         BrowserStart start) noexcept {
    window.startFailure = failure;
    window.cannotStartWhy = cannotStartReason(failure);
    switch (startVerdict(failure, where, start == BrowserStart::first)) {
    case StartVerdict::runtimeMissing:
        return BrowserStarted::runtimeMissing;
    case StartVerdict::cannotStart:
        return BrowserStarted::cannotStart;
    case StartVerdict::tryAgain:
        break;
    }
    return BrowserStarted::tryAgain;
}

// Ends a try that failed in a completion, after its diagnostic (`text` with the code). The code
// is kept for the retry, which tells a held user data folder apart, and for the message.
void completionFailed(Window& window, StartTry& attempt, StartStep where, const char* text,
                      HRESULT failure) noexcept {
    attempt.outcome = meaningOf(window, failure, where, attempt.start);
    writeDiagnostic(text, failure);
}

// Adds `handler` to one of the sender's events. The subscription lasts as long as the browser
// (a restart replaces the browser whole), so its token is not kept. A handler that could not be
// made, or a subscription the runtime refuses, only loses that feature; there is nothing else to
// do about it.
template <class Sender, class Handler>
void subscribe(Sender& sender,
               HRESULT (STDMETHODCALLTYPE Sender::*add)(Handler*, EventRegistrationToken*),
               const ComPtr<Handler>& handler) noexcept {
    EventRegistrationToken token{};
    if (handler) {
        (void)(sender.*add)(handler.get(), &token);
    }
}

// A handler for an event the shell subscribes to without acting on it.
template <class Handler>
ComPtr<Handler> makeIgnoringHandler() noexcept {
    return makeHandler<Handler>([](auto*, auto*) noexcept { return S_OK; });
}

// The browser's process exited while this try was under way: the try ends, as its webview will
// never complete what it still owes (the runtime moves it to the closed state). Once the try is
// over, the shell's own handler takes the webview's failures.
HRESULT onProcessFailed(Window& window, StartTry& attempt,
                        const ComPtr<ICoreWebView2ProcessFailedEventHandler>& running,
                        ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) noexcept {
    if (attempt.outcome) {
        // A failed try's webview is dead and replaced already: nothing of it is the shell's.
        return *attempt.outcome == BrowserStarted::ready && running ? running->Invoke(sender, args)
                                                                    : S_OK;
    }
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
    // Unreadable: taken as a failure of another process, which the start does not wait for.
    (void)(args != nullptr ? args->get_ProcessFailedKind(&kind) : E_INVALIDARG);
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED || window.closed) {
        return S_OK; // nothing shown yet to reload or report on; a closed window ends anyway
    }
    attempt.outcome = meaningOf(window, E_ABORT, StartStep::later, attempt.start);
    writeDiagnostic("WebView2 browser process exited while starting the browser");
    return S_OK;
}

// The home page was shown once a navigation of this browser has loaded: only a successful
// completion says so. Until then the current document is about:blank, also after the failed
// completion of a first load whose renderer died (which may come before or after the renderer's
// ProcessFailed), so a renderer exit then loads the home address again instead of a reload.
void onNavigationCompleted(Window& window, unsigned start,
                           ICoreWebView2NavigationCompletedEventArgs* args) noexcept {
    BOOL success = FALSE;
    // Unreadable: taken as a failed load.
    if (start == window.starts && args != nullptr && SUCCEEDED(args->get_IsSuccess(&success)) &&
        success != FALSE) {
        window.navigated = true;
    }
}

// The subscriptions the shell keeps for the life of the browser.
void subscribe(Window& window, const Try& attempt,
               const ComPtr<ICoreWebView2ProcessFailedEventHandler>& running) noexcept {
    ICoreWebView2& webview = *window.webview.get();
    subscribe(webview, &ICoreWebView2::add_WebMessageReceived, makeWebMessageHandler(window));
    subscribe(webview, &ICoreWebView2::add_PermissionRequested, makePermissionHandler(window));
    // No filter is ever added, so this one never fires.
    subscribe(webview, &ICoreWebView2::add_WebResourceRequested,
              makeIgnoringHandler<ICoreWebView2WebResourceRequestedEventHandler>());
    subscribe(webview, &ICoreWebView2::add_NavigationCompleted,
              makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
                  [&window, start = window.starts](
                      ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) noexcept {
                      onNavigationCompleted(window, start, args);
                      return S_OK;
                  }));
    // Every key is left unhandled, so the browser's own shortcuts apply.
    subscribe(*window.controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
              makeIgnoringHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>());
    subscribe(webview, &ICoreWebView2::add_ProcessFailed,
              makeHandler<ICoreWebView2ProcessFailedEventHandler>(
                  [&window, attempt, running](ICoreWebView2* sender,
                                              ICoreWebView2ProcessFailedEventArgs* args) noexcept {
                      return onProcessFailed(window, *attempt, running, sender, args);
                  }));
}

constexpr const char* bridgeFailed = "Adding the page bridge failed with ";

// The bridge script is in every document created from now on: the browser is ready, and the
// first navigation comes after this.
HRESULT onBridgeAdded(Window& window, StartTry& attempt, HRESULT code) noexcept {
    if (window.closed || attempt.outcome) {
        return S_OK; // closed while starting, or the try ended already: nothing to make ready
    }
    if (FAILED(code)) {
        completionFailed(window, attempt, StartStep::later, bridgeFailed, code);
        return S_OK;
    }
    window.browser = BrowserState::ready;
    attempt.outcome = BrowserStarted::ready;
    if (window.pendingFocus) {
        window.pendingFocus = false;
        (void)window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return S_OK;
}

// The runtime applies a script only to documents created after its completion came, so the
// start waits for it: a page loaded before then would have no window.external.
void addBridge(Window& window, const Try& attempt) noexcept {
    auto handler = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [&window, attempt](HRESULT code, LPCWSTR) noexcept {
            return onBridgeAdded(window, *attempt, code);
        });
    // The script is a literal, so its view ends at a zero.
    HRESULT asked = handler ? window.webview->AddScriptToExecuteOnDocumentCreated(
                                  bridgeScript.data(), handler.get())
                            : E_OUTOFMEMORY;
    // The completion would never come: the start can't go on, as with a failed completion.
    if (FAILED(asked)) {
        completionFailed(window, *attempt, StartStep::later, bridgeFailed, asked);
    }
}

constexpr const char* controllerFailed = "Creating controller failed with ";

// A runtime with ICoreWebView2Environment5 says when the environment's browser processes are gone
// and its user data folder free; an older one does not, and the restart then goes without it.
void subscribeToExit(
    Window& window, const ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>& handler) noexcept {
    void* later = nullptr;
    if (!handler ||
        FAILED(window.environment->QueryInterface(ICoreWebView2Environment5::iid, &later)) ||
        later == nullptr) {
        return;
    }
    const auto environment =
        ComPtr<ICoreWebView2Environment5>::attach(static_cast<ICoreWebView2Environment5*>(later));
    EventRegistrationToken token{};
    window.exitReported = SUCCEEDED(environment->add_BrowserProcessExited(handler.get(), &token));
}

HRESULT onControllerCreated(Window& window, const Try& attempt, const BrowserHandlers& handlers,
                            HRESULT code, ICoreWebView2Controller* created) noexcept {
    if (window.closed || attempt->outcome) {
        return S_OK; // closed while starting, or the try ended: the controller is not kept
    }
    if (HRESULT failure = failureOf(code, created); FAILED(failure)) {
        completionFailed(window, *attempt, StartStep::controller, controllerFailed, failure);
        return S_OK;
    }
    window.controller = ComPtr(created);
    HRESULT got = window.controller->get_CoreWebView2(window.webview.put());
    if (HRESULT failure = failureOf(got, window.webview.get()); FAILED(failure)) {
        completionFailed(window, *attempt, StartStep::controller, controllerFailed, failure);
        return S_OK;
    }
    // Minimised while starting: the page is hidden before anything is loaded.
    fitBrowserToWindow(window, IsIconic(window.hwnd) != FALSE);
    subscribe(window, attempt, handlers.processFailed);
    addBridge(window, attempt);
    return S_OK;
}

HRESULT onEnvironmentCreated(Window& window, const Try& attempt, const BrowserHandlers& handlers,
                             HRESULT code, ICoreWebView2Environment* created) noexcept {
    if (window.closed || attempt->outcome) {
        return S_OK; // closed while starting: no controller for a window that is gone
    }
    if (HRESULT failure = failureOf(code, created); FAILED(failure)) {
        completionFailed(window, *attempt, StartStep::environment,
                         "Creating environment failed with ", failure);
        return S_OK;
    }
    window.environment = ComPtr(created);
    subscribeToExit(window, handlers.browserExited);
    auto handler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&window, attempt, handlers](HRESULT result, ICoreWebView2Controller* controller) noexcept {
            return onControllerCreated(window, attempt, handlers, result, controller);
        });
    HRESULT asked =
        handler ? window.environment->CreateCoreWebView2Controller(window.hwnd, handler.get())
                : E_OUTOFMEMORY;
    // The completion would never come: the start can't go on, as with a failed completion.
    if (FAILED(asked)) {
        completionFailed(window, *attempt, StartStep::controller, controllerFailed, asked);
    }
    return S_OK;
}

// Pumps the thread's messages until a completion says how the try ended; closed when the quit
// message comes first (the window was closed while starting).
BrowserStarted waitForOutcome(const StartTry& attempt) noexcept {
    MSG message{};
    while (!attempt.outcome) {
        if (!nextMessage(message)) {
            return BrowserStarted::closed;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return *attempt.outcome;
}

// Developer mode off turns off the browser's context menus and developer tools. The page would
// otherwise offer tools this product doesn't want its users in, so failing here ends the start:
// the runtime does not work as it must, and no try again would change that.
[[nodiscard]] bool applyDeveloperMode(Window& window) noexcept {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT result = window.webview->get_Settings(settings.put());
    if (SUCCEEDED(result) && !settings) {
        result = E_POINTER;
    }
    if (SUCCEEDED(result)) {
        result = settings->put_AreDefaultContextMenusEnabled(window.developerMode ? TRUE : FALSE);
    }
    if (SUCCEEDED(result)) {
        result = settings->put_AreDevToolsEnabled(window.developerMode ? TRUE : FALSE);
    }
    if (FAILED(result)) {
        writeDiagnostic("", result, CodeAs::message);
        window.browser = BrowserState::failed;
        window.startFailure = result;
        window.cannotStartWhy = CannotStart::runtimeFailed;
        return false;
    }
    return true;
}

// The entry's own failure: no completion will come.
BrowserStarted entryFailed(Window& window, HRESULT failure, BrowserStart start) noexcept {
    return meaningOf(window, failure, StartStep::entry, start);
}

} // namespace

void fitBrowserToWindow(Window& window, bool minimised) noexcept {
    ICoreWebView2Controller* controller = window.liveController();
    if (controller == nullptr) {
        return;
    }
    RECT client{};
    if (!minimised && window.browser == BrowserState::ready &&
        GetClientRect(window.hwnd, &client)) {
        // A browser that can't be resized keeps its old bounds; nothing else to do.
        (void)controller->put_Bounds(client);
    }
    // Told only when it changes. One that refuses stays as it was, and is told again at the next
    // change of the window's size.
    if (minimised != window.browserHidden &&
        SUCCEEDED(controller->put_IsVisible(minimised ? FALSE : TRUE))) {
        window.browserHidden = minimised;
    }
}

BrowserStarted startBrowser(Window& window, BrowserStart start,
                            const BrowserHandlers& handlers) noexcept {
    window.browser = BrowserState::starting;
    window.startFailure = S_OK;
    ++window.starts;
    window.exitReported = false;
    window.exited = false;
    window.navigated = false;
    window.browserHidden = false;
    if (window.loaderEntry == nullptr) {
        window.loaderEntry = loadWebView2Loader();
    }
    Try attempt;
    try {
        attempt = std::make_shared<StartTry>(StartTry{start, std::nullopt});
    } catch (...) {
        return entryFailed(window, E_OUTOFMEMORY, start);
    }
    auto handler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&window, attempt, handlers](HRESULT code, ICoreWebView2Environment* environment) noexcept {
            return onEnvironmentCreated(window, attempt, handlers, code, environment);
        });
    if (!handler) {
        return entryFailed(window, E_OUTOFMEMORY, start);
    }
    HRESULT result =
        window.loaderEntry(nullptr, window.userDataFolder.c_str(), nullptr, handler.get());
    if (result != S_OK) {
        writeDiagnostic("Result: ", result);
        return entryFailed(window, FAILED(result) ? result : E_UNEXPECTED, start);
    }
    const BrowserStarted outcome = waitForOutcome(*attempt);
    if (outcome != BrowserStarted::ready) {
        return outcome;
    }
    fitBrowserToWindow(window, IsIconic(window.hwnd) != FALSE);
    return applyDeveloperMode(window) ? BrowserStarted::ready : BrowserStarted::cannotStart;
}

} // namespace qp::webview
