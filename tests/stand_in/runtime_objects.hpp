// The stand-in's COM objects, what they remember between calls, and the events they raise. Each
// object keeps the engine that made it (engine.hpp), which decides what its calls do.
#pragma once

#include "webview2/webview2_abi.hpp"
#include "tests/stand_in/com_layout.hpp"
#include "tests/stand_in/dispatcher.hpp"
#include "tests/stand_in/engine.hpp"
#include "win/com_ptr.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stand_in {

[[nodiscard]] std::int64_t nextToken() noexcept;

// Calls one of the host's handlers as the runtime does, one callback at a time (HandlerCall). What
// the handler returns is the host's own business: the runtime does nothing with it.
template <class Handler, class... Args>
void callHandler(const char* name, const qp::ComPtr<Handler>& handler, Args... args) {
    HandlerCall call(name);
    (void)handler->Invoke(args...);
}

// Checks that a handler of the host answers its own IID and IUnknown, and refuses others, and
// logs Handler.<name>.QueryInterface ok|fail.
void checkHandler(IUnknown* handler, const IID& iid, const char* name);

// Event handlers registered with add_*, each kept with a reference until its remove_; the
// webview's and the controller's events alike.
template <class Handler>
class Registrations {
  public:
    Registrations(const char* owner, const char* event, const IID& iid)
        : owner_(owner), event_(event), iid_(iid) {}

    // add_<Event>: logged as <Owner>.add_<Event>; E_POINTER for a null handler or token.
    [[nodiscard]] HRESULT add(Handler* handler, EventRegistrationToken* token) noexcept {
        return guarded([&] {
            logLine(std::string(owner_) + ".add_" + event_);
            if (handler == nullptr || token == nullptr) {
                return E_POINTER;
            }
            checkHandler(handler, iid_, event_);
            token->value = nextToken();
            entries_.emplace_back(token->value, qp::ComPtr<Handler>(handler));
            return S_OK;
        });
    }
    // remove_<Event>: an unknown token is no error.
    [[nodiscard]] HRESULT remove(EventRegistrationToken token) noexcept {
        return guarded([&] {
            logLine(std::string(owner_) + ".remove_" + event_ + " " + std::to_string(token.value));
            std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
            return S_OK;
        });
    }
    // Closing the controller releases every handler: none of them is called afterwards.
    void clear() noexcept { entries_.clear(); }
    // A snapshot: a handler may remove itself while it is being called.
    [[nodiscard]] std::vector<qp::ComPtr<Handler>> handlers() const {
        std::vector<qp::ComPtr<Handler>> out;
        for (const auto& entry : entries_) {
            out.push_back(entry.second);
        }
        return out;
    }

  private:
    const char* owner_;
    const char* event_;
    IID iid_;
    std::vector<std::pair<std::int64_t, qp::ComPtr<Handler>>> entries_;
};

struct Settings {
    explicit Settings(std::shared_ptr<Engine> owner);
    Object object;
    std::shared_ptr<Engine> engine;
};

struct Controller;

struct WebView {
    WebView(std::shared_ptr<Engine> owner, HWND parentWindow);
    Object object;
    std::shared_ptr<Engine> engine;
    HWND parent;
    Controller* controller = nullptr; // the one that made it, while it exists
    Ref<Settings> settings;
    std::wstring source = L"about:blank"; // the current top-level document's, once committed
    // Scripts added to run on document creation, and how many of them have had their completion
    // delivered: only from then on does a script apply to the documents created.
    unsigned scriptsAdded = 0;
    unsigned scriptsCompleted = 0;
    unsigned documents = 0; // begun by Navigate or Reload; a message posted to an earlier one is
                            // not sent
    Registrations<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived{
        "WebView", "WebMessageReceived", iidWebMessageReceivedEventHandler};
    Registrations<ICoreWebView2PermissionRequestedEventHandler> permissionRequested{
        "WebView", "PermissionRequested", iidPermissionRequestedEventHandler};
    Registrations<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested{
        "WebView", "WebResourceRequested", iidWebResourceRequestedEventHandler};
    Registrations<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted{
        "WebView", "NavigationCompleted", iidNavigationCompletedEventHandler};
    Registrations<ICoreWebView2ProcessFailedEventHandler> processFailed{
        "WebView", "ProcessFailed", iidProcessFailedEventHandler};
};

