// ICoreWebView2: checks and logs each call, then hands it to the engine.
#include "tests/stand_in/runtime_objects.hpp"

namespace stand_in {

namespace {

WebView* webViewOf(Object* o) {
    return self<WebView>(o);
}

// A navigation or a reload begins a new document. The scripts whose completion has not been
// delivered yet are not in it: the program did not wait for them, as the runtime asks.
void beginDocument(WebView& webView) {
    // Example: 3 scripts added and 1 completed logs Rule.ScriptNotReady 2; the document count
    // grows either way.
    if (webView.scriptsCompleted < webView.scriptsAdded) {
        logLine("Rule.ScriptNotReady " +
                std::to_string(webView.scriptsAdded - webView.scriptsCompleted));
    }
    ++webView.documents;
}

HRESULT STDMETHODCALLTYPE getSettings(Object* o, ICoreWebView2Settings** settings) {
    return guarded([&] {
        logLine("WebView.get_Settings");
        // A null out-pointer is refused before the engine is asked, so settingsResult is consulted
        // only when there is somewhere to write.
        if (settings == nullptr) {
            return E_POINTER;
        }
        WebView* webView = webViewOf(o);
        HRESULT result = webView->engine->settingsResult();
        // On an engine failure the out-pointer is set to null and the engine's HRESULT is
        // returned.
        if (FAILED(result)) {
            *settings = nullptr;
            return result;
        }
        *settings = webView->settings.handOut<ICoreWebView2Settings>();
        return S_OK;
    });
}

// Unlike its neighbours, this call is not wrapped in guarded; a false from handOutString is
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
        // The parent window's state is logged before the null check, so even a refused Navigate
        // records the window as it stood.
        logLine("Window.StateAtNavigate " + windowState(webView->parent));
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        // The document is counted before the engine navigates, so messages queued by
        // PostWebMessageAsString earlier see a changed document number and are dropped.
        beginDocument(*webView);
        webView->engine->navigate(*webView, uri);
        return S_OK;
    });
}

// The registrations of one event of the webview, as two slots.
template <auto Member, class Handler>
HRESULT STDMETHODCALLTYPE addHandler(Object* o, Handler* handler, EventRegistrationToken* token) {
    // Member points at a WebView data member, so each instantiation forwards to that one event's
    // registrations, and the token is filled by that member's add.
    return (webViewOf(o)->*Member).add(handler, token);
}

// Takes only the member, since removal needs just the token and not the handler type.
template <auto Member>
HRESULT STDMETHODCALLTYPE removeHandler(Object* o, EventRegistrationToken token) {
    return (webViewOf(o)->*Member).remove(token);
}

