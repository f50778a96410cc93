#include "shell/browser_start.hpp"

#include "shell/bridge_script.hpp"
#include "shell/com_handler.hpp"
#include "shell/message_loop.hpp"
#include "shell/page_bridge.hpp"
#include "shell/permissions.hpp"
#include "shell/webview2_loader.hpp"
#include "shell/window_procedure.hpp"
#include "win/diagnostics.hpp"

#include <chrono>
#include <string>

namespace qp::webview {
namespace {

static_assert(browserProcessExited == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
static_assert(renderProcessExited == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
static_assert(renderProcessUnresponsive ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);

// A success without an object can't be used any more than a failure.
HRESULT failureOf(HRESULT code, const void* object) noexcept {
    return FAILED(code) ? code : (object == nullptr ? E_POINTER : code);
}

enum class FailedIn { entry, completion };

// Which start a try is, fixed when the try begins and carried by its completions: whatever
// happens meanwhile, each failure of the try is read as a failure of that start.
enum class Try { atStartup, again };

// What a failed start means, decided here alone. At startup the loader's entry failing, for
// whatever reason, is taken as a missing runtime (there is nothing else to offer the user), and a
// failed completion is fatal: the runtime was there and does not work. When starting again,
// a code that says the runtime is gone (from either) is a runtime removed while the program ran,
// and anything else is worth another try.
StartFailure classify(HRESULT failure, FailedIn where, Try attempt) noexcept {
    if (attempt == Try::atStartup) {
        return where == FailedIn::entry ? StartFailure::runtimeMissing : StartFailure::fatal;
    }
    return isRuntimeGone(failure) ? StartFailure::runtimeMissing : StartFailure::tryAgain;
}

// Ends a start that failed, as classify says: at once with exit status 1 and the diagnostic
// `text` with the code, or in the failed state that startBrowser's caller then answers (after
// the diagnostic, if there is a text).
void startFailed(Window& window, Try attempt, FailedIn where, HRESULT failure,
                 const char* text) noexcept {
    const StartFailure meaning = classify(failure, where, attempt);
    if (meaning == StartFailure::fatal) {
        fatal(text != nullptr ? text : "", failure);
    }
    if (text != nullptr) {
        writeDiagnostic(text, failure);
    }
    window.start.startFailed(meaning);
}

void completionFailed(Window& window, Try attempt, const char* text, HRESULT failure) noexcept {
    startFailed(window, attempt, FailedIn::completion, failure, text);
}

HRESULT onProcessFailed(Window& window, ICoreWebView2ProcessFailedEventArgs* args);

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

// The subscriptions the shell keeps for the life of the browser.
void subscribe(Window& window) noexcept {
    ICoreWebView2& webview = *window.webview.get();
    subscribe(webview, &ICoreWebView2::add_WebMessageReceived, makeWebMessageHandler(window));
    subscribe(webview, &ICoreWebView2::add_PermissionRequested, makePermissionHandler(window));
    // No filter is ever added, so this one never fires.
    subscribe(webview, &ICoreWebView2::add_WebResourceRequested,
              makeIgnoringHandler<ICoreWebView2WebResourceRequestedEventHandler>());
    subscribe(webview, &ICoreWebView2::add_NavigationCompleted,
              makeIgnoringHandler<ICoreWebView2NavigationCompletedEventHandler>());
    // Every key is left unhandled, so the browser's own shortcuts apply.
    subscribe(*window.controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
              makeIgnoringHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>());
    subscribe(webview, &ICoreWebView2::add_ProcessFailed,
              makeHandler<ICoreWebView2ProcessFailedEventHandler>(
                  [&window](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                      return onProcessFailed(window, args);
                  }));
}

constexpr const char* bridgeFailed = "Adding the page bridge failed with ";

// The bridge script is in every document created from now on: the browser is ready, and the
// first navigation comes after this.
HRESULT onBridgeAdded(Window& window, Try attempt, HRESULT code) noexcept {
    if (window.closed) {
        return S_OK; // closed while starting: nothing to make ready
    }
    if (FAILED(code)) {
        completionFailed(window, attempt, bridgeFailed, code);
        return S_OK;
    }
    window.start.becameReady();
    if (window.pendingFocus) {
        window.pendingFocus = false;
        (void)window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return S_OK;
}

// The runtime applies a script only to documents created after its completion came, so the
// start waits for it: a page loaded before then would have no window.external.
void addBridge(Window& window, Try attempt) noexcept {
    auto handler = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [&window, attempt](HRESULT code, LPCWSTR) noexcept {
            return onBridgeAdded(window, attempt, code);
        });
    // The script is a literal, so its view ends at a zero.
    HRESULT asked = handler ? window.webview->AddScriptToExecuteOnDocumentCreated(
                                  bridgeScript.data(), handler.get())
                            : E_OUTOFMEMORY;
    // The completion would never come: the start can't go on, as with a failed completion.
    if (FAILED(asked)) {
        completionFailed(window, attempt, bridgeFailed, asked);
    }
}

HRESULT onControllerCreated(Window& window, Try attempt, HRESULT code,
                            ICoreWebView2Controller* created) noexcept {
    if (window.closed) {
        return S_OK; // closed while starting: the controller is not kept, whatever the result
    }
    if (HRESULT failure = failureOf(code, created); FAILED(failure)) {
        completionFailed(window, attempt, "Creating controller failed with ", failure);
        return S_OK;
    }
    window.controller = ComPtr(created);
    HRESULT got = window.controller->get_CoreWebView2(window.webview.put());
    if (HRESULT failure = failureOf(got, window.webview.get()); FAILED(failure)) {
        completionFailed(window, attempt, "Creating controller failed with ", failure);
        return S_OK;
    }
    subscribe(window);
    addBridge(window, attempt);
    return S_OK;
}

HRESULT onEnvironmentCreated(Window& window, Try attempt, HRESULT code,
                             ICoreWebView2Environment* created) noexcept {
    if (window.closed) {
        return S_OK; // closed while starting: no controller for a window that is gone
    }
    if (HRESULT failure = failureOf(code, created); FAILED(failure)) {
        completionFailed(window, attempt, "Creating environment failed with ", failure);
        return S_OK;
    }
    window.environment = ComPtr(created);
    auto handler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&window, attempt](HRESULT result, ICoreWebView2Controller* controller) noexcept {
            return onControllerCreated(window, attempt, result, controller);
        });
    HRESULT asked =
        handler ? window.environment->CreateCoreWebView2Controller(window.hwnd, handler.get())
                : E_OUTOFMEMORY;
    // The completion would never come: the start can't go on, as with a failed completion.
    if (FAILED(asked)) {
        completionFailed(window, attempt, "Creating controller failed with ", asked);
    }
    return S_OK;
}

// Returns false when the quit message came first (the window was closed while starting) or the
// start failed.
bool waitUntilReady(const Window& window) noexcept {
    MSG message{};
    while (window.start.state() == BrowserState::starting || window.start.restarting()) {
        if (!nextMessage(message)) {
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return window.start.ready();
}

// Developer mode off turns off the browser's context menus and developer tools. The page would
// otherwise offer tools this product doesn't want its users in, so failing here is fatal.
void applyDeveloperMode(const Window& window) noexcept {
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
        fatal("", result, CodeAs::message);
    }
}

// The browser process exited: the message loop starts it again (restartBrowser). Until then the
// dead controller gets no calls.
void requestRestart(Window& window) noexcept {
    window.start.browserExited();
    // Wakes the loop in case nothing else is queued; without it the next message does.
    (void)PostMessageW(window.hwnd, WM_NULL, 0, 0);
}

HRESULT onProcessFailed(Window& window, ICoreWebView2ProcessFailedEventArgs* args) {
    if (args == nullptr) {
        return E_INVALIDARG;
    }
    if (!window.start.ready()) {
        return S_OK; // the browser is being started again already
    }
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
    (void)args->get_ProcessFailedKind(&kind); // unreadable: reported as kind -1, nothing done
    auto now = recoveryClock();
    FailureAction action = window.failures.respond(kind, now);
    const std::string text = processFailureText(kind, action);
    switch (action) {
    case FailureAction::giveUp:
        fatal(text);
    case FailureAction::recreate:
        writeDiagnostic(text);
        requestRestart(window);
        break;
    case FailureAction::reload:
        writeDiagnostic(text);
        if (ICoreWebView2* webview = window.readyWebView()) {
            // A reload that fails leaves the runtime's error page; nothing else to do.
            (void)webview->Reload();
        }
        break;
    case FailureAction::report:
        writeDiagnostic(text);
        break;
    }
    return S_OK;
}

} // namespace

Started startBrowser(Window& window) noexcept {
    if (window.loaderEntry == nullptr) {
        window.loaderEntry = loadWebView2Loader();
    }
    const Try attempt = window.start.restarting() ? Try::again : Try::atStartup;
    auto handler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&window, attempt](HRESULT code, ICoreWebView2Environment* environment) noexcept {
            return onEnvironmentCreated(window, attempt, code, environment);
        });
    if (!handler) {
        startFailed(window, attempt, FailedIn::entry, E_OUTOFMEMORY, nullptr);
        return Started::unavailable;
    }
    HRESULT result = window.loaderEntry(nullptr, window.dataFolder.c_str(), nullptr, handler.get());
    if (result != S_OK) {
        writeDiagnostic("Result: ", result);
        startFailed(window, attempt, FailedIn::entry, FAILED(result) ? result : E_UNEXPECTED,
                    nullptr);
        return Started::unavailable;
    }
    if (!waitUntilReady(window)) {
        return window.start.state() == BrowserState::failed ? Started::unavailable
                                                            : Started::closedWhileStarting;
    }
    fitBrowserToClient(window);
    applyDeveloperMode(window);
    return Started::ready;
}

