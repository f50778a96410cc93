// The WebView2 binary interface, written by hand: the interfaces the host calls, with every
// vtable slot in order, and the handler interfaces the host implements. Slots that the host never
// calls are declared all the same so that the later ones land where the runtime expects them;
// their parameter lists are kept generic.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

// NOLINTBEGIN(readability-identifier-naming): Microsoft's names, as the platform spells them.

struct EventRegistrationToken {
    // The int64 that an add_ method fills in identifies that one registration. The matching
    // remove_ method takes the same token by value, so the struct must stay exactly this single
    // 64-bit field.
    std::int64_t value;
};

using COREWEBVIEW2_MOVE_FOCUS_REASON = std::int32_t;
// These reasons are passed to the controller's MoveFocus at slot 12. They are a fixed 32-bit
// integer rather than a C++ enum, so the argument's size is the one the runtime reads.
inline constexpr COREWEBVIEW2_MOVE_FOCUS_REASON COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0;
inline constexpr COREWEBVIEW2_MOVE_FOCUS_REASON COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1;
inline constexpr COREWEBVIEW2_MOVE_FOCUS_REASON COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2;

using COREWEBVIEW2_PERMISSION_STATE = std::int32_t;
// A permission decision is written through put_State, slot 7 of the request's args. DEFAULT leaves
// the request to the runtime's own handling, ALLOW grants it and DENY refuses it.
inline constexpr COREWEBVIEW2_PERMISSION_STATE COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0;
inline constexpr COREWEBVIEW2_PERMISSION_STATE COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1;
inline constexpr COREWEBVIEW2_PERMISSION_STATE COREWEBVIEW2_PERMISSION_STATE_DENY = 2;

using COREWEBVIEW2_PERMISSION_KIND = std::int32_t;
// The kind is read through get_PermissionKind, slot 4 of the request's args. The type is a plain
// int32, so a value outside 0 to 6 can arrive and must be treated as unnamed.
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0;
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1;
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2;
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3;
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4;
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5;
inline constexpr COREWEBVIEW2_PERMISSION_KIND COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6;

using COREWEBVIEW2_PROCESS_FAILED_KIND = std::int32_t;
// The kind is read through get_ProcessFailedKind, slot 3 of the failure's args. These first three
// concern the browser process and the main renderer: an exit of either, or a renderer that still
// runs but no longer responds.
inline constexpr COREWEBVIEW2_PROCESS_FAILED_KIND
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0;
inline constexpr COREWEBVIEW2_PROCESS_FAILED_KIND
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1;
inline constexpr COREWEBVIEW2_PROCESS_FAILED_KIND
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2;
// Kinds 3 to 9 (frame renderer, utility, sandbox helper, GPU, plug-in, broker, unknown): the
// runtime does not restart a frame's failed renderer (the impacted frames show an error page and
// the main frame keeps working, so the page can recover its frames itself) and restarts the other
// helper processes on its own; the host only reports them.

using COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND = std::int32_t;
// The kind is read through get_BrowserProcessExitKind, slot 3 of the exit event's args. NORMAL
// means the browser process ended because nothing held it any longer, and FAILED means it ended
// abnormally.
inline constexpr COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0;
inline constexpr COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1;

// The reason a navigation failed: 0 is UNKNOWN; the host reads none of them.
using COREWEBVIEW2_WEB_ERROR_STATUS = std::int32_t;

// These are declared ahead so the handlers below can name them in their Invoke signatures. Only
// pointers to them appear before their vtables are defined.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2BrowserProcessExitedEventArgs;

