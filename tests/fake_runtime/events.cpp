// The scripted events (web messages, permission requests, accelerator keys, process failures)
// and their event-argument objects.
#include "tests/fake_runtime/dispatcher.hpp"
#include "tests/fake_runtime/objects.hpp"
#include "tests/fake_runtime/script.hpp"

namespace fake {

namespace {

// ---- ICoreWebView2WebMessageReceivedEventArgs -----------------------------------------------

HRESULT STDMETHODCALLTYPE messageSource(Object* o, LPWSTR* source) {
    // Gives the webview's source as it was when the message was delivered, copied into the args
    // object then.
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
        // A string message is quoted here, while any other message already holds its JSON text and
        // is handed out unchanged.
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
    // As for a message that is not a string: E_INVALIDARG, with the out pointer set to null so the
    // caller frees nothing.
    if (!args->isString) {
        *text = nullptr;
        return E_INVALIDARG;
    }
    return handOutString(args->text, text) ? S_OK : E_OUTOFMEMORY;
}

const Slot* webMessageArgsTable() {
    static const auto table = [] {
        auto t = baseTable<webMessageArgsInterface, 6>();
        t[3] = slot(&messageSource);
        t[4] = slot(&messageAsJson);
        t[5] = slot(&messageAsString);
        return t;
    }();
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

HRESULT STDMETHODCALLTYPE permissionKind(Object* o, COREWEBVIEW2_PERMISSION_KIND* kind) {
    logLine("PermissionArgs.get_PermissionKind");
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = self<PermissionArgs>(o)->kind;
    return S_OK;
}

// Every scripted permission request reports itself as user initiated.
HRESULT STDMETHODCALLTYPE permissionIsUserInitiated(Object*, BOOL* userInitiated) {
    logLine("PermissionArgs.get_IsUserInitiated");
    if (userInitiated == nullptr) {
        return E_POINTER;
    }
    *userInitiated = TRUE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE permissionState(Object* o, COREWEBVIEW2_PERMISSION_STATE* state) {
    logLine("PermissionArgs.get_State");
    if (state == nullptr) {
        return E_POINTER;
    }
    *state = self<PermissionArgs>(o)->state;
    return S_OK;
}

// All handlers of one request share this args object, so a state put by one is what the next reads
// through get_State.
HRESULT STDMETHODCALLTYPE putPermissionState(Object* o, COREWEBVIEW2_PERMISSION_STATE state) {
    logLine("PermissionArgs.put_State " + std::to_string(state));
    self<PermissionArgs>(o)->state = state;
    return S_OK;
}

const Slot* permissionArgsTable() {
    static const auto table = [] {
        auto t = baseTable<permissionArgsInterface, 9>();
        t[3] = slot(&permissionUri);
        t[4] = slot(&permissionKind);
        t[5] = slot(&permissionIsUserInitiated);
        t[6] = slot(&permissionState);
        t[7] = slot(&putPermissionState);
        return t;
    }();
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

HRESULT STDMETHODCALLTYPE putAcceleratorHandled(Object* o, BOOL handled) {
    logLine("AcceleratorKeyArgs.put_Handled " + std::to_string(handled));
    self<AcceleratorKeyArgs>(o)->handled = handled;
    return S_OK;
}

// Slots 5 and 6 are not set here and keep what baseTable put there.
const Slot* acceleratorKeyArgsTable() {
    static const auto table = [] {
        auto t = baseTable<acceleratorKeyArgsInterface, 9>();
        t[3] = slot(&acceleratorKeyEventKind);
        t[4] = slot(&acceleratorVirtualKey);
        t[7] = slot(&acceleratorHandled);
        t[8] = slot(&putAcceleratorHandled);
        return t;
    }();
    return table.data();
}

// ---- ICoreWebView2ProcessFailedEventArgs ---------------------------------------------------

HRESULT STDMETHODCALLTYPE processFailedKind(Object* o, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    logLine("ProcessFailedArgs.get_ProcessFailedKind");
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = self<ProcessFailedArgs>(o)->kind;
    return S_OK;
}

const Slot* processFailedArgsTable() {
    static const auto table = [] {
        auto t = baseTable<processFailedArgsInterface, 4>();
        t[3] = slot(&processFailedKind);
        return t;
    }();
    return table.data();
}

// ---- Playing the script ----------------------------------------------------------------------

struct Progress {
    size_t next = 0;
    int messages = 0;
    int permissions = 0;
    int acceleratorKeys = 0;
    int failures = 0;
};

// As a monitor of another scale would: the window is restored first, as a maximised window
// keeps its size anyway.
void changeDpi(const Ref<WebView>& webView, const ScriptedEvent& event) {
    // The suggested rectangle is copied to a local so that a pointer to writable memory goes in
    // lParam, and SendMessageW returns only after the window handled it. The same value goes in
    // both halves of wParam, as the x and y DPI.
    logLine("Event.DpiChanged " + std::to_string(event.dpi) + " " + rectText(event.suggested));
    (void)ShowWindow(webView->parent, SW_RESTORE);
    RECT suggested = event.suggested;
    (void)SendMessageW(webView->parent, WM_DPICHANGED, MAKEWPARAM(event.dpi, event.dpi),
                       reinterpret_cast<LPARAM>(&suggested));
}

// As the browser does before it acts on a shortcut: the controller's handlers see the key first,
// and the browser's own action follows only while Handled stays FALSE.
void deliverAcceleratorKey(const Ref<WebView>& webView, UINT key, Progress& progress) {
    // The number ties the Pressed and Handled log lines of one key together, e.g. the third key
    // logs 3 in both.
    const std::string number = std::to_string(++progress.acceleratorKeys);
    logLine("Event.AcceleratorKeyPressed " + number + " " + std::to_string(key));
    Ref<AcceleratorKeyArgs> args = make<AcceleratorKeyArgs>(key);
    // The controller may already be destroyed, and its destroy callback cleared this link. The key
    // is then still logged, and reported with Handled 0.
    if (Controller* controller = webView->controller; controller != nullptr) {
        // Holds a reference so that a handler which releases or closes the controller does not
        // free it while the remaining handlers run.
        Ref<Controller> keep(controller);
        for (const auto& handler : controller->acceleratorKeyPressed.handlers()) {
            (void)handler->Invoke(keep.as<ICoreWebView2Controller>(),
                                  args.as<ICoreWebView2AcceleratorKeyPressedEventArgs>());
        }
    }
    // Logged after every handler ran, so it shows the final value of Handled.
    logLine("Event.AcceleratorKeyHandled " + number + " " + std::to_string(args->handled));
}

// Where the script stands between webviews: not started before the first Navigate, and waiting
// for the next one after the browser process exited.
struct Playback {
    enum class State { notStarted, playing, waitingForBrowser };
    State state = State::notStarted;
    Progress paused;
};

// One playback state for the whole process, kept across webviews and controllers.
Playback& playback() {
    static Playback instance;
    return instance;
}

void raiseProcessFailed(const Ref<WebView>& webView, const ScriptedEvent& event,
                        Progress& progress) {
    logLine("Event.ProcessFailed " + std::to_string(++progress.failures) + " " +
            std::to_string(event.processFailedKind));
    // killBrowser runs before any handler is called, so handlers already see the browser gone.
    if (event.processFailedKind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // Gone before the host hears of it; the rest of the script waits for a new browser.
        killBrowser();
        // progress.next already points past this event, so the playback that resumes later starts
        // at the following one, with its counters going on.
        playback() = {Playback::State::waitingForBrowser, progress};
    }
    Ref<ProcessFailedArgs> args = make<ProcessFailedArgs>(event.processFailedKind);
    for (const auto& handler : webView->processFailed.handlers()) {
        (void)handler->Invoke(webView.as<ICoreWebView2>(),
                              args.as<ICoreWebView2ProcessFailedEventArgs>());
    }
}

bool isArming(const ScriptedEvent& event) {
    return event.kind == ScriptedEvent::Kind::nextEntryResult ||
           event.kind == ScriptedEvent::Kind::nextEnvironmentResult ||
           event.kind == ScriptedEvent::Kind::nextControllerResult;
}

// The default branch stands for nextControllerResult; deliver calls arm only for the three kinds
// isArming accepts.
void arm(const ScriptedEvent& event) {
    NextResults& next = nextResults();
    switch (event.kind) {
    case ScriptedEvent::Kind::nextEntryResult:
        next.entry = event.result;
        logLine("Fake.NextEntryResult " + hresultText(event.result));
        break;
    case ScriptedEvent::Kind::nextEnvironmentResult:
        next.environment = event.result;
        logLine("Fake.NextEnvironmentResult " + hresultText(event.result));
        break;
    default:
        next.controller = event.result;
        logLine("Fake.NextControllerResult " + hresultText(event.result));
        break;
    }
}

// The kinds are checked in this order. Whatever none of them matches is delivered as a web
// message: a string message when the kind is stringMessage, otherwise as JSON text.
void deliver(const Ref<WebView>& webView, const ScriptedEvent& event, Progress& progress) {
    auto* sender = webView.as<ICoreWebView2>();
    if (event.kind == ScriptedEvent::Kind::dpiChanged) {
        changeDpi(webView, event);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::acceleratorKey) {
        deliverAcceleratorKey(webView, event.virtualKey, progress);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::processFailed) {
        raiseProcessFailed(webView, event, progress);
        return;
    }
    if (isArming(event)) {
        arm(event);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::permission) {
        logLine("Event.PermissionRequested " + std::to_string(++progress.permissions) + " " +
                std::to_string(event.permissionKind) + " " + quotedText(event.text));
        Ref<PermissionArgs> args = make<PermissionArgs>(event.text, event.permissionKind);
        for (const auto& handler : webView->permissionRequested.handlers()) {
            (void)handler->Invoke(sender, args.as<ICoreWebView2PermissionRequestedEventArgs>());
        }
        return;
    }
    logLine("Event.WebMessageReceived " + std::to_string(++progress.messages));
    bool isString = event.kind == ScriptedEvent::Kind::stringMessage;
    Ref<WebMessageArgs> args = make<WebMessageArgs>(webView->source, event.text, isString);
    for (const auto& handler : webView->webMessageReceived.handlers()) {
        (void)handler->Invoke(sender, args.as<ICoreWebView2WebMessageReceivedEventArgs>());
    }
}

// True while this thread runs the modal loop of moving or resizing a window, or of a menu.
bool inModalLoop() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
           (info.flags & (GUI_INMOVESIZE | GUI_INMENUMODE)) != 0;
}

// Polled from a timer, which modal loops dispatch like any window message.
void whenInModalLoop(std::function<void()> task) {
    postAfter(50, [task = std::move(task)] {
        if (inModalLoop()) {
            task();
        } else {
            whenInModalLoop(task);
        }
    });
}

// Only this failure kind ends the chain of scheduled events; the other process failures let
// playback go on.
bool exitsTheBrowser(const ScriptedEvent& event) {
    return event.kind == ScriptedEvent::Kind::processFailed &&
           event.processFailedKind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
}

// Each event is posted only after the previous one was handled, so whatever the host posted to
// itself while handling one runs before the next arrives.
void scheduleNext(const Ref<WebView>& webView, Progress progress) {
    const Script& script = currentScript();
    // Example: with three events, next runs 0, 1 and 2; at 3, Fake.Idle is posted and the chain
    // stops until a browser exit resumes it.
    if (progress.next >= script.events.size()) {
        post([] { logLine("Fake.Idle"); });
        return;
    }
    std::function<void()> next = [webView, progress]() mutable {
        // The event is copied before delivery, and progress.next advances before deliver, so the
        // progress saved by a browser exit already points past this event.
        ScriptedEvent event = currentScript().events.at(progress.next++);
        deliver(webView, event, progress);
        if (!exitsTheBrowser(event)) { // else the next Navigate, on a new webview, goes on
            scheduleNext(webView, progress);
        }
    };
    // With eventsInModalLoop, each event waits until the host is inside a modal loop, whatever
    // eventDelayMs says.
    if (script.eventsInModalLoop) {
        whenInModalLoop(std::move(next));
    } else {
        postAfter(script.eventDelayMs, std::move(next));
    }
}

} // namespace

// Every event-argument object starts with one reference, held by the Ref that make returns, and
// deletes itself through its destroy callback.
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

void navigated(const Ref<WebView>& webView) {
    // Later Navigates while playing are ignored, so only one chain of events runs at a time.
    Playback& p = playback();
    if (p.state == Playback::State::playing) {
        return;
    }
    // Example: after a browser exit at event 4 of 6, the next Navigate resumes at event 5 on the
    // new webview, with counters continuing.
    Progress from = p.state == Playback::State::notStarted ? Progress{} : p.paused;
    p.state = Playback::State::playing;
    scheduleNext(webView, from);
}

} // namespace fake
