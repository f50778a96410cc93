// The events the stand-in raises (web messages, permission requests, accelerator keys, process
// failures, completed navigations) and their event-argument objects, for both engines.
#include "tests/stand_in/runtime_objects.hpp"

namespace stand_in {

namespace {

// ---- ICoreWebView2WebMessageReceivedEventArgs -----------------------------------------------

HRESULT STDMETHODCALLTYPE messageSource(Object* o, LPWSTR* source) {
    // Logged before the null check, so a call with a null out-pointer still leaves its line. A
    // string that can't be handed out gives E_OUTOFMEMORY.
    logLine("WebMessageArgs.get_Source");
    if (source == nullptr) {
        return E_POINTER;
    }
    return handOutString(self<WebMessageArgs>(o)->source, source) ? S_OK : E_OUTOFMEMORY;
}

// A JSON string literal of UTF-16 text, as the page's JSON.stringify would give it.
std::wstring jsonString(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t unit : text) {
        if (unit == L'"' || unit == L'\\') {
            out += L'\\';
            out += unit;
        } else if (unit < 0x20) {
            wchar_t escape[8];
            // The escape is six units plus the terminator, so it always fits the 8-unit buffer.
            swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(unit));
            out += escape;
        } else {
            out += unit;
        }
    }
    return out + L"\"";
}