// ---- Handlers the host implements (one method of their own, Invoke, at slot 3) ------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // This is the identifier that QueryInterface compares. Every field must equal the runtime's
    // value exactly, or a request for this interface finds no match. The same holds for each iid
    // below.
    static constexpr IID iid = {
        0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
    // errorCode reports whether the environment was created, and on failure createdEnvironment is
    // null. The pointer is only lent for the duration of the call, so keeping it needs an AddRef.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* createdEnvironment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID iid = {
        0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
    // This follows the same contract as the environment handler: createdController is null when
    // errorCode is a failure. It must be AddRef'd to outlive Invoke.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* createdController) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr IID iid = {
        0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
    // This is raised for each message the page posts with window.chrome.webview.postMessage. args
    // is valid only during Invoke, so the message is copied out through its slots 3 to 5 before
    // returning.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    static constexpr IID iid = {
        0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}};
    // The request's uri, its kind and whether the user started it are read through slots 3 to 5 of
    // args, before a state is written at slot 7.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
    // This is raised only for requests whose URI matches a filter added with
    // AddWebResourceRequestedFilter at slot 57. With no filter registered, it does not fire.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
    // This is raised when a top-level navigation ends, whether the page loaded or failed.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xB29C7E28, 0xFA79, 0x41A8, {0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2}};
    // Unlike the other event handlers, sender here is the controller. This event is registered on
    // ICoreWebView2Controller at slot 19, not on ICoreWebView2.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr IID iid = {
        0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
    // The handler is registered with add_ProcessFailed at slot 25. Its args carry only the kind
    // through slot 3, which selects among the PROCESS_FAILED_KIND constants above.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xFA504257, 0xA216, 0x4911, {0xA8, 0x60, 0xFE, 0x88, 0x25, 0x71, 0x28, 0x61}};
    // The handler is registered on ICoreWebView2Environment5 at slot 12 rather than on a webview,
    // so sender is the environment.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                             ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr IID iid = {
        0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
    // On success, id names the added script. Passing that string to
    // RemoveScriptToExecuteOnDocumentCreated at slot 28 stops it running in later documents. The
    // string belongs to the runtime and must be copied to be kept.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr IID iid = {
        0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
    // resultObjectAsJson is the script's result serialized as JSON and is lent only for the call.
    // errorCode reports whether the script could be run at all.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// ---- Interfaces the host calls ------------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    static constexpr IID iid = {
        0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
    // This is slot 3, the first after IUnknown's three. The controller arrives through handler's
    // Invoke, so the HRESULT returned here only says whether the request was started.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown* content, int statusCode,
                                                                LPCWSTR reasonPhrase,
                                                                LPCWSTR headers,
                                                                IUnknown** response) = 0;
    // This is slot 5. The string returned is allocated by the runtime, and by WebView2's
    // convention the caller frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
    // Slots 6 and 7 close the base environment, so the first method of ICoreWebView2Environment2
    // lands at slot 8.
    virtual HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// The environment's later versions, each derived from the one before, so their slots continue.
// The host calls only ICoreWebView2Environment5's event; the slots before it keep their places.
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
    // A runtime without this version answers QueryInterface for this iid with E_NOINTERFACE. A
    // pointer to it also works as the base interface, because its first eight slots are the
    // base's.
    static constexpr IID iid = {
        0x41F3632B, 0x5EF4, 0x404F, {0xAD, 0x82, 0x2D, 0x60, 0x6C, 0x5A, 0x9A, 0x21}};
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method,
                                                               IStream* postData, LPCWSTR headers,
                                                               IUnknown** request) = 0; // 8
};

struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
    static constexpr IID iid = {
        0x80A22AE3, 0xBE7C, 0x4CE2, {0xAF, 0xE1, 0x5A, 0x50, 0x05, 0x6C, 0xDE, 0xEB}};
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2CompositionController(HWND parentWindow, IUnknown* handler) = 0; // 9
    // This is slot 10, which puts GetProviderForHwnd at 11 and the BrowserProcessExited pair at 12
    // and 13.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown** pointerInfo) = 0;
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
    static constexpr IID iid = {
        0x20944379, 0x6DCF, 0x41D6, {0xA0, 0xA0, 0xAB, 0xC0, 0xFC, 0x50, 0xDE, 0x0D}};
    virtual HRESULT STDMETHODCALLTYPE GetProviderForHwnd(HWND hwnd, IUnknown** provider) = 0; // 11
};