HRESULT STDMETHODCALLTYPE reload(Object* o) {
    return guarded([&] {
        logLine("WebView.Reload");
        WebView* webView = webViewOf(o);
        // Reload begins a new document exactly as Navigate does, so pending scripts are checked
        // and queued messages stop being sent.
        beginDocument(*webView);
        webView->engine->reload(*webView);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE addScriptToExecuteOnDocumentCreated(Object* o, LPCWSTR javaScript,
                                                              AddScriptHandler* handler) {
    return guarded([&] {
        logLine("WebView.AddScriptToExecuteOnDocumentCreated " + quotedText(javaScript));
        if (javaScript == nullptr) {
            return E_INVALIDARG;
        }
        // The handler is optional; a supplied one is checked against the completion handler
        // interface before it is kept.
        if (handler != nullptr) {
            checkHandler(handler, iidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         "AddScriptCompleted");
        }
        WebView* webView = webViewOf(o);
        // Counted as soon as it is asked for; completeAddScript raises scriptsCompleted only on
        // success, so a failed script is reported as not ready at every later document.
        ++webView->scriptsAdded;
        webView->engine->addScript(*webView, javaScript, qp::ComPtr(handler));
        return S_OK;
    });
}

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
        // Runs later, in whatever document is current then, after what was asked of the page
        // before it.
        post([webView = Ref<WebView>(webViewOf(o)), source = std::wstring(javaScript),
              handler = qp::ComPtr(handler)] {
            // If the object is no longer alive when the queued call runs, the engine is skipped
            // and a supplied handler gets ERROR_INVALID_STATE as its result.
            if (alive(webView->object)) {
                webView->engine->executeScript(*webView.get(), source, handler);
            } else if (handler) {
                callHandler("ExecuteScriptCompleted", handler,
                            HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
            }
        });
        return S_OK;
    });
}

// Only logged and checked: a non-null JSON returns S_OK, but nothing is queued or passed to the
// engine.
HRESULT STDMETHODCALLTYPE postWebMessageAsJson(Object*, LPCWSTR json) {
    logLine("WebView.PostWebMessageAsJson " + quotedText(json));
    return json == nullptr ? E_INVALIDARG : S_OK;
}

HRESULT STDMETHODCALLTYPE postWebMessageAsString(Object* o, LPCWSTR text) {
    return guarded([&] {
        logLine("WebView.PostWebMessageAsString " + quotedText(text));
        if (text == nullptr) {
            return E_INVALIDARG;
        }
        // Posted later, and only to the document current now: a navigation before then means
        // the message is not sent.
        WebView* webView = webViewOf(o);
        // The document number is captured now; example: captured 2, then a Navigate makes it 3,
        // and the queued call logs StandIn.WebMessageNotSent instead of posting.
        post([webView = Ref<WebView>(webView), message = std::wstring(text),
              document = webView->documents] {
            if (webView->documents != document) {
                logLine("StandIn.WebMessageNotSent " + quotedText(message));
            } else if (alive(webView->object)) {
                webView->engine->postWebMessage(*webView.get(), message);
            }
        });
        return S_OK;
    });
}

using W = WebView;

// Built once on first use; each set binds one function to a named slot, and each event pair
// instantiates addHandler and removeHandler on one WebView member.
const Slot* webViewTable() {
    static const auto table =
        SlotTable<webViewInterface>::live()
            .set<&getSettings>("get_Settings")
            .set<&getSource>("get_Source")
            .set<&navigate>("Navigate")
            .set<
                &addHandler<&W::navigationCompleted, ICoreWebView2NavigationCompletedEventHandler>>(
                "add_NavigationCompleted")
            .set<&removeHandler<&W::navigationCompleted>>("remove_NavigationCompleted")
            .set<
                &addHandler<&W::permissionRequested, ICoreWebView2PermissionRequestedEventHandler>>(
                "add_PermissionRequested")
            .set<&removeHandler<&W::permissionRequested>>("remove_PermissionRequested")
            .set<&addHandler<&W::processFailed, ICoreWebView2ProcessFailedEventHandler>>(
                "add_ProcessFailed")
            .set<&removeHandler<&W::processFailed>>("remove_ProcessFailed")
            .set<&addScriptToExecuteOnDocumentCreated>("AddScriptToExecuteOnDocumentCreated")
            .set<&executeScript>("ExecuteScript")
            .set<&reload>("Reload")
            .set<&postWebMessageAsJson>("PostWebMessageAsJson")
            .set<&postWebMessageAsString>("PostWebMessageAsString")
            .set<&addHandler<&W::webMessageReceived, ICoreWebView2WebMessageReceivedEventHandler>>(
                "add_WebMessageReceived")
            .set<&removeHandler<&W::webMessageReceived>>("remove_WebMessageReceived")
            .set<&addHandler<&W::webResourceRequested,
                             ICoreWebView2WebResourceRequestedEventHandler>>(
                "add_WebResourceRequested")
            .set<&removeHandler<&W::webResourceRequested>>("remove_WebResourceRequested");
    return table.data();
}

const Slot* deadWebViewTable() {
    static const auto table = SlotTable<webViewInterface>::dead();
    return table.data();
}

} // namespace

// settings is made from the engine member rather than owner, which is moved from when engine is
// initialised.
WebView::WebView(std::shared_ptr<Engine> owner, HWND parentWindow)
    : object{webViewTable(), 1, &webViewInterface,
             [](Object* o) {
                 delete self<WebView>(o);
             }},
      engine(std::move(owner)), parent(parentWindow), settings(make<Settings>(engine)) {
    object.deadVtable = deadWebViewTable();
    joinBrowser(object);
}

// Only a success raises scriptsCompleted, which beginDocument compares with scriptsAdded; a
// supplied handler gets the id on success and a null id on failure.
void completeAddScript(const Ref<WebView>& webView, const qp::ComPtr<AddScriptHandler>& handler,
                       HRESULT result, const std::wstring& id) {
    logLine("StandIn.AddScriptCompleted " + hresultText(result) + " " + quotedText(id));
    if (SUCCEEDED(result)) {
        ++webView->scriptsCompleted;
    }
    if (handler) {
        callHandler("AddScriptCompleted", handler, result,
                    SUCCEEDED(result) ? id.c_str() : nullptr);
    }
}

// Returns 1, 2, 3 and so on across all callers; the counter is one plain static shared without
// locking.
std::int64_t nextToken() noexcept {
    static std::int64_t last = 0;
    return ++last;
}

} // namespace stand_in