HRESULT STDMETHODCALLTYPE messageAsJson(Object* o, LPWSTR* json) {
    return guarded([&] {
        logLine("WebMessageArgs.get_WebMessageAsJson");
        if (json == nullptr) {
            return E_POINTER;
        }
        WebMessageArgs* args = self<WebMessageArgs>(o);
        // A string message is quoted here. Any other message's text is taken to be JSON already
        // and handed out as it is.
        std::wstring text = args->isString ? jsonString(args->text) : args->text;
        return handOutString(text, json) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT STDMETHODCALLTYPE messageAsString(Object* o, LPWSTR* text) {
    logLine("WebMessageArgs.TryGetWebMessageAsString");
    if (text == nullptr) {
        return E_POINTER;
    }
    WebMessageArgs* args = self<WebMessageArgs>(o);
    // A message that is not a string clears the out-pointer and fails with E_INVALIDARG, so the
    // caller is never left with a stale pointer.
    if (!args->isString) {
        *text = nullptr;
        return E_INVALIDARG;
    }
    return handOutString(args->text, text) ? S_OK : E_OUTOFMEMORY;
}

const Slot* webMessageArgsTable() {
    // Built once, on the first web message, and shared by every message after it.
    static const auto table = SlotTable<webMessageArgsInterface>::live()
                                  .set<&messageSource>("get_Source")
                                  .set<&messageAsJson>("get_WebMessageAsJson")
                                  .set<&messageAsString>("TryGetWebMessageAsString");
    return table.data();
}

// ---- ICoreWebView2PermissionRequestedEventArgs ----------------------------------------------

HRESULT STDMETHODCALLTYPE permissionUri(Object* o, LPWSTR* uri) {
    logLine("PermissionArgs.get_Uri");
    if (uri == nullptr) {
        return E_POINTER;
    }
    return handOutString(self<PermissionArgs>(o)->uri, uri) ? S_OK : E_OUTOFMEMORY;
}

// Gives back the kind the args were made with; the table has no setter for it, so no handler can
// change it.
HRESULT STDMETHODCALLTYPE permissionKind(Object* o, COREWEBVIEW2_PERMISSION_KIND* kind) {
    logLine("PermissionArgs.get_PermissionKind");
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = self<PermissionArgs>(o)->kind;
    return S_OK;
}

// Every request is reported as user-initiated, whatever raised it.
HRESULT STDMETHODCALLTYPE permissionIsUserInitiated(Object*, BOOL* userInitiated) {
    logLine("PermissionArgs.get_IsUserInitiated");
    if (userInitiated == nullptr) {
        return E_POINTER;
    }
    *userInitiated = TRUE;
    return S_OK;
}

// Reads the stored state, so a handler sees whatever an earlier handler put.
HRESULT STDMETHODCALLTYPE permissionState(Object* o, COREWEBVIEW2_PERMISSION_STATE* state) {
    logLine("PermissionArgs.get_State");
    if (state == nullptr) {
        return E_POINTER;
    }
    *state = self<PermissionArgs>(o)->state;
    return S_OK;
}

// The state is stored without any check of its value. raisePermissionRequested returns whatever
// the last handler to set it left.
HRESULT STDMETHODCALLTYPE putPermissionState(Object* o, COREWEBVIEW2_PERMISSION_STATE state) {
    logLine("PermissionArgs.put_State " + std::to_string(state));
    self<PermissionArgs>(o)->state = state;
    return S_OK;
}

// Five slots with a single setter among them, so the state is the only thing a handler can change.
const Slot* permissionArgsTable() {
    static const auto table = SlotTable<permissionArgsInterface>::live()
                                  .set<&permissionUri>("get_Uri")
                                  .set<&permissionKind>("get_PermissionKind")
                                  .set<&permissionIsUserInitiated>("get_IsUserInitiated")
                                  .set<&permissionState>("get_State")
                                  .set<&putPermissionState>("put_State");
    return table.data();
}

// ---- ICoreWebView2AcceleratorKeyPressedEventArgs --------------------------------------------

HRESULT STDMETHODCALLTYPE acceleratorKeyEventKind(Object*, std::int32_t* kind) {
    logLine("AcceleratorKeyArgs.get_KeyEventKind");
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = 0; // COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN
    return S_OK;
}

HRESULT STDMETHODCALLTYPE acceleratorVirtualKey(Object* o, UINT* key) {
    logLine("AcceleratorKeyArgs.get_VirtualKey");
    if (key == nullptr) {
        return E_POINTER;
    }
    *key = self<AcceleratorKeyArgs>(o)->virtualKey;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE acceleratorHandled(Object* o, BOOL* handled) {
    logLine("AcceleratorKeyArgs.get_Handled");
    if (handled == nullptr) {
        return E_POINTER;
    }
    *handled = self<AcceleratorKeyArgs>(o)->handled;
    return S_OK;
}

// raiseAcceleratorKey reads this only after all handlers ran, so a later handler's FALSE undoes an
// earlier TRUE.
HRESULT STDMETHODCALLTYPE putAcceleratorHandled(Object* o, BOOL handled) {
    logLine("AcceleratorKeyArgs.put_Handled " + std::to_string(handled));
    self<AcceleratorKeyArgs>(o)->handled = handled;
    return S_OK;
}

const Slot* acceleratorKeyArgsTable() {
    // Only Handled has a setter; the key and its event kind are read-only for handlers.
    static const auto table = SlotTable<acceleratorKeyArgsInterface>::live()
                                  .set<&acceleratorKeyEventKind>("get_KeyEventKind")
                                  .set<&acceleratorVirtualKey>("get_VirtualKey")
                                  .set<&acceleratorHandled>("get_Handled")
                                  .set<&putAcceleratorHandled>("put_Handled");
    return table.data();
}

// ---- ICoreWebView2ProcessFailedEventArgs ---------------------------------------------------

HRESULT STDMETHODCALLTYPE processFailedKind(Object* o, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    // The kind is fixed when raiseProcessFailed makes the args.
    logLine("ProcessFailedArgs.get_ProcessFailedKind");
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = self<ProcessFailedArgs>(o)->kind;
    return S_OK;
}

const Slot* processFailedArgsTable() {
    static const auto table = SlotTable<processFailedArgsInterface>::live().set<&processFailedKind>(
        "get_ProcessFailedKind");
    return table.data();
}

// ---- ICoreWebView2BrowserProcessExitedEventArgs ------------------------------------------

HRESULT STDMETHODCALLTYPE browserExitKind(Object* o, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) {
    logLine("BrowserExitedArgs.get_BrowserProcessExitKind");
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = self<BrowserExitedArgs>(o)->kind;
    return S_OK;
}

// Gives the process id exactly as raiseBrowserProcessExited passed it in.
HRESULT STDMETHODCALLTYPE browserExitProcessId(Object* o, UINT32* value) {
    logLine("BrowserExitedArgs.get_BrowserProcessId");
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = self<BrowserExitedArgs>(o)->pid;
    return S_OK;
}

const Slot* browserExitedArgsTable() {
    static const auto table = SlotTable<browserExitedArgsInterface>::live()
                                  .set<&browserExitKind>("get_BrowserProcessExitKind")
                                  .set<&browserExitProcessId>("get_BrowserProcessId");
    return table.data();
}

// ---- ICoreWebView2NavigationCompletedEventArgs -------------------------------------------

HRESULT STDMETHODCALLTYPE navigationIsSuccess(Object* o, BOOL* isSuccess) {
    logLine("NavigationArgs.get_IsSuccess");
    if (isSuccess == nullptr) {
        return E_POINTER;
    }
    *isSuccess = self<NavigationCompletedArgs>(o)->isSuccess ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigationWebErrorStatus(Object* o, std::int32_t* status) {
    logLine("NavigationArgs.get_WebErrorStatus");
    if (status == nullptr) {
        return E_POINTER;
    }
    *status = self<NavigationCompletedArgs>(o)->webErrorStatus;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigationId(Object* o, std::uint64_t* id) {
    logLine("NavigationArgs.get_NavigationId");
    if (id == nullptr) {
        return E_POINTER;
    }
    *id = self<NavigationCompletedArgs>(o)->navigationId;
    return S_OK;
}

const Slot* navigationCompletedArgsTable() {
    static const auto table = SlotTable<navigationCompletedArgsInterface>::live()
                                  .set<&navigationIsSuccess>("get_IsSuccess")
                                  .set<&navigationWebErrorStatus>("get_WebErrorStatus")
                                  .set<&navigationId>("get_NavigationId");
    return table.data();
}

} // namespace

// Each constructor gives the object its slot table, its interface and a deleter that frees it as
// its own concrete type, then stores the event's values.
WebMessageArgs::WebMessageArgs(std::wstring messageSource, std::wstring messageText,
                               bool messageIsString)
    : object{webMessageArgsTable(), 1, &webMessageArgsInterface,
             [](Object* o) {
                 delete self<WebMessageArgs>(o);
             }},
      source(std::move(messageSource)), text(std::move(messageText)), isString(messageIsString) {}

AcceleratorKeyArgs::AcceleratorKeyArgs(UINT key)
    : object{acceleratorKeyArgsTable(), 1, &acceleratorKeyArgsInterface,
             [](Object* o) {
                 delete self<AcceleratorKeyArgs>(o);
             }},
      virtualKey(key) {}

PermissionArgs::PermissionArgs(std::wstring requestUri, COREWEBVIEW2_PERMISSION_KIND requestKind)
    : object{permissionArgsTable(), 1, &permissionArgsInterface,
             [](Object* o) {
                 delete self<PermissionArgs>(o);
             }},
      uri(std::move(requestUri)), kind(requestKind) {}

ProcessFailedArgs::ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failedKind)
    : object{processFailedArgsTable(), 1, &processFailedArgsInterface,
             [](Object* o) {
                 delete self<ProcessFailedArgs>(o);
             }},
      kind(failedKind) {}

BrowserExitedArgs::BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND exitKind,
                                     UINT32 processId)
    : object{browserExitedArgsTable(), 1, &browserExitedArgsInterface,
             [](Object* o) {
                 delete self<BrowserExitedArgs>(o);
             }},
      kind(exitKind), pid(processId) {}

NavigationCompletedArgs::NavigationCompletedArgs(bool success, int errorStatus, std::uint64_t id)
    : object{navigationCompletedArgsTable(), 1, &navigationCompletedArgsInterface,
             [](Object* o) {
                 delete self<NavigationCompletedArgs>(o);
             }},
      isSuccess(success), webErrorStatus(errorStatus), navigationId(id) {}

void raiseWebMessage(const Ref<WebView>& webView, const std::wstring& source,
                     const std::wstring& text, bool isString) {
    // One args object is made per message and passed to every registered handler in turn.
    Ref<WebMessageArgs> args = make<WebMessageArgs>(source, text, isString);
    for (const auto& handler : webView->webMessageReceived.handlers()) {
        callHandler("WebMessageReceived", handler, webView.as<ICoreWebView2>(),
                    args.as<ICoreWebView2WebMessageReceivedEventArgs>());
    }
}

COREWEBVIEW2_PERMISSION_STATE raisePermissionRequested(const Ref<WebView>& webView,
                                                       const std::wstring& uri, int kind) {
    // The state is read only after every handler ran, so it is the last one put. With no handlers
    // it is whatever PermissionArgs starts with.
    Ref<PermissionArgs> args = make<PermissionArgs>(uri, kind);
    for (const auto& handler : webView->permissionRequested.handlers()) {
        callHandler("PermissionRequested", handler, webView.as<ICoreWebView2>(),
                    args.as<ICoreWebView2PermissionRequestedEventArgs>());
    }
    return args->state;
}

void raiseProcessFailed(const Ref<WebView>& webView, int kind) {
    // As with the other raisers, one args object goes to every handler; the kind arrives as a
    // plain int.
    Ref<ProcessFailedArgs> args = make<ProcessFailedArgs>(kind);
    for (const auto& handler : webView->processFailed.handlers()) {
        callHandler("ProcessFailed", handler, webView.as<ICoreWebView2>(),
                    args.as<ICoreWebView2ProcessFailedEventArgs>());
    }
}

bool raiseAcceleratorKey(Controller& controller, UINT virtualKey) {
    Ref<AcceleratorKeyArgs> args = make<AcceleratorKeyArgs>(virtualKey);
    // The controller is held by a Ref for the whole loop, because a handler may release the last
    // reference the caller had.
    Ref<Controller> keep(&controller);
    for (const auto& handler : controller.acceleratorKeyPressed.handlers()) {
        callHandler("AcceleratorKeyPressed", handler, keep.as<ICoreWebView2Controller>(),
                    args.as<ICoreWebView2AcceleratorKeyPressedEventArgs>());
    }
    // True when the value left by the last handler is anything but FALSE. With no handlers it is
    // whatever the args started with.
    return args->handled != FALSE;
}

void raiseNavigationCompleted(const Ref<WebView>& webView, bool isSuccess, int webErrorStatus,
                              std::uint64_t navigationId) {
    // The navigation id is passed unchanged to every handler, alongside the success flag and error
    // status.
    Ref<NavigationCompletedArgs> args =
        make<NavigationCompletedArgs>(isSuccess, webErrorStatus, navigationId);
    for (const auto& handler : webView->navigationCompleted.handlers()) {
        callHandler("NavigationCompleted", handler, webView.as<ICoreWebView2>(),
                    args.as<ICoreWebView2NavigationCompletedEventArgs>());
    }
}

} // namespace stand_in