// Its event is raised once the environment's browser process and the processes it started have
// exited, after all their resources (the user data folder included) were released.
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
    // This interface is reached from the base environment by QueryInterface with this iid. Only
    // runtimes that offer it can report the browser process's exit.
    static constexpr IID iid = {
        0x319E423D, 0xE0D7, 0x4B8D, {0x92, 0x54, 0xAE, 0x94, 0x75, 0xDE, 0x9B, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited( // 12
        ICoreWebView2BrowserProcessExitedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    // This is slot 13, and it takes by value the token that add_BrowserProcessExited wrote.
    virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

// The slots run from 3 (get_IsVisible) to 25 (get_CoreWebView2): a get and put per property and an
// add and remove per event, with single methods between them, in this order.
struct ICoreWebView2Controller : IUnknown {
    static constexpr IID iid = {
        0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
    // This is slot 4. BOOL is a 32-bit int, not a C++ bool, and must stay BOOL for the argument to
    // match what the runtime reads.
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // This is slot 6. RECT is passed by value, so its four LONGs travel exactly as the runtime
    // expects. The bounds are in the parent window's client coordinates.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* eventHandler,
                                                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
    // This is slot 12, and it takes one of the three MOVE_FOCUS_REASON values 0, 1 or 2 defined
    // above.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* eventHandler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* eventHandler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* eventHandler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    // This is slot 19. Its handler has a typed Invoke, so the parameter names the accelerator
    // handler interface rather than IUnknown.
    virtual HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
    // This is slot 22, which moves the webview under another parent window.
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // This is slot 24. After Close the controller and its webview stop working, and once nothing
    // else holds the browser process it can exit, which raises BrowserProcessExited on the
    // environment.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // This is slot 25, the last in the controller. The webview returned carries a reference for
    // the caller to release, as with any COM out parameter.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The slots run from 3 to 60, and the numbers in the comments below mark positions the runtime
// expects. Adding or removing a declaration here shifts every later slot.
struct ICoreWebView2 : IUnknown {
    static constexpr IID iid = {
        0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
    // This is slot 3. The settings object is returned with a reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // This is slot 5. The navigation's end is reported through NavigationCompleted, registered at
    // slot 15.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0; // 5
    // This is slot 6. htmlContent becomes the document itself instead of a page loaded from a URI.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown* eventHandler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* eventHandler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* eventHandler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* eventHandler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted( // 15
        ICoreWebView2NavigationCompletedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    // This is slot 16. Each remove takes by value the token its matching add wrote.
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationCompleted(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* eventHandler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested( // 23
        ICoreWebView2PermissionRequestedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed( // 25
        ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // This is slot 27. The script is injected into each document created after this call, before
    // that document's own scripts run; completion and the script's id arrive through handler.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated( // 27
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // This is slot 29. It runs javaScript in the current top-level document, and the result
    // reaches handler as JSON.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript( // 29
        LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int imageFormat, IStream* imageStream,
                                                     IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0; // 31
    // This is slot 32. The page receives webMessageAsJson already parsed into a JavaScript value.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
    // This is slot 33. The page receives the text as a string, without parsing.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0; // 33
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(                                 // 34
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName,
                                                                 LPCWSTR parametersAsJson,
                                                                 IUnknown* handler) = 0;
    // This is slot 37: the id of the browser process behind this webview. It can be compared with
    // the id that the exit event's args report at their slot 4.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                                       IUnknown** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(IUnknown* eventHandler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* eventHandler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ContainsFullScreenElementChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
    // This is slot 55. It fires for the URIs registered with AddWebResourceRequestedFilter two
    // slots later.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested( // 55
        ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // This is slot 57. uri is a pattern in which * matches any run of characters, and
    // resourceContext is a plain int holding the resource context kind.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    int resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                                       int resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(IUnknown* eventHandler,
                                                               EventRegistrationToken* token) = 0;
    // This is slot 60, the end of ICoreWebView2's table. Nothing may be appended here, because the
    // runtime's table for this interface ends at this slot.
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested( // 60
        EventRegistrationToken token) = 0;
};

// The slots run from 3 to 20: a get and a put for each of nine options, so every put sits at an
// even slot.
struct ICoreWebView2Settings : IUnknown {
    static constexpr IID iid = {
        0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0; // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0; // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0; // 20
};

// Slots 3 to 5 give the sending document's URI, the message as JSON and, only when the page posted
// a string, the message as text. For any other message, TryGetWebMessageAsString fails.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// The slots run from 3 to 8 in this order, with put_State at 7 writing the decision.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x973AE2EF, 0xFF18, 0x4894, {0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
    // This is slot 8. Holding the deferral lets the decision be written after Invoke returns; it
    // takes effect once the deferral is completed.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
};

// get_ProcessFailedKind at slot 3 is the only method of its own here, so these args offer nothing
// beyond IUnknown and the kind.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

// Only IsSuccess is read: whether the page the navigation asked for was loaded.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // The slots run from 3 to 5, and get_IsSuccess at slot 3 must stay first.
    static constexpr IID iid = {
        0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Slot 3 gives the exit kind and slot 4 the id of the process that exited. That id matches what
// ICoreWebView2's get_BrowserProcessId returned for the webviews it served.
struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x1F00663F, 0xAF8C, 0x4782, {0x9C, 0xDD, 0xDD, 0x01, 0xC5, 0x2E, 0x34, 0xCB}};
    virtual HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
};

// ---- Entry points -------------------------------------------------------------------------------

// Exported by WebView2Loader.dll.
using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// Exported by the runtime's EmbeddedBrowserWebView.dll.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// NOLINTEND(readability-identifier-naming)
