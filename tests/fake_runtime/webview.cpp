#include "tests/fake_runtime/dispatcher.hpp"
#include "tests/fake_runtime/objects.hpp"
#include "tests/fake_runtime/script.hpp"

namespace fake {

namespace {

HRESULT STDMETHODCALLTYPE getSettings(Object* o, ICoreWebView2Settings** settings) {
    logLine("WebView.get_Settings");
    if (settings == nullptr) {
        return E_POINTER;
    }
    HRESULT result = currentScript().settingsResult;
    if (FAILED(result)) {
        *settings = nullptr;
        return result;
    }
    *settings = self<WebView>(o)->settings.handOut<ICoreWebView2Settings>();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getSource(Object* o, LPWSTR* uri) {
    logLine("WebView.get_Source");
    if (uri == nullptr) {
        return E_POINTER;
    }
    return handOutString(self<WebView>(o)->source, uri) ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE navigate(Object* o, LPCWSTR uri) {
    return guarded([&] {
        logLine("WebView.Navigate " + quotedText(uri));
        WebView* webView = self<WebView>(o);
        logLine("Window.StateAtNavigate " + windowState(webView->parent));
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        webView->source = uri;
        navigated(Ref<WebView>(webView));
        return S_OK;
    });
}

template <class Handler>
HRESULT addHandler(Registrations<Handler>& to, Handler* handler, EventRegistrationToken* token,
                   const IID& iid, const char* name) {
    return guarded([&] {
        logLine(std::string("WebView.add_") + name);
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        checkHandler(handler, iid, name);
        token->value = nextToken();
        to.entries.emplace_back(token->value, qp::ComPtr<Handler>(handler));
        return S_OK;
    });
}

template <class Handler>
HRESULT removeHandler(Registrations<Handler>& from, EventRegistrationToken token,
                      const char* name) {
    logLine(std::string("WebView.remove_") + name + " " + std::to_string(token.value));
    std::erase_if(from.entries, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE addNavigationCompleted(Object* o,
                                                 ICoreWebView2NavigationCompletedEventHandler* h,
                                                 EventRegistrationToken* token) {
    return addHandler(self<WebView>(o)->navigationCompleted, h, token,
                      iidNavigationCompletedEventHandler, "NavigationCompleted");
}

HRESULT STDMETHODCALLTYPE removeNavigationCompleted(Object* o, EventRegistrationToken token) {
    return removeHandler(self<WebView>(o)->navigationCompleted, token, "NavigationCompleted");
}

HRESULT STDMETHODCALLTYPE addPermissionRequested(Object* o,
                                                 ICoreWebView2PermissionRequestedEventHandler* h,
                                                 EventRegistrationToken* token) {
    return addHandler(self<WebView>(o)->permissionRequested, h, token,
                      iidPermissionRequestedEventHandler, "PermissionRequested");
}

HRESULT STDMETHODCALLTYPE removePermissionRequested(Object* o, EventRegistrationToken token) {
    return removeHandler(self<WebView>(o)->permissionRequested, token, "PermissionRequested");
}

HRESULT STDMETHODCALLTYPE addWebMessageReceived(Object* o,
                                                ICoreWebView2WebMessageReceivedEventHandler* h,
                                                EventRegistrationToken* token) {
    return addHandler(self<WebView>(o)->webMessageReceived, h, token,
                      iidWebMessageReceivedEventHandler, "WebMessageReceived");
}

HRESULT STDMETHODCALLTYPE removeWebMessageReceived(Object* o, EventRegistrationToken token) {
    return removeHandler(self<WebView>(o)->webMessageReceived, token, "WebMessageReceived");
}

HRESULT STDMETHODCALLTYPE addWebResourceRequested(Object* o,
                                                  ICoreWebView2WebResourceRequestedEventHandler* h,
                                                  EventRegistrationToken* token) {
    return addHandler(self<WebView>(o)->webResourceRequested, h, token,
                      iidWebResourceRequestedEventHandler, "WebResourceRequested");
}

HRESULT STDMETHODCALLTYPE removeWebResourceRequested(Object* o, EventRegistrationToken token) {
    return removeHandler(self<WebView>(o)->webResourceRequested, token, "WebResourceRequested");
}

HRESULT STDMETHODCALLTYPE addProcessFailed(Object* o, ICoreWebView2ProcessFailedEventHandler* h,
                                           EventRegistrationToken* token) {
    return addHandler(self<WebView>(o)->processFailed, h, token, iidProcessFailedEventHandler,
                      "ProcessFailed");
}

HRESULT STDMETHODCALLTYPE removeProcessFailed(Object* o, EventRegistrationToken token) {
    return removeHandler(self<WebView>(o)->processFailed, token, "ProcessFailed");
}

HRESULT STDMETHODCALLTYPE reload(Object*) {
    logLine("WebView.Reload");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE addScriptToExecuteOnDocumentCreated(
    Object*, LPCWSTR javaScript,
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    return guarded([&] {
        logLine("WebView.AddScriptToExecuteOnDocumentCreated " + quotedText(javaScript));
        if (javaScript == nullptr) {
            return E_INVALIDARG;
        }
        if (handler != nullptr) {
            checkHandler(handler, iidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         "AddScriptCompleted");
            std::wstring id = std::to_wstring(nextToken());
            post([keep = qp::ComPtr(handler), id] { (void)keep->Invoke(S_OK, id.c_str()); });
        }
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE executeScript(Object*, LPCWSTR javaScript,
                                        ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    return guarded([&] {
        logLine("WebView.ExecuteScript " + quotedText(javaScript));
        if (javaScript == nullptr) {
            return E_INVALIDARG;
        }
        if (handler != nullptr) {
            checkHandler(handler, iidExecuteScriptCompletedHandler, "ExecuteScriptCompleted");
            post([keep = qp::ComPtr(handler)] { (void)keep->Invoke(S_OK, L"null"); });
        }
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE postWebMessageAsJson(Object*, LPCWSTR json) {
    logLine("WebView.PostWebMessageAsJson " + quotedText(json));
    return json == nullptr ? E_INVALIDARG : S_OK;
}

HRESULT STDMETHODCALLTYPE postWebMessageAsString(Object*, LPCWSTR text) {
    return guarded([&] {
        logLine("WebView.PostWebMessageAsString " + quotedText(text));
        return text == nullptr ? E_INVALIDARG : S_OK;
    });
}

const Slot* deadWebViewTable() {
    static const auto table = deadTable<webViewInterface, 61>();
    return table.data();
}

const Slot* webViewTable() {
    static const auto table = [] {
        auto t = baseTable<webViewInterface, 61>();
        t[3] = slot(&getSettings);
        t[4] = slot(&getSource);
        t[5] = slot(&navigate);
        t[15] = slot(&addNavigationCompleted);
        t[16] = slot(&removeNavigationCompleted);
        t[23] = slot(&addPermissionRequested);
        t[24] = slot(&removePermissionRequested);
        t[25] = slot(&addProcessFailed);
        t[26] = slot(&removeProcessFailed);
        t[27] = slot(&addScriptToExecuteOnDocumentCreated);
        t[29] = slot(&executeScript);
        t[31] = slot(&reload);
        t[32] = slot(&postWebMessageAsJson);
        t[33] = slot(&postWebMessageAsString);
        t[34] = slot(&addWebMessageReceived);
        t[35] = slot(&removeWebMessageReceived);
        t[55] = slot(&addWebResourceRequested);
        t[56] = slot(&removeWebResourceRequested);
        return t;
    }();
    return table.data();
}

} // namespace

WebView::WebView(HWND parentWindow)
    : object{webViewTable(), 1, &webViewInterface,
             [](Object* o) {
                 delete self<WebView>(o);
             }},
      parent(parentWindow), settings(make<Settings>()) {
    object.deadVtable = deadWebViewTable();
    joinBrowser(object);
}

std::int64_t nextToken() noexcept {
    static std::int64_t last = 0;
    return ++last;
}

} // namespace fake
