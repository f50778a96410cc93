// ICoreWebView2: checks and logs each call, then hands it to the engine.
#include "tests/fake_runtime/runtime_objects.hpp"

namespace fake {

namespace {

// Recovers the WebView that owns the interface object o through self. Every slot below starts from
// it.
WebView* webViewOf(Object* o) {
    return self<WebView>(o);
}

// A null out pointer gives E_POINTER before the engine is asked. If the engine's settingsResult
// fails, *settings is cleared and that failure is returned. Otherwise the webview's own settings
// object is handed out through handOut.
HRESULT STDMETHODCALLTYPE getSettings(Object* o, ICoreWebView2Settings** settings) {
    return guarded([&] {
        logLine("WebView.get_Settings");
        if (settings == nullptr) {
            return E_POINTER;
        }
        WebView* webView = webViewOf(o);
        HRESULT result = webView->engine->settingsResult();
        if (FAILED(result)) {
            *settings = nullptr;
            return result;
        }
        *settings = webView->settings.handOut<ICoreWebView2Settings>();
        return S_OK;
    });
}

// Unlike most slots here, this one is not wrapped in guarded. A false result from handOutString is
// reported as E_OUTOFMEMORY.
HRESULT STDMETHODCALLTYPE getSource(Object* o, LPWSTR* uri) {
    logLine("WebView.get_Source");
    if (uri == nullptr) {
        return E_POINTER;
    }
    return handOutString(webViewOf(o)->source, uri) ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE navigate(Object* o, LPCWSTR uri) {
    return guarded([&] {
        logLine("WebView.Navigate " + quotedText(uri));
        WebView* webView = webViewOf(o);
        // The window state is logged before the null check, so even a rejected Navigate records
        // the parent window's state at that moment.
        logLine("Window.StateAtNavigate " + windowState(webView->parent));
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        // The source is stored before the engine is asked to navigate, so get_Source already
        // reports the new address.
        webView->source = uri;
        webView->engine->navigate(*webView);
        return S_OK;
    });
}

// The registrations of one event of the webview, as two slots.
template <auto Member, class Handler>
HRESULT STDMETHODCALLTYPE addHandler(Object* o, Handler* handler, EventRegistrationToken* token) {
    // Member points to one of WebView's event registries, and add stores the handler and fills in
    // the token. Each event gets its own instance of this template in its add slot.
    return (webViewOf(o)->*Member).add(handler, token);
}

// Only the member is needed here, since removal goes by token and not by handler type.
template <auto Member>
HRESULT STDMETHODCALLTYPE removeHandler(Object* o, EventRegistrationToken token) {
    return (webViewOf(o)->*Member).remove(token);
}

// The engine receives the whole webview and decides what a reload does. This slot itself always
// returns S_OK.
HRESULT STDMETHODCALLTYPE reload(Object* o) {
    return guarded([&] {
        logLine("WebView.Reload");
        WebView* webView = webViewOf(o);
        webView->engine->reload(*webView);
        return S_OK;
    });
}

// Null script text is refused with E_INVALIDARG. The completion handler is optional, and when
// given it is checked against its interface id under the label AddScriptCompleted before the
// engine sees it.
HRESULT STDMETHODCALLTYPE addScriptToExecuteOnDocumentCreated(Object* o, LPCWSTR javaScript,
                                                              AddScriptHandler* handler) {
    return guarded([&] {
        logLine("WebView.AddScriptToExecuteOnDocumentCreated " + quotedText(javaScript));
        if (javaScript == nullptr) {
            return E_INVALIDARG;
        }
        if (handler != nullptr) {
            checkHandler(handler, iidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         "AddScriptCompleted");
        }
        WebView* webView = webViewOf(o);
        // qp::ComPtr wraps the raw handler, which is null when none was given.
        webView->engine->addScript(*webView, javaScript, qp::ComPtr(handler));
        return S_OK;
    });
}

// Has the same shape as addScriptToExecuteOnDocumentCreated, but the handler is checked as
// ExecuteScriptCompleted and the engine's executeScript is called.
HRESULT STDMETHODCALLTYPE executeScript(Object* o, LPCWSTR javaScript,
                                        ExecuteScriptHandler* handler) {
    return guarded([&] {
        logLine("WebView.ExecuteScript " + quotedText(javaScript));
        if (javaScript == nullptr) {
            return E_INVALIDARG;
        }
        if (handler != nullptr) {
            checkHandler(handler, iidExecuteScriptCompletedHandler, "ExecuteScriptCompleted");
        }
        WebView* webView = webViewOf(o);
        webView->engine->executeScript(*webView, javaScript, qp::ComPtr(handler));
        return S_OK;
    });
}

// Only validated and logged: JSON messages never reach the engine from here. Null text gives
// E_INVALIDARG, and anything else gives S_OK.
HRESULT STDMETHODCALLTYPE postWebMessageAsJson(Object*, LPCWSTR json) {
    logLine("WebView.PostWebMessageAsJson " + quotedText(json));
    return json == nullptr ? E_INVALIDARG : S_OK;
}

// The string variant, by contrast, goes to engine->postWebMessage once the null check passes.
HRESULT STDMETHODCALLTYPE postWebMessageAsString(Object* o, LPCWSTR text) {
    return guarded([&] {
        logLine("WebView.PostWebMessageAsString " + quotedText(text));
        if (text == nullptr) {
            return E_INVALIDARG;
        }
        WebView* webView = webViewOf(o);
        webView->engine->postWebMessage(*webView, text);
        return S_OK;
    });
}

using W = WebView;

// Slots are filled by interface member name rather than by index, and the table is built once and
// shared by every WebView. Each event's add and remove slots are bound to the same member, so a
// token from add_X is looked up by remove_X in the same registry.
const Slot* webViewTable() {
    static const auto table =
        SlotTable<webViewInterface>::live()
            .set("get_Settings", &getSettings)
            .set("get_Source", &getSource)
            .set("Navigate", &navigate)
            .set("add_NavigationCompleted",
                 &addHandler<&W::navigationCompleted, ICoreWebView2NavigationCompletedEventHandler>)
            .set("remove_NavigationCompleted", &removeHandler<&W::navigationCompleted>)
            .set("add_PermissionRequested",
                 &addHandler<&W::permissionRequested, ICoreWebView2PermissionRequestedEventHandler>)
            .set("remove_PermissionRequested", &removeHandler<&W::permissionRequested>)
            .set("add_ProcessFailed",
                 &addHandler<&W::processFailed, ICoreWebView2ProcessFailedEventHandler>)
            .set("remove_ProcessFailed", &removeHandler<&W::processFailed>)
            .set("AddScriptToExecuteOnDocumentCreated", &addScriptToExecuteOnDocumentCreated)
            .set("ExecuteScript", &executeScript)
            .set("Reload", &reload)
            .set("PostWebMessageAsJson", &postWebMessageAsJson)
            .set("PostWebMessageAsString", &postWebMessageAsString)
            .set("add_WebMessageReceived",
                 &addHandler<&W::webMessageReceived, ICoreWebView2WebMessageReceivedEventHandler>)
            .set("remove_WebMessageReceived", &removeHandler<&W::webMessageReceived>)
            .set("add_WebResourceRequested",
                 &addHandler<&W::webResourceRequested,
                             ICoreWebView2WebResourceRequestedEventHandler>)
            .set("remove_WebResourceRequested", &removeHandler<&W::webResourceRequested>);
    return table.data();
}

const Slot* deadWebViewTable() {
    static const auto table = SlotTable<webViewInterface>::dead();
    return table.data();
}

} // namespace

// The deleter destroys the whole WebView, not just its interface object. The settings object is
// made from the same engine, after engine has been moved in. deadVtable is set before joinBrowser,
// so the object is complete when it joins.
WebView::WebView(std::shared_ptr<Engine> owner, HWND parentWindow)
    : object{webViewTable(), 1, &webViewInterface,
             [](Object* o) {
                 delete self<WebView>(o);
             }},
      engine(std::move(owner)), parent(parentWindow), settings(make<Settings>(engine)) {
    object.deadVtable = deadWebViewTable();
    joinBrowser(object);
}

// One counter serves every event and every webview, so tokens differ across registries. The first
// token is 1, so 0 is never issued.
std::int64_t nextToken() noexcept {
    static std::int64_t last = 0;
    return ++last;
}

} // namespace fake
