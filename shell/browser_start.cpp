#include "shell/browser_start.hpp"

#include "shell/bridge_script.hpp"
#include "shell/com_handler.hpp"
#include "shell/diagnostic_text.hpp"
#include "shell/diagnostics.hpp"
#include "shell/message_loop.hpp"
#include "shell/page_bridge.hpp"
#include "shell/permissions.hpp"
#include "shell/webview2_loader.hpp"

#include <string>

namespace qp::webview {
namespace {

std::string withCode(const char* text, HRESULT code) {
    return text + hex8(static_cast<std::uint32_t>(code));
}

// A success without an object can't be used any more than a failure.
HRESULT failureOf(HRESULT code, const void* object) noexcept {
    return FAILED(code) ? code : (object == nullptr ? E_POINTER : code);
}

// The subscriptions the shell keeps for the life of the window. A subscription the runtime
// refuses only loses that feature; there is nothing else to do about it.
void subscribe(Window& window) noexcept {
    ICoreWebView2& webview = *window.webview.get();
    (void)webview.add_WebMessageReceived(makeWebMessageHandler(window).get(),
                                         &window.webMessageToken);
    (void)webview.add_PermissionRequested(makePermissionHandler(window).get(),
                                          &window.permissionToken);
    // No filter is ever added, so this one never fires.
    (void)webview.add_WebResourceRequested(
        makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) noexcept {
                return S_OK;
            })
            .get(),
        &window.webResourceToken);
    (void)webview.add_NavigationCompleted(
        makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) noexcept {
                return S_OK;
            })
            .get(),
        &window.navigationToken);
    // Every key is left unhandled, so the browser's own shortcuts apply.
    (void)window.controller->add_AcceleratorKeyPressed(
        makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) noexcept {
                return S_OK;
            })
            .get(),
        &window.acceleratorToken);
}

HRESULT onControllerCreated(Window& window, HRESULT code,
                            ICoreWebView2Controller2* created) noexcept {
    if (window.closed) {
        return S_OK; // closed while starting: the controller is not kept, whatever the result
    }
    if (HRESULT failure = failureOf(code, created); FAILED(failure)) {
        fatal(withCode("Creating controller failed with ", failure));
    }
    // ICoreWebView2Controller2 extends ICoreWebView2Controller: the same object, the same vtable
    // start.
    window.controller = ComPtr(reinterpret_cast<ICoreWebView2Controller*>(created));
    HRESULT got = window.controller->get_CoreWebView2(window.webview.put());
    if (HRESULT failure = failureOf(got, window.webview.get()); FAILED(failure)) {
        fatal(withCode("Creating controller failed with ", failure));
    }
    subscribe(window);
    window.browserReady.store(true);
    if (window.pendingFocus) {
        (void)window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return S_OK;
}

HRESULT onEnvironmentCreated(Window& window, HRESULT code,
                             ICoreWebView2Environment* created) noexcept {
    if (window.closed) {
        return S_OK; // closed while starting: no controller for a window that is gone
    }
    if (HRESULT failure = failureOf(code, created); FAILED(failure)) {
        fatal(withCode("Creating environment failed with ", failure));
    }
    window.environment = ComPtr(created);
    auto handler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&window](HRESULT result, ICoreWebView2Controller2* controller) noexcept {
            return onControllerCreated(window, result, controller);
        });
    HRESULT asked =
        handler ? window.environment->CreateCoreWebView2Controller(window.hwnd, handler.get())
                : E_OUTOFMEMORY;
    // The completion would never come: the start can't go on, as with a failed completion.
    if (FAILED(asked)) {
        fatal(withCode("Creating controller failed with ", asked));
    }
    return S_OK;
}

// Returns false when the quit message came first (the window was closed while starting).
bool waitUntilReady(const Window& window) noexcept {
    MSG message{};
    while (!window.browserReady.load()) {
        if (!nextMessage(message)) {
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

} // namespace

Started startBrowser(Window& window, const std::wstring& dataFolder) noexcept {
    LoaderEntry loader = loadWebView2Loader();
    if (loader.entry == nullptr) {
        writeDiagnostic("Error calling Webview2Loader: " + diagnosticText(loader.error));
        return Started::unavailable;
    }
    auto handler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&window](HRESULT code, ICoreWebView2Environment* environment) noexcept {
            return onEnvironmentCreated(window, code, environment);
        });
    if (!handler) {
        return Started::unavailable;
    }
    HRESULT result = loader.entry(nullptr, dataFolder.c_str(), nullptr, handler.get());
    if (result != S_OK) {
        writeDiagnostic("Result: " + hex8(static_cast<std::uint32_t>(result)));
        return Started::unavailable;
    }
    if (!waitUntilReady(window)) {
        return Started::closedWhileStarting;
    }
    // A document without the bridge can't call the host; the page then works without it.
    (void)window.webview->AddScriptToExecuteOnDocumentCreated(std::wstring(bridgeScript).c_str(),
                                                              nullptr);
    return Started::ready;
}

} // namespace qp::webview