bool restartBrowser(Window& window) noexcept {
    if (window.closed) {
        return false; // closed before the loop came to it: nothing to start for a gone window
    }
    window.start.restartBegins();
    // Closing the dead controller can only fail as it is dead already; then it simply goes.
    if (window.controller) {
        (void)window.controller->Close();
    }
    window.webview.reset();
    window.controller.reset();
    window.environment.reset();
    // At startup the window's activation asks for focus before the browser exists; here the
    // window may have been active all along.
    window.pendingFocus = window.keepFocus && GetActiveWindow() == window.hwnd;
    switch (startBrowser(window)) {
    case Started::ready:
        // As at startup: a navigation that can't start leaves the browser empty; nothing else
        // to do.
        (void)window.webview->Navigate(window.homeURL.c_str());
        return true;
    case Started::closedWhileStarting:
        return false;
    case Started::unavailable:
        break;
    }
    if (window.start.failure() == StartFailure::runtimeMissing) {
        if (window.runtimeMissing != nullptr) {
            window.runtimeMissing();
        }
        return false;
    }
    // The failure's own diagnostic is written already. A browser that has just crashed may fail
    // to start once and then work; each try is one more recovery, within the same bound.
    const auto now = recoveryClock();
    const RestartRetry retry =
        window.failures.afterFailedRestart(window.start.failedRestarts(), now);
    const std::string text = restartFailureText(retry);
    if (!retry.again) {
        fatal(text);
    }
    writeDiagnostic(text);
    window.start.retryAt(now + retry.wait);
    return true;
}

} // namespace qp::webview