struct Controller {
    Controller(std::shared_ptr<Engine> owner, HWND parentWindow);
    Object object;
    std::shared_ptr<Engine> engine;
    HWND parent;
    RECT bounds{};
    bool visible = true; // a new controller is visible, as the runtime's
    Ref<WebView> webView;
    Registrations<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed{
        "Controller", "AcceleratorKeyPressed", iidAcceleratorKeyPressedEventHandler};
};

struct Environment {
    explicit Environment(std::shared_ptr<Engine> owner);
    Object object;
    std::shared_ptr<Engine> engine;
    Registrations<ICoreWebView2BrowserProcessExitedEventHandler> browserProcessExited{
        "Environment", "BrowserProcessExited", iidBrowserProcessExitedEventHandler};
};

struct WebMessageArgs {
    WebMessageArgs(std::wstring messageSource, std::wstring messageText, bool messageIsString);
    Object object;
    std::wstring source;
    std::wstring text; // the string, or the JSON text of a message that is not a string
    bool isString;
};

struct AcceleratorKeyArgs {
    explicit AcceleratorKeyArgs(UINT key);
    Object object;
    UINT virtualKey;
    BOOL handled = FALSE;
};

struct PermissionArgs {
    PermissionArgs(std::wstring requestUri, COREWEBVIEW2_PERMISSION_KIND requestKind);
    Object object;
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

struct ProcessFailedArgs {
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failedKind);
    Object object;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

struct BrowserExitedArgs {
    BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND exitKind, UINT32 processId);
    Object object;
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind;
    UINT32 pid;
};

struct NavigationCompletedArgs {
    NavigationCompletedArgs(bool success, int errorStatus, std::uint64_t id);
    Object object;
    bool isSuccess;
    int webErrorStatus;
    std::uint64_t navigationId;
};

// True until the object's browser process is gone or its controller closed.
[[nodiscard]] inline bool alive(const Object& object) noexcept {
    return object.vtable != object.deadVtable;
}

// Delivers the completion of an AddScriptToExecuteOnDocumentCreated (`handler` may be null), as
// the engine's last step of that call: only documents created from now on run the script. Logged
// as StandIn.AddScriptCompleted <hex> <id>.
void completeAddScript(const Ref<WebView>& webView, const qp::ComPtr<AddScriptHandler>& handler,
                       HRESULT result, const std::wstring& id);

// Raising the events: each handler registered at the time is called in turn on the UI thread.
void raiseWebMessage(const Ref<WebView>& webView, const std::wstring& source,
                     const std::wstring& text, bool isString);
// The state the handlers left.
[[nodiscard]] COREWEBVIEW2_PERMISSION_STATE
raisePermissionRequested(const Ref<WebView>& webView, const std::wstring& uri, int kind);
void raiseProcessFailed(const Ref<WebView>& webView, int kind);
// BrowserProcessExited on every environment of `engine` that still exists, logged as
// Event.BrowserProcessExited <kind> <pid>.
void raiseBrowserProcessExited(const Engine& engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind,
                               UINT32 processId);
// Handled as the handlers left it (false: the key is the browser's to act on).
[[nodiscard]] bool raiseAcceleratorKey(Controller& controller, UINT virtualKey);
void raiseNavigationCompleted(const Ref<WebView>& webView, bool isSuccess, int webErrorStatus,
                              std::uint64_t navigationId);

// The shape of the host's window, read inside its process ("class=... dpiAwareness=n").
[[nodiscard]] std::string windowState(HWND window);

// What both entries do once they have logged their call. `environmentOptions` may be null.
[[nodiscard]] HRESULT startEnvironment(EnvironmentHandler* handler, const wchar_t* userDataFolder,
                                       IUnknown* environmentOptions) noexcept;

} // namespace stand_in
